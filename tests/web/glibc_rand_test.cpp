// The page's rand() against the desktop's own: the same seed deals the same
// numbers, which a desktop recording replayed in the browser relies on.
#include "web/glibc_rand.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(GlibcRand, DrawsWhatTheDesktopDrawsForEverySeed) {
    // 0 is taken as 1; the rest cover the signed word's edges and a seed
    // taken from the clock.
    const unsigned seeds[] = {0u,          1u,          2u,          12345u,
                              1765795200u, 2147483647u, 2147483648u, 4294967295u};
    for (unsigned seed : seeds) {
        GlibcRand page;
        page.seed(seed);
        srand(seed);
        for (int i = 0; i < 100000; ++i) {
            int desktop = rand();
            ASSERT_EQ(page.next(), desktop) << "seed " << seed << ", draw " << i;
        }
    }
}

TEST(GlibcRand, DrawsAsAfterSeedOneWhenNeverSeeded) {
    GlibcRand page;
    srand(1);
    for (int i = 0; i < 1000; ++i) {
        int desktop = rand();
        ASSERT_EQ(page.next(), desktop) << "draw " << i;
    }
}

} // namespace
