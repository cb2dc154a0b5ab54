// The compact recording's compression: one zlib stream (RFC 1950), written a
// piece at a time as the game goes and read whole.
//
// Each build links its own: the desktop and the board zlib's deflate and
// inflate (zlib_stream.cpp); the page, which has no zlib, a deflate of stored
// blocks (stored_deflate.cpp), recompressed by the page's script before the
// file leaves it, and an inflate of its own (web/compact_inflate.cpp).
#ifndef ZELVO_FORMAT_COMPACT_STREAM_H
#define ZELVO_FORMAT_COMPACT_STREAM_H

#include <cstddef>
#include <string>

// One zlib stream being written.
class CompactDeflate {
public:
    CompactDeflate();
    ~CompactDeflate();
    CompactDeflate(const CompactDeflate &) = delete;
    CompactDeflate &operator=(const CompactDeflate &) = delete;

    // Appends `in` to the stream, onto `out`, ending with a flush that lets a
    // reader inflate everything given so far; `last` ends the stream instead.
    // False when the library fails (out of memory).
    bool put(const std::string &in, std::string &out, bool last);

private:
    struct State;
    State *state_;
};

// Inflates the zlib stream in `data` onto `out`, at most `max` bytes.
// Returns null, or why the data is not a zlib stream or inflates to more than
// `max`. `whole` tells whether the stream ends in `data`, and `after` counts
// the bytes that follow its end. A stream cut short inflates as far as it goes.
const char *compact_inflate(const unsigned char *data, size_t size, size_t max, std::string &out,
                            bool &whole, size_t &after);

// The content of a whole compact file (format/compact_recording.h): its magic
// line, then one zlib stream that inflates to at most COMPACT_MAX_CONTENT
// bytes and nothing after it. Returns null, or why the file is not one.
const char *compact_content(const std::string &file, std::string &content);

#endif
