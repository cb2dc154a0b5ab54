// The page's inflate, built natively: small streams written bit by bit for
// each block type and each kind of damage, and whatever the system's zlib
// makes, read back byte for byte.
#include "web/inflate.h"
#include "format/compact_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes a deflate stream: fields from their lowest bit, Huffman codes from
// their highest, as RFC 1951 puts them.
struct BitWriter {
    Bytes bytes;
    int used = 8; // bits used of the last byte

    void bit(unsigned b) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        bytes.back() = static_cast<unsigned char>(bytes.back() | (b & 1) << used);
        ++used;
    }
    void field(unsigned value, int n) {
        for (int i = 0; i < n; ++i) {
            bit(value >> i);
        }
    }
    void code(unsigned value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            bit(value >> i);
        }
    }
    void to_byte() { used = 8; }
    void byte(unsigned char b) {
        to_byte();
        bytes.push_back(b);
    }
};

// The canonical codes for a list of code lengths.
std::vector<unsigned> canonical(const std::vector<int> &length) {
    int count[16] = {};
    for (int len : length) {
        count[len]++;
    }
    count[0] = 0;
    unsigned next[16] = {};
    unsigned code = 0;
    for (int len = 1; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<unsigned> codes(length.size());
    for (size_t s = 0; s < length.size(); ++s) {
        if (length[s] != 0) {
            codes[s] = next[length[s]]++;
        }
    }
    return codes;
}

// The fixed code's literal or length symbol.
void fixed_symbol(BitWriter &w, unsigned s) {
    if (s < 144) {
        w.code(0x30 + s, 8);
    } else if (s < 256) {
        w.code(0x190 + s - 144, 9);
    } else if (s < 280) {
        w.code(s - 256, 7);
    } else {
        w.code(0xC0 + s - 280, 8);
    }
}

// A zlib stream: its header, the blocks `body` writes, and the Adler-32 of
// `plain` (what the blocks should inflate to).
Bytes zlib_wrap(const std::function<void(BitWriter &)> &body, const std::string &plain) {
    BitWriter w;
    w.byte(0x78);
    w.byte(0x01);
    body(w);
    uLong sum =
        adler32(1, reinterpret_cast<const Bytef *>(plain.data()), static_cast<uInt>(plain.size()));
    for (int shift = 24; shift >= 0; shift -= 8) {
        w.byte(static_cast<unsigned char>(sum >> shift));
    }
    return w.bytes;
}

void stored_block(BitWriter &w, bool last, const std::string &text) {
    w.field(last, 1);
    w.field(0, 2);
    w.to_byte();
    unsigned len = static_cast<unsigned>(text.size());
    for (unsigned v : {len & 0xFF, len >> 8, ~len & 0xFF, (~len >> 8) & 0xFF}) {
        w.byte(static_cast<unsigned char>(v));
    }
    for (char c : text) {
        w.byte(static_cast<unsigned char>(c));
    }
}

// A dynamic block's header with a code-length code of the given 19 lengths
// (in symbol order), then `lengths` written with it one symbol each (a
// symbol of 16 to 18 is followed by its repeat count as `extra`).
struct LengthSymbol {
    int symbol;
    unsigned extra;
};
void dynamic_header(BitWriter &w, bool last, int nlen, int ndist, const std::vector<int> &cl,
                    const std::vector<LengthSymbol> &lengths) {
    static const int ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.field(last, 1);
    w.field(2, 2);
    w.field(static_cast<unsigned>(nlen - 257), 5);
    w.field(static_cast<unsigned>(ndist - 1), 5);
    w.field(19 - 4, 4);
    for (int i : ORDER) {
        w.field(static_cast<unsigned>(cl[i]), 3);
    }
    std::vector<unsigned> codes = canonical(cl);
    for (LengthSymbol l : lengths) {
        w.code(codes[l.symbol], cl[l.symbol]);
        static const int EXTRA_BITS[3] = {2, 3, 7};
        if (l.symbol >= 16) {
            w.field(l.extra, EXTRA_BITS[l.symbol - 16]);
        }
    }
}

// The code-length code that writes each length 0 to 15 as four bits.
const std::vector<int> FOUR_BITS = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0};

// Lengths as one code-length symbol each.
std::vector<LengthSymbol> plain_lengths(const std::vector<int> &lengths) {
    std::vector<LengthSymbol> out;
    for (int l : lengths) {
        out.push_back({l, 0});
    }
    return out;
}

// A dynamic block ending the stream with "abcd" before it (in an earlier
// block): the literal 'x', then a copy of four bytes from four back, then
// the end. Its literal/length code: 256 in one bit, 'x' and 258 (a length
// of 4) in two; its distance code: symbols 0 and 3 (distance 4) in one bit.
void dynamic_copy_block(BitWriter &w) {
    std::vector<int> litlen(259, 0);
    litlen[256] = 1;
    litlen['x'] = 2;
    litlen[258] = 2;
    std::vector<int> dist = {1, 0, 0, 1};
    std::vector<int> all = litlen;
    all.insert(all.end(), dist.begin(), dist.end());
    dynamic_header(w, true, 259, 4, FOUR_BITS, plain_lengths(all));
    std::vector<unsigned> lc = canonical(litlen);
    std::vector<unsigned> dc = canonical(dist);
    w.code(lc['x'], 2);
    w.code(lc[258], 2);
    w.code(dc[3], 1);
    w.code(lc[256], 1);
}

struct Case {
    const char *name;
    Bytes stream;
    Inflated::Status status;
    const char *problem; // for BAD
    std::string plain;   // for WHOLE
};

Case good(const char *name, const Bytes &stream, const std::string &plain) {
    return {name, stream, Inflated::WHOLE, nullptr, plain};
}

Case bad(const char *name, const Bytes &stream, const char *problem) {
    return {name, stream, Inflated::BAD, problem, ""};
}

// A stream of one fixed block, the last, of what `symbols` writes.
Bytes fixed(const std::function<void(BitWriter &)> &symbols, const std::string &plain = "") {
    return zlib_wrap(
        [&](BitWriter &w) {
            w.field(1, 1);
            w.field(1, 2);
            symbols(w);
        },
        plain);
}

// A stream of one dynamic block, the last, whose header gives `lengths`
// with `cl` (dynamic_header), and no more.
Bytes dynamic(int nlen, int ndist, const std::vector<int> &cl,
              const std::vector<LengthSymbol> &lengths) {
    return zlib_wrap([&](BitWriter &w) { dynamic_header(w, true, nlen, ndist, cl, lengths); }, "");
}

std::vector<Case> cases() {
    std::vector<Case> c;
    auto hello = zlib_wrap([](BitWriter &w) { stored_block(w, true, "hello"); }, "hello");
    c.push_back(good("stored", hello, "hello"));
    c.push_back(
        good("empty stored", zlib_wrap([](BitWriter &w) { stored_block(w, true, ""); }, ""), ""));
    // Literals, then a copy that overlaps the bytes it makes (length 6, distance 3).
    Bytes overlap = fixed(
        [](BitWriter &w) {
            for (char ch : std::string("abc")) {
                fixed_symbol(w, ch);
            }
            fixed_symbol(w, 260);
            w.code(2, 5);
            fixed_symbol(w, 256);
        },
        "abcabcabc");
    c.push_back(good("fixed, an overlapping copy", overlap, "abcabcabc"));
    // The longest length (285: 258 bytes), a run of one byte.
    std::string run(259, 'z');
    Bytes longest = fixed(
        [](BitWriter &w) {
            fixed_symbol(w, 'z');
            fixed_symbol(w, 285);
            w.code(0, 5); // distance 1
            fixed_symbol(w, 256);
        },
        run);
    c.push_back(good("fixed, a length of 258", longest, run));
    Bytes across = zlib_wrap(
        [](BitWriter &w) {
            stored_block(w, false, "abcd");
            dynamic_copy_block(w);
        },
        "abcdxbcdx");
    c.push_back(good("dynamic, copying from the block before", across, "abcdxbcdx"));

    // Damaged streams: each refused, saying what is wrong.
    Bytes check = hello;
    check[1] = 0x00;
    c.push_back(bad("header check not a multiple of 31", check, "not a zlib header"));
    Bytes method = hello;
    method[0] = 0x79;
    c.push_back(bad("a method other than deflate", method, "not a zlib header"));
    Bytes window = hello;
    window[0] = 0x88; // a 64 KiB window
    window[1] = 0x1C;
    c.push_back(bad("a window over 32 KiB", window, "not a zlib header"));
    Bytes dictionary = hello;
    dictionary[1] = 0xBB;
    c.push_back(bad("a preset dictionary", dictionary,
                    "a preset dictionary, which this stream cannot have"));
    Bytes adler = hello;
    adler.back() ^= 1;
    c.push_back(bad("Adler-32 one bit off", adler, "an Adler-32 that does not match"));
    Bytes complement = hello;
    complement[5] ^= 1;
    c.push_back(bad("stored length and complement differ", complement,
                    "a stored block's length does not match its complement"));
    Bytes type3 = zlib_wrap(
        [](BitWriter &w) {
            w.field(1, 1);
            w.field(3, 2);
        },
        "");
    c.push_back(bad("block type 3", type3, "a block of an unknown type"));
    Bytes too_far = fixed([](BitWriter &w) {
        fixed_symbol(w, 'a');
        fixed_symbol(w, 257); // length 3
        w.code(1, 5);         // distance 2
        fixed_symbol(w, 256);
    });
    c.push_back(bad("distance past the start", too_far, "a distance back past the start"));
    Bytes too_far_across = zlib_wrap(
        [](BitWriter &w) {
            stored_block(w, false, "abcd");
            w.field(1, 1);
            w.field(1, 2);
            fixed_symbol(w, 257);
            w.code(4, 5); // distance 5
            w.field(0, 1);
            fixed_symbol(w, 256);
        },
        "");
    c.push_back(bad("distance past the start of the block before", too_far_across,
                    "a distance back past the start"));
    c.push_back(bad("fixed literal/length 286", fixed([](BitWriter &w) { fixed_symbol(w, 286); }),
                    "a literal or length code that means nothing"));
    Bytes distance30 = fixed([](BitWriter &w) {
        fixed_symbol(w, 'a');
        fixed_symbol(w, 257);
        w.code(30, 5);
    });
    c.push_back(bad("fixed distance 30", distance30, "a distance code that means nothing"));
    // The code-length code: 16 (repeat the last length) in one bit, 0 to 15 in five.
    std::vector<int> repeat_cl(19, 5);
    repeat_cl[16] = 1;
    repeat_cl[17] = repeat_cl[18] = 0;
    c.push_back(bad("code-length repeat first", dynamic(257, 1, repeat_cl, {{16, 0}, {8, 0}}),
                    "a code-length repeat with nothing before it"));
    // 18 (a run of zeros) and a length of 1, each in one bit: 256 zeros and a
    // one leave one length of 258 to give, and 11 more zeros follow.
    std::vector<int> zeros_cl(19, 0);
    zeros_cl[18] = zeros_cl[1] = 1;
    c.push_back(bad("code lengths past their table",
                    dynamic(257, 1, zeros_cl, {{18, 127}, {18, 107}, {1, 0}, {18, 0}}),
                    "code lengths that run past their table"));
    std::vector<int> half_cl(19, 0);
    half_cl[1] = 1; // one code of one bit: half of the codes unused
    c.push_back(bad("code-length code not complete", dynamic(257, 1, half_cl, {}),
                    "a code-length code that is not complete"));
    std::vector<int> no_end(258, 0);
    no_end['a'] = no_end['b'] = 1;
    c.push_back(bad("no end-of-block code", dynamic(257, 1, FOUR_BITS, plain_lengths(no_end)),
                    "no end-of-block code"));
    std::vector<int> three_of_one_bit(258, 0);
    three_of_one_bit['a'] = three_of_one_bit['b'] = three_of_one_bit[256] = 1;
    c.push_back(bad("literal/length code over-subscribed",
                    dynamic(257, 1, FOUR_BITS, plain_lengths(three_of_one_bit)),
                    "a literal and length code that does not add up"));
    std::vector<int> distance_of_two_bits(259, 0);
    distance_of_two_bits['a'] = distance_of_two_bits[256] = 1;
    distance_of_two_bits[257] = 2; // the only distance code, two bits long
    c.push_back(bad("distance code not complete",
                    dynamic(257, 2, FOUR_BITS, plain_lengths(distance_of_two_bits)),
                    "a distance code that does not add up"));
    c.push_back(bad("too many literal/length codes", dynamic(287, 1, FOUR_BITS, {}),
                    "too many length or distance codes"));
    return c;
}

std::string text(const Bytes &b) {
    return std::string(b.begin(), b.end());
}

TEST(Inflate, HandMadeStreams) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(testing::Message() << c.name << ": " << testing::PrintToString(c.stream));
        Bytes out;
        Inflated z = zlib_inflate(c.stream.data(), c.stream.size(), 1 << 20, out);
        EXPECT_EQ(c.status, z.status);
        if (c.status == Inflated::BAD) {
            ASSERT_NE(nullptr, z.problem);
            EXPECT_STREQ(c.problem, z.problem);
        } else {
            EXPECT_STREQ(nullptr, z.problem);
            EXPECT_EQ(c.plain, text(out));
            EXPECT_EQ(c.stream.size(), z.used);
        }
    }
}

// Every stream above that inflates, inflates the same in zlib; every damaged
// one is refused by zlib too, so the cases say what zlib says.
TEST(Inflate, HandMadeStreamsAgreeWithZlib) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        Bytes out(1 << 10);
        uLongf got = out.size();
        int status = uncompress(out.data(), &got, c.stream.data(), c.stream.size());
        if (c.status == Inflated::WHOLE) {
            ASSERT_EQ(Z_OK, status);
            EXPECT_EQ(c.plain, std::string(out.begin(), out.begin() + got));
        } else {
            EXPECT_NE(Z_OK, status);
        }
    }
}

// Bytes of several kinds: text, noise, a long run, and a mixture.
std::vector<std::string> samples() {
    std::mt19937 random(7);
    std::string noise(70000, '\0');
    for (char &ch : noise) {
        ch = static_cast<char>(random());
    }
    std::string words;
    const char *some[] = {"drop ", "turn ", "left ", "right ", "triple ", "clear ", "\n"};
    while (words.size() < 200000) {
        words += some[random() % 7];
    }
    std::string mixed;
    for (int i = 0; i < 40; ++i) {
        mixed += noise.substr(random() % 60000, random() % 3000);
        mixed += std::string(random() % 400, static_cast<char>(random()));
        mixed += words.substr(random() % 100000, random() % 5000);
    }
    return {"", "a", words, noise, std::string(300000, '\0'), mixed};
}

// What zlib's deflate makes, at each level and strategy and window size.
Bytes zlib_deflate(const std::string &plain, int level, int strategy, int window_bits) {
    z_stream z = {};
    EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, strategy));
    Bytes out(deflateBound(&z, plain.size()));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(Inflate, ReadsWhatZlibWrites) {
    struct Setting {
        int level, strategy, window_bits;
    };
    const Setting settings[] = {{0, Z_DEFAULT_STRATEGY, 15}, {1, Z_DEFAULT_STRATEGY, 15},
                                {6, Z_DEFAULT_STRATEGY, 15}, {9, Z_DEFAULT_STRATEGY, 15},
                                {9, Z_DEFAULT_STRATEGY, 9},  {6, Z_FIXED, 15},
                                {6, Z_HUFFMAN_ONLY, 15},     {6, Z_RLE, 15}};
    for (const std::string &plain : samples()) {
        for (Setting s : settings) {
            SCOPED_TRACE(testing::Message()
                         << plain.size() << " bytes at level " << s.level << ", strategy "
                         << s.strategy << ", window " << s.window_bits);
            Bytes stream = zlib_deflate(plain, s.level, s.strategy, s.window_bits);
            // Bytes after the stream are not the stream's.
            stream.push_back('x');
            Bytes out;
            Inflated z = zlib_inflate(stream.data(), stream.size(), plain.size(), out);
            ASSERT_EQ(Inflated::WHOLE, z.status) << (z.problem ? z.problem : "");
            EXPECT_EQ(stream.size() - 1, z.used);
            EXPECT_TRUE(plain == text(out));
        }
    }
}

// A stream cut anywhere reads as cut, with what it decoded so far: the
// beginning of what it holds, as the recordings need after a crash.
TEST(Inflate, CutStreamGivesWhatCameBefore) {
    std::string plain = samples()[5].substr(0, 3000);
    for (int level : {0, 9}) {
        Bytes stream = zlib_deflate(plain, level, Z_DEFAULT_STRATEGY, 15);
        size_t longest = 0;
        for (size_t cut = 0; cut < stream.size(); ++cut) {
            Bytes out;
            Inflated z = zlib_inflate(stream.data(), cut, plain.size(), out);
            ASSERT_EQ(Inflated::CUT, z.status) << "cut at " << cut;
            ASSERT_EQ(cut, z.used);
            ASSERT_TRUE(plain.compare(0, out.size(), text(out)) == 0) << "cut at " << cut;
            ASSERT_GE(out.size(), longest) << "cut at " << cut;
            longest = out.size();
        }
        // Only the Adler-32 was missing at the last cut.
        EXPECT_EQ(plain.size(), longest);
    }
}

// A small stream of a large output stops at the limit, holding and having
// reserved no more than it.
TEST(Inflate, StopsAtTheLimit) {
    std::string zeros(8 << 20, '\0');
    Bytes bomb = zlib_deflate(zeros, 9, Z_DEFAULT_STRATEGY, 15);
    ASSERT_LT(bomb.size(), 10000u);
    for (size_t max : {size_t(0), size_t(1), size_t(100000), zeros.size() - 1}) {
        SCOPED_TRACE(max);
        Bytes out;
        Inflated z = zlib_inflate(bomb.data(), bomb.size(), max, out);
        EXPECT_EQ(Inflated::TOO_BIG, z.status);
        EXPECT_LE(out.size(), max);
        EXPECT_LE(out.capacity(), std::max(max, out.size()));
    }
    Bytes out;
    EXPECT_EQ(Inflated::WHOLE, zlib_inflate(bomb.data(), bomb.size(), zeros.size(), out).status);
    // A stored block over the limit, refused before its bytes are copied.
    Bytes stored = zlib_wrap([](BitWriter &w) { stored_block(w, true, "hello"); }, "hello");
    EXPECT_EQ(Inflated::TOO_BIG, zlib_inflate(stored.data(), stored.size(), 4, out).status);
    EXPECT_TRUE(out.empty());
}

// The page's reader of compact recordings: a whole stream and the bytes after
// it, a cut one as far as it goes, a damaged one and one too large refused.
TEST(Inflate, CompactRecordingReader) {
    std::string plain = samples()[2].substr(0, 5000);
    Bytes stream = zlib_deflate(plain, 9, Z_DEFAULT_STRATEGY, 15);
    Bytes trailing = stream;
    trailing.insert(trailing.end(), {'a', 'b'});
    std::string out;
    bool whole = false;
    size_t after = 0;
    EXPECT_EQ(nullptr, compact_inflate(trailing.data(), trailing.size(), 5000, out, whole, after));
    EXPECT_TRUE(whole);
    EXPECT_EQ(2u, after);
    EXPECT_EQ(plain, out);

    out.clear();
    EXPECT_EQ(nullptr, compact_inflate(stream.data(), stream.size() / 2, 5000, out, whole, after));
    EXPECT_FALSE(whole);
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(0, plain.compare(0, out.size(), out));

    out.clear();
    EXPECT_STREQ("inflates to more than a recording may hold",
                 compact_inflate(stream.data(), stream.size(), 4999, out, whole, after));
    Bytes damaged = stream;
    damaged.back() ^= 1;
    out.clear();
    EXPECT_STREQ("bad compressed data",
                 compact_inflate(damaged.data(), damaged.size(), 5000, out, whole, after));
}

} // namespace
