// The bare sides' times, kept for the game rows that follow them.
#include "bench/ratio.h"

#include <map>

namespace {

// Filled by the bare rows and read by the game rows. Storing under the same name again overwrites,
// so when a benchmark runs several times the latest bare time counts.
std::map<std::string, double> bare_ns; // by comparison name, ns per iteration

} // namespace

void remember_bare(const std::string &pair, double ns) {
    bare_ns[pair] = ns;
}

void report_ratio(benchmark::State &state, const std::string &pair, double ns) {
    auto bare = bare_ns.find(pair);
    // With no bare time, or one of zero, the counter is left unset rather than dividing by zero. A
    // bare time of 200 ns and a game time of 500 ns give 2.5.
    if (bare != bare_ns.end() && bare->second > 0) {
        state.counters["bare_ratio"] = ns / bare->second;
    }
}

std::pair<benchmark::internal::Benchmark *, benchmark::internal::Benchmark *>
register_pair(const std::string &pair, Side bare, Side game) {
    // The lambda copies its captures because it runs long after this function has returned.
    auto *b = benchmark::RegisterBenchmark((pair + "/bare").c_str(),
                                           [pair, bare](benchmark::State &state) {
                                               double ns = bare(state);
                                               // A side that stopped with an error still returns a
                                               // number, so the error is checked before that number
                                               // is kept.
                                               if (!state.error_occurred()) {
                                                   remember_bare(pair, ns);
                                               }
                                           });
    auto *g = benchmark::RegisterBenchmark((pair + "/game").c_str(),
                                           [pair, game](benchmark::State &state) {
                                               double ns = game(state);
                                               if (!state.error_occurred()) {
                                                   report_ratio(state, pair, ns);
                                               }
                                           });
    return {b, g};
}
