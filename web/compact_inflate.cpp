// The compact recording's inflate in the page, which has no zlib: the page's
// own (web/inflate.h). Like the desktop's, it reads a stream cut short as far
// as it goes, so a cut compact file replays as unfinished here too.
#include "format/compact_stream.h"
#include "web/inflate.h"

#include <vector>

const char *compact_inflate(const unsigned char *data, size_t size, size_t max, std::string &out,
                            bool &whole, size_t &after) {
    std::vector<unsigned char> bytes;
    // `max` bounds the whole of `out`, as zlib's reader counts it.
    Inflated z = zlib_inflate(data, size, max > out.size() ? max - out.size() : 0, bytes);
    whole = z.status == Inflated::WHOLE;
    after = whole ? size - z.used : 0;
    if (z.status == Inflated::TOO_BIG) {
        return "inflates to more than a recording may hold";
    }
    if (z.status == Inflated::BAD) {
        return "bad compressed data";
    }
    out.append(bytes.begin(), bytes.end());
    return nullptr;
}
