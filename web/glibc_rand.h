// rand() as the desktop's C library draws it, so that a game recorded on the
// desktop deals the same pieces when it is replayed in the browser.
#ifndef ZELVO_WEB_GLIBC_RAND_H
#define ZELVO_WEB_GLIBC_RAND_H

#include <cstdint>

// The additive feedback generator behind glibc's rand(): 31 words of state
// seeded from one number by a Lehmer generator, r[i] = r[i-31] + r[i-3], and
// each result is the new word shifted right by one. Everything is constexpr
// so that the page's generator is ready before any global is built.
class GlibcRand {
public:
    // rand() before any srand() draws as after srand(1).
    constexpr GlibcRand() { seed(1); }

    constexpr void seed(unsigned value) {
        // A seed of 0 would leave every word 0; glibc takes it as 1.
        int32_t word = value == 0 ? 1 : static_cast<int32_t>(value);
        words[0] = static_cast<uint32_t>(word);
        for (int i = 1; i < WORDS; ++i) {
            // 16807 * word mod (2^31 - 1) without overflow (Schrage's method),
            // on the signed word as glibc keeps it.
            int32_t hi = word / 127773;
            int32_t lo = word % 127773;
            word = 16807 * lo - 2836 * hi;
            if (word < 0) {
                word += 2147483647;
            }
            words[i] = static_cast<uint32_t>(word);
        }
        front = BACK;
        rear = 0;
        // The first ten rounds of results are thrown away, as glibc does.
        for (int i = 0; i < 10 * WORDS; ++i) {
            next();
        }
    }

    constexpr int next() {
        words[front] += words[rear];
        int result = static_cast<int>(words[front] >> 1);
        front = front + 1 == WORDS ? 0 : front + 1;
        rear = rear + 1 == WORDS ? 0 : rear + 1;
        return result;
    }

private:
    static constexpr int WORDS = 31;
    static constexpr int BACK = 3; // the second tap, counted back from the newest word
    uint32_t words[WORDS] = {};
    int front = BACK; // the word the next result adds to
    int rear = 0;     // the word BACK places behind it
};

#endif
