// The page's SDL layer built natively, under AddressSanitizer and
// UndefinedBehaviorSanitizer, with the page's own stb_image: pictures whose
// headers lie about their size are refused with SDL's error and no surface,
// and those that fit are decoded within their bounds.
#include "web/sdl_web.h"
#include "tests/web/fake_page.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Appends the low `bytes` bytes of `v`, lowest first, the order BMP fields and a stored block's
// lengths use: put(out, 40, 4) gives 28 00 00 00 in hex. `bytes` may be 4 at most, since a shift
// of 32 or more on a uint32_t is undefined.
void put(std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(v >> (8 * i) & 0xFF);
    }
}

// Highest byte first, as PNG's numbers and the Adler-32 at the end of a zlib stream are stored.
void put_be32(std::string &out, uint32_t v) {
    for (int i = 3; i >= 0; --i) {
        out += static_cast<char>(v >> (8 * i) & 0xFF);
    }
}

// Pixel bytes that differ from their neighbours, so a row read from the
// wrong place shows.
std::string pattern(size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // Neighbours differ by 7 or 8 modulo 256. The i / 251 term keeps the bytes from repeating
        // every 256: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after the mask.
        out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return out;
}

// Writes into the working directory and replaces what an earlier case left under the same name. A
// failed ASSERT here returns from this helper alone; the calling test runs on.
void write_file(const std::string &name, const std::string &bytes) {
    FILE *f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

// ---------------------------------------------------------------------------
// BMP files: the header's fields as the file states them.
struct Bmp {
    int32_t width;
    int32_t height;
    int bits;
    uint32_t compression; // 0 plain, 3 bit fields (masks after the header)
    uint32_t offset;      // where the pixels start
    // Independent of width, height and bits, so a case can state a size its pixels do not fill.
    size_t data;          // pixel bytes really in the file
    size_t keep = 0;      // when not 0, the file is cut to this many bytes
};

const uint32_t PLAIN = 0, BIT_FIELDS = 3;

// Builds the file in field order: 14 bytes of file header, 40 of picture header, 12 of masks for
// BIT_FIELDS, padding up to the offset, then the pixels. Pixels can therefore start at 54 without
// masks and at 66 with them. Nothing is checked against anything else, which is what lets a case
// lie.
std::string bmp_file(const Bmp &b) {
    std::string out = "BM";
    put(out, 0, 4); // file size: the reader goes by what is there
    put(out, 0, 4);
    put(out, b.offset, 4);
    // The length of the picture header, counted from this field on.
    put(out, 40, 4);
    // A negative number goes out in two's complement: a height of -2 becomes FE FF FF FF.
    put(out, static_cast<uint32_t>(b.width), 4);
    put(out, static_cast<uint32_t>(b.height), 4);
    put(out, 1, 2);
    put(out, static_cast<uint32_t>(b.bits), 2);
    put(out, b.compression, 4);
    out.append(20, '\0'); // sizes and colour counts: unused
    if (b.compression == BIT_FIELDS) {
        put(out, 0xFF, 4); // red in the low byte, blue in the third
        put(out, 0xFF00, 4);
        put(out, 0xFF0000, 4);
    }
    // Pads up to a small offset and never shortens what is written. An offset of 1024 or more gets
    // no padding, so a case can claim pixels near 4 GB while its file stays a few bytes long.
    out.resize(std::max<size_t>(out.size(), b.offset < 1024 ? b.offset : 0), '\0');
    out += pattern(b.data);
    // Comes last, so the cut can fall anywhere, even inside the header or the masks.
    if (b.keep != 0) {
        out.resize(b.keep);
    }
    return out;
}

// Every row of `s` holds the bytes of its row in the file.
void expect_rows_from_file(const SDL_Surface *s, const Bmp &b, const std::string &file) {
    size_t row_bytes = static_cast<size_t>(b.width) * (b.bits / 8);
    // BMP rows are padded to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes and are
    // stored as 12.
    size_t file_pitch = (row_bytes + 3) / 4 * 4;
    for (int y = 0; y < s->h; ++y) {
        // A positive height means the file holds the bottom row first. With two rows, surface row
        // 0 is file row 1; with a negative height the two orders are the same.
        int file_row = b.height < 0 ? y : s->h - 1 - y;
        std::string want = file.substr(b.offset + file_pitch * file_row, row_bytes);
        // Steps by the surface's own pitch, which need not equal the file's, and compares the
        // pixel bytes without the padding.
        std::string got(static_cast<const char *>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                        row_bytes);
        ASSERT_EQ(got, want) << "row " << y;
    }
}

TEST(WebLayerBmp, EachPictureIsDecodedWithinItsBoundsOrRefusedWithSdlsError) {
    struct Case {
        const char *name;
        Bmp bmp;
        const char *error; // null: decoded
    };
    // The limits come from 16-bit fields: 16383 pixels of 4 bytes make a pitch of 65532, while
    // 16384 make 65536, one more than 16 bits hold. The pictures just past a limit carry all their
    // pixels, so their size alone must refuse them. INT32_MIN has no positive counterpart in 32
    // bits, so that height cannot simply be negated. For the missing byte, 4 x 4 at 24 bits needs
    // 48 bytes and gets 47. The last two cases are cut at 58, inside the masks, and at 30, inside
    // the header.
    const Case cases[] = {
        {"24 bits, bottom up, padded rows", {3, 2, 24, PLAIN, 54, 24}, nullptr},
        {"32 bits with bit fields, top down", {2, -2, 32, BIT_FIELDS, 66, 16}, nullptr},
        {"the widest row a pitch holds", {16383, 1, 32, PLAIN, 54, 16383 * 4}, nullptr},
        {"the tallest picture", {1, 65535, 24, PLAIN, 54, 65535 * 4}, nullptr},
        {"one pixel too wide for the pitch",
         {16384, 1, 32, PLAIN, 54, 16384 * 4},
         "Width or height is too large"},
        {"one row too tall", {1, 65536, 24, PLAIN, 54, 65536 * 4}, "Width or height is too large"},
        {"a huge size on a short file",
         {INT32_MAX, INT32_MAX, 32, PLAIN, 54, 16},
         "Width or height is too large"},
        {"the lowest height, top down",
         {1, INT32_MIN, 24, PLAIN, 54, 16},
         "Width or height is too large"},
        {"a negative width", {-1, 1, 24, PLAIN, 54, 4}, "Width or height is negative"},
        {"no columns", {0, 1, 24, PLAIN, 54, 4}, "Error reading from datastream"},
        {"the last byte missing", {4, 4, 24, PLAIN, 54, 47}, "Error reading from datastream"},
        {"pixels past the end of the file",
         {1, 1, 24, PLAIN, 0xFFFFFFF0, 4},
         "Error reading from datastream"},
        // 0xFFFFFFFC + 8 is 4 in a 32-bit size_t, as on the page.
        {"an offset whose sum wraps 32 bits",
         {1, 2, 32, PLAIN, 0xFFFFFFFC, 8},
         "Error reading from datastream"},
        {"bit fields without their masks",
         {1, 1, 32, BIT_FIELDS, 66, 4, 58},
         "Error reading from datastream"},
        {"a header cut short", {1, 1, 24, PLAIN, 54, 4, 30}, "File is not a Windows BMP file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = bmp_file(c.bmp);
        write_file("picture.bmp", file);
        // Replaces the message of the case before, so a refusal that sets no error fails the
        // comparison.
        SDL_SetError("none");
        SDL_Surface *s = SDL_LoadBMP("picture.bmp");
        if (c.error != nullptr) {
            EXPECT_EQ(s, nullptr);
            EXPECT_STREQ(SDL_GetError(), c.error);
            // `s` is null here when the case passes; the call matters when a picture was decoded
            // against expectation, as EXPECT_EQ lets the test go on.
            SDL_FreeSurface(s);
            continue;
        }
        ASSERT_NE(s, nullptr) << SDL_GetError();
        EXPECT_EQ(s->w, c.bmp.width);
        // The sign of the height gives the row order alone; the surface holds its magnitude.
        EXPECT_EQ(s->h, c.bmp.height < 0 ? -c.bmp.height : c.bmp.height);
        EXPECT_EQ(s->format->BitsPerPixel, c.bmp.bits);
        expect_rows_from_file(s, c.bmp, file);
        if (c.bmp.compression == BIT_FIELDS) {
            // The same masks bmp_file wrote, so the surface keeps the file's channel order and its
            // bytes can be compared unconverted.
            EXPECT_EQ(s->format->Rmask, 0xFFu);
            EXPECT_EQ(s->format->Bmask, 0xFF0000u);
        }
        SDL_FreeSurface(s);
    }
}

TEST(WebLayerBmp, TheWidestPictureBlitsWholeOntoAnotherSurface) {
    Bmp wide = {16383, 1, 32, PLAIN, 54, 16383 * 4};
    write_file("wide.bmp", bmp_file(wide));
    SDL_Surface *s = SDL_LoadBMP("wide.bmp");
    ASSERT_NE(s, nullptr) << SDL_GetError();
    SDL_Surface *target =
        SDL_CreateRGBSurface(SDL_SWSURFACE, 16383, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    // Row 1 of the two-row target. The blit takes no size from this rectangle but writes the
    // copied size back into it, which the width check below reads.
    SDL_Rect at = {0, 1, 0, 0};
    ASSERT_EQ(SDL_BlitSurface(s, nullptr, target, &at), 0);
    EXPECT_EQ(at.w, 16383);
    // The last pixel of the row, at byte 16382 * 4 = 65528, which a copy stopping short would
    // miss.
    const Uint8 *last_in = static_cast<const Uint8 *>(s->pixels) + 16382 * 4;
    // One more pitch than in the source, because the row was copied to y = 1.
    const Uint8 *last_out = static_cast<const Uint8 *>(target->pixels) + target->pitch + 16382 * 4;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(last_out), 4),
              std::string(reinterpret_cast<const char *>(last_in), 4));
    SDL_FreeSurface(target);
    SDL_FreeSurface(s);
}

TEST(WebLayerSurface, SizesSdlCannotHoldAreRefusedAndTheDisplayStays) {
    struct Case {
        int w, h, depth;
        const char *error; // null: made
    };
    // The width limit holds whatever the depth: 16384 pixels of 8 bits would need a pitch of just
    // 16384, yet they are refused.
    const Case cases[] = {
        {16383, 1, 32, nullptr},
        {16384, 1, 8, "Width or height is too large"},
        {1, 65535, 24, nullptr},
        {1, 65536, 24, "Width or height is too large"},
        {-5, 5, 32, "Width or height is negative"},
        {5, 5, 0, "Invalid bits per pixel: 0"},
        {5, 5, 33, "Invalid bits per pixel: 33"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " x " +
                     std::to_string(c.depth));
        SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, c.w, c.h, c.depth, 0, 0, 0, 0);
        if (c.error != nullptr) {
            EXPECT_EQ(s, nullptr);
            EXPECT_STREQ(SDL_GetError(), c.error);
            continue;
        }
        ASSERT_NE(s, nullptr) << SDL_GetError();
        // At least, not exactly, because rows may be padded.
        EXPECT_GE(s->pitch, c.w * s->format->BytesPerPixel);
        SDL_FreeSurface(s);
    }

    SDL_Surface *display = SDL_SetVideoMode(640, 480, 32, 0);
    ASSERT_NE(display, nullptr);
    // A refused mode must leave the earlier one working: the page's canvas keeps its 640 x 480,
    // and the first display can still be flipped.
    EXPECT_EQ(SDL_SetVideoMode(16384, 480, 32, 0), nullptr);
    EXPECT_STREQ(SDL_GetError(), "Width or height is too large");
    EXPECT_EQ(fake_page::canvas_w, 640);
    EXPECT_EQ(fake_page::canvas_h, 480);
    // Cleared so that the sizes checked next can come from this flip alone.
    fake_page::presented_w = fake_page::presented_h = 0;
    SDL_Flip(display);
    EXPECT_EQ(fake_page::presented_w, 640);
    EXPECT_EQ(fake_page::presented_h, 480);
}

// ---------------------------------------------------------------------------
// PNG files, made here: stored (uncompressed) deflate blocks, correct sums.
uint32_t crc32_of(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (char ch : bytes) {
        // Without the cast, a char of 0x80 or more could be sign-extended and change the upper 24
        // bits as well.
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) {
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in without a branch.
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

// The length counts the data alone, while the sum covers type and data.
std::string png_chunk(const std::string &type, const std::string &data) {
    std::string out;
    put_be32(out, static_cast<uint32_t>(data.size()));
    out += type + data;
    put_be32(out, crc32_of(type + data));
    return out;
}

// Wraps `raw` as a zlib stream without compressing it: two header bytes, stored blocks, then the
// Adler-32. A block's length has 16 bits, so longer input is split: 108054 bytes become blocks of
// 65535 and 42519.
std::string zlib_stored(const std::string &raw) {
    std::string out = "\x78\x01";
    size_t at = 0;
    // A do loop, so that empty input still gets one final block, of length 0.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        // The lowest bit marks the last block and the two above it are block type 0; the rest
        // fills up the byte, as a stored block's length starts on a byte boundary.
        out += static_cast<char>(at + n == raw.size() ? 1 : 0);
        put(out, static_cast<uint32_t>(n), 2);
        put(out, static_cast<uint32_t>(~n & 0xFFFF), 2);
        out += raw.substr(at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32: `a` is 1 plus the sum of the bytes, `b` the sum of the successive values of `a`.
    // The single byte 'a' (97) leaves both at 98, stored as 00 62 00 62.
    uint32_t a = 1, b = 0;
    for (char ch : raw) {
        a = (a + static_cast<unsigned char>(ch)) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(out, b << 16 | a);
    return out;
}

// A PNG stating w x h pixels of 8-bit channels (colour type 0 grey, 2 RGB,
// 6 RGBA) over `rows` of pixel data, each row led by its filter byte.
std::string png_file(uint32_t w, uint32_t h, int colour_type, const std::string &rows) {
    // IHDR's 13 bytes: width, height, bits a channel, colour type, then zeros for compression,
    // filter and interlace. The size is not compared with `rows`.
    std::string header;
    put_be32(header, w);
    put_be32(header, h);
    header += static_cast<char>(8);
    header += static_cast<char>(colour_type);
    header += std::string(3, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", zlib_stored(rows)) + png_chunk("IEND", "");
}

// Rows of a w x h picture with `channels` bytes a pixel, no filter.
std::string png_rows(size_t w, size_t h, size_t channels) {
    // Made in one piece without the filter bytes, so the test can call pattern() again and find a
    // pixel by its plain index.
    std::string pixels = pattern(w * h * channels);
    std::string out;
    for (size_t y = 0; y < h; ++y) {
        // Filter type 0: the row's bytes stand as they are.
        out += '\0';
        out += pixels.substr(y * w * channels, w * channels);
    }
    return out;
}

TEST(WebLayerPng, EachPictureIsDecodedWithinItsBoundsOrRefusedWithSdlsError) {
    std::string small = png_file(2, 2, 6, png_rows(2, 2, 4));
    // The IDAT chunk, after the signature and the 25 bytes of IHDR, claims 2 GB.
    std::string huge_chunk = small;
    // Byte 33 is where IDAT's length starts: 8 of signature and 25 of IHDR (length 4, type 4, data
    // 13, sum 4). The length is outside the chunk's sum, so the sums still match.
    huge_chunk.replace(33, 4, "\x7f\xff\xff\xf0");
    struct Case {
        const char *name;
        std::string file;
        int w, h, channels; // of a decoded picture
        const char *error;  // null: decoded; "read": stb_image's own refusal
    };
    // png_rows(1, 1, 4) is five bytes, far fewer than the large sizes state. The file cut in the
    // middle keeps 43 of its 86 bytes, which ends it two bytes into IDAT's data.
    const Case cases[] = {
        {"2 x 2 RGBA", small, 2, 2, 4, nullptr},
        {"3 x 1 RGB", png_file(3, 1, 2, png_rows(3, 1, 3)), 3, 1, 3, nullptr},
        {"2 x 2 grey", png_file(2, 2, 0, png_rows(2, 2, 1)), 2, 2, 1, nullptr},
        {"the widest row a pitch holds", png_file(16383, 1, 6, png_rows(16383, 1, 4)), 16383, 1, 4,
         nullptr},
        {"one pixel too wide for the pitch", png_file(16384, 1, 0, png_rows(16384, 1, 1)), 0, 0, 0,
         "Width or height is too large"},
        {"one row too tall", png_file(1, 65536, 0, png_rows(1, 65536, 1)), 0, 0, 0,
         "Width or height is too large"},
        {"far too wide over a few bytes", png_file(100000, 1, 6, png_rows(1, 1, 4)), 0, 0, 0,
         "Width or height is too large"},
        {"a huge size over a few bytes", png_file(1000000, 1000000, 6, png_rows(1, 1, 4)), 0, 0, 0,
         "read"},
        {"a size that fits over a few bytes", png_file(4000, 4000, 6, png_rows(1, 1, 4)), 0, 0, 0,
         "read"},
        {"cut in the middle", small.substr(0, small.size() / 2), 0, 0, 0, "read"},
        {"no columns", png_file(0, 1, 0, png_rows(0, 1, 1)), 0, 0, 0, "read"},
        {"a chunk longer than the file", huge_chunk, 0, 0, 0,
         "Couldn't read picture.png: a chunk runs past the end of the file"},
        {"not a picture", "just some text", 0, 0, 0, "Unsupported image format"},
        {"a BMP under a PNG's name", bmp_file({1, 1, 24, PLAIN, 54, 4}), 0, 0, 0,
         "Unsupported image format"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("picture.png", c.file);
        SDL_SetError("none");
        SDL_Surface *s = IMG_Load("picture.png");
        if (c.error != nullptr) {
            EXPECT_EQ(s, nullptr);
            std::string error = SDL_GetError();
            if (std::string(c.error) == "read") {
                // Only the beginning is compared, as the reason after it is in stb_image's words.
                EXPECT_EQ(error.rfind("Couldn't read picture.png: ", 0), 0u) << error;
            } else {
                EXPECT_EQ(error, c.error);
            }
            SDL_FreeSurface(s);
            continue;
        }
        ASSERT_NE(s, nullptr) << SDL_GetError();
        ASSERT_EQ(s->w, c.w);
        ASSERT_EQ(s->h, c.h);
        bool alpha = c.channels == 4;
        // Grey is widened to three bytes a pixel, so only RGBA gives 32 bits.
        EXPECT_EQ(s->format->BitsPerPixel, alpha ? 32 : 24);
        EXPECT_EQ(s->format->Amask, alpha ? 0xFF000000u : 0u);
        // Every pixel, in RGB(A) byte order; grey fills all three.
        std::string pixels = pattern(static_cast<size_t>(c.w) * c.h * c.channels);
        int bpp = s->format->BytesPerPixel;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const Uint8 *p = static_cast<const Uint8 *>(s->pixels) +
                                 static_cast<size_t>(y) * s->pitch + x * bpp;
                // The pixel's first byte in the pattern: for x = 1, y = 1 in the 2 x 2 RGBA
                // picture, (1 * 2 + 1) * 4 = 12.
                size_t at = (static_cast<size_t>(y) * c.w + x) * c.channels;
                for (int k = 0; k < bpp; ++k) {
                    int from = c.channels == 1 ? 0 : k;
                    // The cast matters for bytes of 0x80 and up, which a signed char would compare
                    // as negative.
                    ASSERT_EQ(p[k], static_cast<Uint8>(pixels[at + from]))
                        << "pixel " << x << ", " << y << " byte " << k;
                }
            }
        }
        SDL_FreeSurface(s);
    }
}

} // namespace

TEST(WebLayerBmp, ADeflatedPictureIsTheSamePictureAndACutStreamIsRefused) {
    // 54 + 108000 bytes, more than one stored block holds, so the reader has to join two blocks.
    Bmp bmp = {300, 90, 32, PLAIN, 54, 300 * 90 * 4};
    std::string file = bmp_file(bmp);
    write_file("packed.bmp", zlib_stored(file));
    SDL_Surface *s = SDL_LoadBMP("packed.bmp");
    ASSERT_NE(s, nullptr) << SDL_GetError();
    EXPECT_EQ(s->w, 300);
    EXPECT_EQ(s->h, 90);
    expect_rows_from_file(s, bmp, file);
    SDL_FreeSurface(s);

    std::string cut = zlib_stored(file);
    // The cut falls inside the first stored block, long after the BMP header. The header can thus
    // be decoded whole, and the picture must still be refused for its absent pixels, with the same
    // error as a plain BMP that ends early.
    write_file("cut.bmp", cut.substr(0, cut.size() / 2));
    SDL_SetError("none");
    EXPECT_EQ(SDL_LoadBMP("cut.bmp"), nullptr);
    EXPECT_STREQ(SDL_GetError(), "Error reading from datastream");
}
