// Each game row is reported beside a bare-SDL row that draws the same pixels;
// the game row carries the quotient of the two times as its `bare_ratio`
// counter. The quotient is taken of processor time, not wall time, so that a
// machine busy with other work still gives a fair figure.
#ifndef ZELVO_BENCH_RATIO_H
#define ZELVO_BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <string>
#include <utility>

// Processor time this thread has used so far, ns.
inline double thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return 1e9 * static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec);
}

// Iterations the state ran, at least 1, for dividing by.
inline double iterations(const benchmark::State &state) {
    return static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
}

// Runs `body` once per iteration and returns the processor time per iteration, ns.
template <class Body> double timed_loop(benchmark::State &state, Body body) {
    double start = thread_cpu_ns();
    for (auto _ : state) {
        body();
    }
    return (thread_cpu_ns() - start) / iterations(state);
}

// Keeps the bare side's processor time per iteration of the comparison named `pair`, ns.
void remember_bare(const std::string &pair, double ns);

// Sets the game row's `bare_ratio` counter from its own processor time per
// iteration, ns; left out when the bare row of `pair` did not run (filtered out).
void report_ratio(benchmark::State &state, const std::string &pair, double ns);

// One side of a comparison: runs the benchmark's loop and returns its
// processor time per iteration, ns.
using Side = std::function<double(benchmark::State &)>;

// Registers `pair`/bare and then `pair`/game, so that the game row finds the
// bare row's time when it reports its ratio.
std::pair<benchmark::internal::Benchmark *, benchmark::internal::Benchmark *>
register_pair(const std::string &pair, Side bare, Side game);

#endif
