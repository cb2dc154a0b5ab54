// The seeds on which the test build of the verifier misbehaves.
#ifndef ZELVO_TESTS_FAULT_SEEDS_H
#define ZELVO_TESTS_FAULT_SEEDS_H

constexpr unsigned CRASHING_SEED = 3735928559u;
constexpr unsigned SPINNING_SEED = 3735928558u;

#endif
