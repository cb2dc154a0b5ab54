// The page's inflate: zlib streams (RFC 1950) of deflate blocks (RFC 1951),
// for its deflated pictures and its compact recordings. The page has no zlib,
// and what it inflates may come from anyone (a recording to watch), so every
// length, distance and code table is checked, the output never grows past
// what the caller allows, and nothing is read or written outside the buffers.
// Built natively too, where it is tested against zlib (tests/web/).
#ifndef ZELVO_WEB_INFLATE_H
#define ZELVO_WEB_INFLATE_H

#include <cstddef>
#include <vector>

// What inflating a zlib stream came to.
struct Inflated {
    enum Status {
        WHOLE,   // the stream ended and its Adler-32 matched
        CUT,     // the data ended first: the output holds every byte decoded
        TOO_BIG, // the output would pass the caller's maximum
        BAD,     // the stream is damaged: `problem` says how
    };
    Status status;
    const char *problem; // for BAD, one phrase; null otherwise
    size_t used;         // bytes of the data the stream took (all of them when CUT)
};

// Inflates the zlib stream at the start of data[0, size) onto `out` (emptied
// first), which never holds nor reserves more than `max` bytes.
Inflated zlib_inflate(const unsigned char *data, size_t size, size_t max,
                      std::vector<unsigned char> &out);

#endif
