// The compact recording's compression where no zlib is at hand (the page): a
// valid zlib stream of stored blocks, the content as it is with a checksum.
// The page's script recompresses it before the file leaves the page.
#include "format/compact_stream.h"

#include <cstdint>

struct CompactDeflate::State {
    uint32_t a = 1, b = 0; // Adler-32 of the content so far
    bool started = false;  // the stream's two header bytes are out
};

CompactDeflate::CompactDeflate() : state_(new State) {}

CompactDeflate::~CompactDeflate() {
    delete state_;
}

bool CompactDeflate::put(const std::string &in, std::string &out, bool last) {
    State &s = *state_;
    if (!s.started) {
        // Deflate with a 32 KiB window, no dictionary; the check bits make 0x7801 a multiple of 31.
        out += '\x78';
        out += '\x01';
        s.started = true;
    }
    for (unsigned char c : in) {
        s.a = (s.a + c) % 65521;
        s.b = (s.b + s.a) % 65521;
    }
    // Stored blocks of at most 65535 bytes; the last one marks the stream's
    // end, and an empty block closes a piece like zlib's sync flush.
    size_t at = 0;
    do {
        size_t n = in.size() - at < 65535 ? in.size() - at : 65535;
        bool final_block = last && at + n == in.size();
        out += static_cast<char>(final_block ? 1 : 0);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>(~n >> 8 & 0xFF);
        out.append(in, at, n);
        at += n;
    } while (at < in.size());
    if (last) {
        uint32_t adler = s.b << 16 | s.a;
        for (int shift = 24; shift >= 0; shift -= 8) {
            out += static_cast<char>(adler >> shift & 0xFF);
        }
    }
    return true;
}
