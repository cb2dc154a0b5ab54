// The page's inflate (inflate.h): one pass over the stream, a bit at a time
// through canonical Huffman codes, with the whole output as its window.
#include "web/inflate.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int MAX_BITS = 15;        // the longest code deflate allows
constexpr int LITLEN_SYMBOLS = 288; // the fixed code's literal/length symbols, 286 and 287 unused
constexpr int DIST_SYMBOLS = 32;    // the fixed code's distance symbols, 30 and 31 unused
constexpr int LITLEN_MAX = 286;     // literal/length lengths a dynamic block may give
constexpr int DIST_MAX = 30;        // distance lengths a dynamic block may give

// The base and extra bits of the length symbols 257 to 285.
constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The base and extra bits of the distance symbols 0 to 29.
constexpr uint16_t DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code-length code's lengths.
constexpr uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: how many codes each length has, and the symbols
// in the order of their codes.
struct Code {
    uint16_t count[MAX_BITS + 1];
    uint16_t symbol[LITLEN_SYMBOLS];
};

// The stream's bytes, read from the lowest bit of each up. Reading past the
// end gives zeros and marks the stream cut; every caller looks at `cut`
// before it acts on what it read.
struct Bits {
    const unsigned char *data;
    size_t size;
    size_t at;       // the next byte not yet in `buffer`
    uint32_t buffer; // bits read ahead, the next one lowest
    int held;        // how many; at most 7 between calls
    bool cut;

    unsigned take(int n) {
        while (held < n) {
            if (at == size) {
                cut = true;
                return 0;
            }
            buffer |= static_cast<uint32_t>(data[at++]) << held;
            held += 8;
        }
        unsigned v = buffer & ((1u << n) - 1);
        buffer >>= n;
        held -= n;
        return v;
    }

    // Drops the rest of the byte that was being read.
    void to_byte() {
        buffer = 0;
        held = 0;
    }
};

// Builds `code` from the lengths of n symbols (0: the symbol has no code).
// Returns how many codes of the longest length are left unused: 0 for a
// complete code, below 0 for lengths that ask for more codes than exist.
int build(Code &code, const uint8_t *length, int n, int &longest) {
    std::fill(code.count, code.count + MAX_BITS + 1, 0);
    for (int s = 0; s < n; ++s) {
        code.count[length[s]]++;
    }
    int left = 1;
    longest = 0;
    for (int len = 1; len <= MAX_BITS; ++len) {
        left = left * 2 - code.count[len];
        if (left < 0) {
            return left;
        }
        if (code.count[len] != 0) {
            longest = len;
        }
    }
    uint16_t offset[MAX_BITS + 2] = {};
    for (int len = 1; len <= MAX_BITS; ++len) {
        offset[len + 1] = static_cast<uint16_t>(offset[len] + code.count[len]);
    }
    for (int s = 0; s < n; ++s) {
        if (length[s] != 0) {
            code.symbol[offset[length[s]]++] = static_cast<uint16_t>(s);
        }
    }
    return left;
}

// The next symbol of `code`, or -1 when the stream is cut or its bits are
// none of the code's.
int decode(Bits &in, const Code &code) {
    int value = 0; // the bits read so far, first bit highest
    int first = 0; // the first code of the current length
    int index = 0; // where the current length's symbols start
    for (int len = 1; len <= MAX_BITS; ++len) {
        value |= static_cast<int>(in.take(1));
        if (in.cut) {
            return -1;
        }
        int count = code.count[len];
        if (value - first < count) {
            return code.symbol[index + value - first];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

// The fixed codes of RFC 1951, 3.2.6, built once.
struct FixedCodes {
    Code litlen;
    Code dist;
    FixedCodes() {
        uint8_t length[LITLEN_SYMBOLS];
        std::fill(length, length + 144, 8);
        std::fill(length + 144, length + 256, 9);
        std::fill(length + 256, length + 280, 7);
        std::fill(length + 280, length + LITLEN_SYMBOLS, 8);
        int longest = 0;
        build(litlen, length, LITLEN_SYMBOLS, longest);
        std::fill(length, length + DIST_SYMBOLS, 5);
        build(dist, length, DIST_SYMBOLS, longest);
    }
};

// Makes room for n more bytes of output; false when they would pass `max`.
// The reservation grows by doubling but never past `max`.
bool room(std::vector<unsigned char> &out, size_t n, size_t max) {
    if (n > max - out.size()) {
        return false;
    }
    size_t need = out.size() + n;
    if (need > out.capacity()) {
        size_t grown = out.capacity() > max / 2 ? max : out.capacity() * 2;
        out.reserve(std::min(max, std::max({need, grown, static_cast<size_t>(4096)})));
    }
    return true;
}

uint32_t adler32(const unsigned char *p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n > 0) {
        // 5552 bytes is the most that can be summed before b could pass 32 bits.
        size_t chunk = std::min(n, static_cast<size_t>(5552));
        n -= chunk;
        for (; chunk > 0; --chunk) {
            a += *p++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}

// One inflate, the stream's reader and the output together.
struct Inflater {
    Bits in;
    std::vector<unsigned char> &out;
    size_t max;

    Inflated result(Inflated::Status status, const char *problem = nullptr) const {
        return {status, problem, status == Inflated::CUT ? in.size : in.at};
    }

    // A stored block: its length, the length's complement, the bytes.
    Inflated stored() {
        in.to_byte();
        if (in.size - in.at < 4) {
            in.at = in.size;
            return result(Inflated::CUT);
        }
        const unsigned char *p = in.data + in.at;
        unsigned len = p[0] | p[1] << 8;
        unsigned complement = p[2] | p[3] << 8;
        in.at += 4;
        if (len != (~complement & 0xFFFFu)) {
            return result(Inflated::BAD, "a stored block's length does not match its complement");
        }
        size_t here = std::min(static_cast<size_t>(len), in.size - in.at);
        if (!room(out, here, max)) {
            return result(Inflated::TOO_BIG);
        }
        out.insert(out.end(), in.data + in.at, in.data + in.at + here);
        in.at += here;
        return result(here < len ? Inflated::CUT : Inflated::WHOLE);
    }

    // The symbols of a Huffman block, up to its end code.
    Inflated codes(const Code &litlen, const Code &dist) {
        for (;;) {
            int symbol = decode(in, litlen);
            if (in.cut) {
                return result(Inflated::CUT);
            }
            if (symbol < 0 || symbol >= 286) {
                return result(Inflated::BAD, "a literal or length code that means nothing");
            }
            if (symbol < 256) {
                if (!room(out, 1, max)) {
                    return result(Inflated::TOO_BIG);
                }
                out.push_back(static_cast<unsigned char>(symbol));
                continue;
            }
            if (symbol == 256) {
                return result(Inflated::WHOLE);
            }
            symbol -= 257;
            size_t len = LENGTH_BASE[symbol] + in.take(LENGTH_EXTRA[symbol]);
            int d = decode(in, dist);
            if (in.cut) {
                return result(Inflated::CUT);
            }
            if (d < 0 || d >= DIST_MAX) {
                return result(Inflated::BAD, "a distance code that means nothing");
            }
            size_t distance = DIST_BASE[d] + in.take(DIST_EXTRA[d]);
            if (in.cut) {
                return result(Inflated::CUT);
            }
            if (distance > out.size()) {
                return result(Inflated::BAD, "a distance back past the start");
            }
            if (!room(out, len, max)) {
                return result(Inflated::TOO_BIG);
            }
            // Byte by byte: a copy may overlap the bytes it makes.
            size_t from = out.size() - distance;
            for (size_t k = 0; k < len; ++k) {
                out.push_back(out[from + k]);
            }
        }
    }

    // A block with codes of its own: their lengths, themselves coded.
    Inflated dynamic() {
        int nlen = static_cast<int>(in.take(5)) + 257;
        int ndist = static_cast<int>(in.take(5)) + 1;
        int ncode = static_cast<int>(in.take(4)) + 4;
        if (in.cut) {
            return result(Inflated::CUT);
        }
        if (nlen > LITLEN_MAX || ndist > DIST_MAX) {
            return result(Inflated::BAD, "too many length or distance codes");
        }
        uint8_t length[LITLEN_MAX + DIST_MAX] = {};
        for (int i = 0; i < ncode; ++i) {
            length[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(in.take(3));
        }
        if (in.cut) {
            return result(Inflated::CUT);
        }
        Code lengths_code;
        int longest = 0;
        if (build(lengths_code, length, 19, longest) != 0) {
            return result(Inflated::BAD, "a code-length code that is not complete");
        }
        // The two codes' lengths are one sequence: a repeat may run from one into the other.
        std::fill(length, length + 19, 0);
        for (int i = 0; i < nlen + ndist;) {
            int symbol = decode(in, lengths_code);
            if (in.cut) {
                return result(Inflated::CUT);
            }
            if (symbol < 0) {
                return result(Inflated::BAD, "a code-length code that is not complete");
            }
            if (symbol < 16) {
                length[i++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t repeated = 0;
            int times = 0;
            if (symbol == 16) {
                if (i == 0) {
                    return result(Inflated::BAD, "a code-length repeat with nothing before it");
                }
                repeated = length[i - 1];
                times = 3 + static_cast<int>(in.take(2));
            } else if (symbol == 17) {
                times = 3 + static_cast<int>(in.take(3));
            } else {
                times = 11 + static_cast<int>(in.take(7));
            }
            if (in.cut) {
                return result(Inflated::CUT);
            }
            if (times > nlen + ndist - i) {
                return result(Inflated::BAD, "code lengths that run past their table");
            }
            std::fill(length + i, length + i + times, repeated);
            i += times;
        }
        if (length[256] == 0) {
            return result(Inflated::BAD, "no end-of-block code");
        }
        // As zlib does, a code may leave codes unused only when it is one
        // bit long (a single symbol); a block of literals needs no distances.
        Code litlen;
        if (int left = build(litlen, length, nlen, longest);
            left < 0 || (left > 0 && longest > 1)) {
            return result(Inflated::BAD, "a literal and length code that does not add up");
        }
        Code dist;
        if (int left = build(dist, length + nlen, ndist, longest);
            left < 0 || (left > 0 && longest > 1)) {
            return result(Inflated::BAD, "a distance code that does not add up");
        }
        return codes(litlen, dist);
    }
};

} // namespace

Inflated zlib_inflate(const unsigned char *data, size_t size, size_t max,
                      std::vector<unsigned char> &out) {
    out.clear();
    Inflater z{{data, size, 0, 0, 0, false}, out, max};
    if (size < 2) {
        z.in.at = size;
        return z.result(Inflated::CUT);
    }
    // Deflate with a window of at most 32 KiB, and a check that makes the
    // first two bytes a multiple of 31.
    if ((data[0] & 0x0F) != 8 || data[0] >> 4 > 7 || (data[0] << 8 | data[1]) % 31 != 0) {
        return z.result(Inflated::BAD, "not a zlib header");
    }
    if (data[1] & 0x20) {
        return z.result(Inflated::BAD, "a preset dictionary, which this stream cannot have");
    }
    z.in.at = 2;
    static const FixedCodes fixed;
    bool last = false;
    while (!last) {
        last = z.in.take(1) != 0;
        unsigned type = z.in.take(2);
        if (z.in.cut) {
            return z.result(Inflated::CUT);
        }
        Inflated block = type == 0   ? z.stored()
                         : type == 1 ? z.codes(fixed.litlen, fixed.dist)
                         : type == 2 ? z.dynamic()
                                     : z.result(Inflated::BAD, "a block of an unknown type");
        if (block.status != Inflated::WHOLE) {
            return block;
        }
    }
    // The Adler-32 of the output, highest byte first, on the next whole byte.
    z.in.to_byte();
    if (size - z.in.at < 4) {
        z.in.at = size;
        return z.result(Inflated::CUT);
    }
    const unsigned char *p = data + z.in.at;
    uint32_t stated = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    z.in.at += 4;
    if (stated != adler32(out.data(), out.size())) {
        return z.result(Inflated::BAD, "an Adler-32 that does not match");
    }
    return z.result(Inflated::WHOLE);
}
