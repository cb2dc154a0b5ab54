// The seeds on which the test build of the verifier misbehaves.
#ifndef ZELVO_TESTS_FAULT_SEEDS_H
#define ZELVO_TESTS_FAULT_SEEDS_H

constexpr unsigned CRASHING_SEED = 3735928559u;
constexpr unsigned SPINNING_SEED = 3735928558u;
// The seeds just below it spin too, so that several spinning games, each on
// a seed of its own, can wait for verifiers at once.
constexpr unsigned SPINNING_SEEDS = 3;
// Waits without spending processor time, until the board's wall clock ends it.
constexpr unsigned HANGING_SEED = 3735928547u;

#endif
