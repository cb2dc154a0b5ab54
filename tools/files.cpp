// Files: BMP and PNG writers.
#include "files.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

// Writes a Canvas to disk as an uncompressed BMP or a PNG. Both writers get their pixels from
// bytes(), which yields 8-bit RGBA rows from the top down; the BMP is assembled whole in memory
// before the file is opened, while the PNG goes through libpng row by row. Every failure they
// detect ends the process with status 1, so callers get no error value, and a partly written file
// can stay behind.
static void fail(const std::string &path) {
    fprintf(stderr, "zelvo_art: cannot write %s\n", path.c_str());
    exit(1);
}

// Low byte first, as BMP requires on any host: 0x1234 is appended as 34 12.
static void put16(std::vector<unsigned char> &b, unsigned v) {
    b.push_back((unsigned char)(v & 0xFF));
    b.push_back((unsigned char)((v >> 8) & 0xFF));
}

static void put32(std::vector<unsigned char> &b, unsigned v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void write_bmp(const std::string &path, const Canvas &c) {
    const unsigned header = 14 + 40 + 12; // file header, info header, three masks
    const unsigned data = unsigned(c.w) * unsigned(c.h) * 4;
    std::vector<unsigned char> b;
    b.reserve(header + data);
    // File header.
    b.push_back('B');
    b.push_back('M');
    put32(b, header + data);
    put32(b, 0);
    // Offset of the first pixel, 66 bytes, because the three masks sit between the info header and
    // the pixels.
    put32(b, header);
    // Info header: BI_BITFIELDS with explicit masks, which both SDL 1.2 and
    // its SDL 2 based successor read as a surface without alpha.
    put32(b, 40);
    put32(b, unsigned(c.w));
    put32(b, unsigned(c.h)); // positive height: rows bottom-up
    put16(b, 1);
    put16(b, 32);
    put32(b, 3);
    put32(b, data);
    put32(b, 2835); // 72 dots per inch
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0x00FF0000);
    put32(b, 0x0000FF00);
    put32(b, 0x000000FF);
    auto px = bytes(c);
    for (int y = c.h - 1; y >= 0; --y) {
        for (int x = 0; x < c.w; ++x) {
            const auto &p = px[size_t(y) * c.w + x];
            // The unused fourth byte stays 0: a colour key is compared with
            // the whole 32-bit value.
            b.push_back(p[2]);
            b.push_back(p[1]);
            b.push_back(p[0]);
            b.push_back(0);
        }
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(b.data(), 1, b.size(), f) != b.size()) {
        fail(path);
    }
    // Buffered bytes may reach the disk only on closing, so a full disk can first show up here.
    if (fclose(f) != 0) {
        fail(path);
    }
}

void write_png(const std::string &path, const Canvas &c) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        fail(path);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The null test comes first because png_jmpbuf needs a valid png. Later libpng errors jump
    // back to this setjmp, which then returns nonzero and leads to fail().
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        fail(path);
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(c.w), png_uint_32(c.h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    auto px = bytes(c);
    std::vector<unsigned char> row(size_t(c.w) * 4);
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            const auto &p = px[size_t(y) * c.w + x];
            for (int i = 0; i < 4; ++i) {
                row[size_t(x) * 4 + size_t(i)] = p[size_t(i)];
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (fclose(f) != 0) {
        fail(path);
    }
}
