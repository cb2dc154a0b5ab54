// The page's rand and srand, in place of the C library's own: a game recorded
// on the desktop deals the same pieces when it is replayed here. Defining
// both keeps the library's rand.o out of the link.
#include "web/glibc_rand.h"

namespace {
// Built at compile time, so a global that draws before main finds it ready.
GlibcRand generator;
static_assert(GlibcRand().next() == 1804289383, "glibc's first draw after srand(1)");
} // namespace

extern "C" int rand(void) {
    return generator.next();
}
extern "C" void srand(unsigned seed) {
    generator.seed(seed);
}
