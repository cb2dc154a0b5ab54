// Reads a fuzzer's input front to back, giving 0 once it is used up, so that
// every input, however short, decodes to something.
#ifndef ZELVO_TESTS_FUZZ_INPUT_READER_H
#define ZELVO_TESTS_FUZZ_INPUT_READER_H

#include <cstddef>
#include <cstdint>

struct InputReader {
    const uint8_t *data;
    size_t size;

    bool empty() const { return size == 0; }

    uint8_t byte() {
        if (size == 0) {
            return 0;
        }
        size--;
        return *data++;
    }
};

#endif
