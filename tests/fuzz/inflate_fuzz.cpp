// Fuzzes the page's inflate against zlib's on the same bytes: whatever ours
// inflates whole, zlib inflates to the same bytes from the same part of the
// input; whatever ours reads as cut short, zlib cannot finish either and
// gives the same bytes up to there; and a stream that zlib inflates within
// the limit, ours inflates too.
//
// Input layout: the stream's bytes.
#include "web/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Small enough that a fuzzer's run stays fast, large enough for long copies.
constexpr size_t MAX_OUT = 1 << 16;

// Whether ours holds exactly the first `got` bytes of theirs.
bool same(const std::vector<unsigned char> &ours, const std::vector<unsigned char> &theirs,
          size_t got) {
    return ours.size() == got && std::equal(ours.begin(), ours.end(), theirs.begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<unsigned char> ours;
    Inflated z = zlib_inflate(data, size, MAX_OUT, ours);
    if (ours.size() > MAX_OUT || ours.capacity() > MAX_OUT) {
        __builtin_trap(); // held more than it was allowed
    }
    if ((z.status == Inflated::BAD) != (z.problem != nullptr) || z.used > size) {
        __builtin_trap();
    }
    std::vector<unsigned char> theirs(MAX_OUT);
    uLongf got = theirs.size();
    uLong taken = size;
    int status = uncompress2(theirs.data(), &got, data, &taken);
    switch (z.status) {
    case Inflated::WHOLE:
        if (status != Z_OK || taken != z.used || !same(ours, theirs, got)) {
            __builtin_trap(); // took a stream zlib reads otherwise
        }
        break;
    case Inflated::CUT:
        if (status == Z_OK || !same(ours, theirs, got)) {
            __builtin_trap(); // a cut stream read otherwise than zlib reads it
        }
        break;
    case Inflated::TOO_BIG:
    case Inflated::BAD:
        if (status == Z_OK) {
            __builtin_trap(); // refused a stream zlib reads within the limit
        }
        break;
    }
    return 0;
}
