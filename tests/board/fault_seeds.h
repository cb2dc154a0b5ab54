// The seeds on which the test build of the verifier misbehaves.
#ifndef ZELVO_TESTS_FAULT_SEEDS_H
#define ZELVO_TESTS_FAULT_SEEDS_H

constexpr unsigned CRASHING_SEED = 3735928559u;
constexpr unsigned SPINNING_SEED = 3735928558u;
// Waits without spending processor time, until the board's wall clock ends it.
constexpr unsigned HANGING_SEED = 3735928557u;

#endif
