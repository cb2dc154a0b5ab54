// Reading pictures in the browser: SDL 1.2's file streams, its BMP reader
// and SDL_image's IMG_Load, decoding every byte in the module itself so that
// each picture has the pixel values and layout it has on the desktop.
#include "web/sdl_web.h"
#include "web/inflate.h"

#include <SDL_image.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
// stb_image, linked from emscripten's own copy.
int stbi_info_from_memory(const unsigned char *buffer, int len, int *x, int *y, int *comp);
unsigned char *stbi_load_from_memory(const unsigned char *buffer, int len, int *x, int *y,
                                     int *comp, int req_comp);
void stbi_image_free(void *retval_from_stbi_load);
const char *stbi_failure_reason(void);
}

namespace {

// The stream operations of a file opened by SDL_RWFromFile, over C stdio.
int stdio_seek(SDL_RWops *context, int offset, int whence) {
    FILE *fp = context->hidden.stdio.fp;
    if (fseek(fp, offset, whence) != 0) {
        SDL_SetError("Error seeking in datastream");
        return -1;
    }
    return static_cast<int>(ftell(fp));
}

int stdio_read(SDL_RWops *context, void *ptr, int size, int maxnum) {
    size_t n = fread(ptr, static_cast<size_t>(size), static_cast<size_t>(maxnum),
                     context->hidden.stdio.fp);
    if (n == 0 && ferror(context->hidden.stdio.fp)) {
        SDL_SetError("Error reading from datastream");
        return -1;
    }
    return static_cast<int>(n);
}

int stdio_write(SDL_RWops *context, const void *ptr, int size, int num) {
    size_t n =
        fwrite(ptr, static_cast<size_t>(size), static_cast<size_t>(num), context->hidden.stdio.fp);
    if (n == 0 && ferror(context->hidden.stdio.fp)) {
        SDL_SetError("Error writing to datastream");
        return -1;
    }
    return static_cast<int>(n);
}

int stdio_close(SDL_RWops *context) {
    if (context == nullptr) {
        return 0;
    }
    if (context->hidden.stdio.autoclose) {
        fclose(context->hidden.stdio.fp);
    }
    free(context);
    return 0;
}

// The whole rest of a stream.
std::vector<Uint8> read_all(SDL_RWops *src) {
    std::vector<Uint8> bytes;
    Uint8 chunk[4096];
    int n;
    while ((n = src->read(src, chunk, 1, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

// Little-endian numbers of a BMP header.
Uint32 le32(const std::vector<Uint8> &b, size_t at) {
    return static_cast<Uint32>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
           static_cast<Uint32>(b[at + 3]) << 24;
}

Uint16 le16(const std::vector<Uint8> &b, size_t at) {
    return static_cast<Uint16>(b[at] | b[at + 1] << 8);
}

// A BMP of 24 or 32 bits per pixel, uncompressed or with bit fields, in the
// layout SDL 1.2.15 gives it: masks from the file, no alpha channel. Every
// number of the header is the file's word: sizes are checked against what
// SDL 1.2 can hold and against the bytes really there before anything is made.
SDL_Surface *decode_bmp(const std::vector<Uint8> &b) {
    const size_t FILE_HEADER = 14;
    if (b.size() < FILE_HEADER + 40 || b[0] != 'B' || b[1] != 'M') {
        SDL_SetError("File is not a Windows BMP file");
        return nullptr;
    }
    Uint32 offset = le32(b, 10);
    Uint32 info_size = le32(b, FILE_HEADER);
    long long width = static_cast<Sint32>(le32(b, FILE_HEADER + 4));
    long long height = static_cast<Sint32>(le32(b, FILE_HEADER + 8));
    int bits = le16(b, FILE_HEADER + 14);
    Uint32 compression = le32(b, FILE_HEADER + 16);
    // A negative height stores the rows top down; its size is the magnitude,
    // taken in 64 bits since the lowest 32-bit value has no positive twin.
    bool top_down = height < 0;
    if (top_down) {
        height = -height;
    }
    Uint32 rmask = 0xFF0000, gmask = 0xFF00, bmask = 0xFF;
    const Uint32 BI_RGB = 0, BI_BITFIELDS = 3;
    if (compression == BI_BITFIELDS && bits == 32 && info_size >= 40) {
        size_t masks = FILE_HEADER + 40;
        if (b.size() < masks + 12) {
            SDL_SetError("Error reading from datastream");
            return nullptr;
        }
        rmask = le32(b, masks);
        gmask = le32(b, masks + 4);
        bmask = le32(b, masks + 8);
    } else if (compression != BI_RGB || (bits != 24 && bits != 32) || info_size < 40) {
        SDL_SetError("Compressed BMP files not supported");
        return nullptr;
    }
    if (!surface_size_fits(width, height)) {
        return nullptr;
    }
    // Within those limits the sums below stay far inside 64 bits.
    uint64_t row_bytes = static_cast<uint64_t>(width) * (bits / 8);
    uint64_t file_pitch = (row_bytes + 3) & ~static_cast<uint64_t>(3);
    if (width == 0 || height == 0 || offset + file_pitch * height > b.size()) {
        SDL_SetError("Error reading from datastream");
        return nullptr;
    }
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, static_cast<int>(width),
                                          static_cast<int>(height), bits, rmask, gmask, bmask, 0);
    if (s == nullptr) {
        return nullptr;
    }
    for (long long y = 0; y < height; ++y) {
        long long row = top_down ? y : height - 1 - y;
        const Uint8 *from = b.data() + offset + file_pitch * y;
        Uint8 *to = static_cast<Uint8 *>(s->pixels) + static_cast<size_t>(row) * s->pitch;
        std::copy(from, from + row_bytes, to);
    }
    return s;
}

// Whether the bytes start with a zlib stream's header: a compression
// method of 8 (deflate) and a check that makes the first two bytes a
// multiple of 31. A BMP starts with "BM", which is not one.
bool is_zlib(const std::vector<Uint8> &b) {
    return b.size() >= 2 && (b[0] & 0x0F) == 8 && (b[0] << 8 | b[1]) % 31 == 0;
}

// The most a deflated picture may inflate to: far above the page's largest
// BMP (640 x 480 x 4 bytes and a header), so a small hostile stream cannot
// make the page hold more than this.
constexpr size_t PICTURE_MAX_BYTES = 16u << 20;

// The page keeps its BMPs deflated (pack_pictures.py): a stream that is
// one is inflated back to the file's own bytes before it is read. Anything
// that does not inflate whole, or has bytes after its stream, is refused as
// a damaged file.
bool inflate_picture(std::vector<Uint8> &b) {
    if (!is_zlib(b)) {
        return true;
    }
    std::vector<Uint8> plain;
    Inflated z = zlib_inflate(b.data(), b.size(), PICTURE_MAX_BYTES, plain);
    if (z.status != Inflated::WHOLE || z.used != b.size()) {
        SDL_SetError("Error reading from datastream");
        return false;
    }
    b.swap(plain);
    return true;
}

// Whether the bytes are a PNG file's: the page's pictures other than BMPs
// are PNGs, and stb_image's readers of other formats are left out of reach.
bool is_png(const std::vector<Uint8> &b) {
    static const Uint8 SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= sizeof SIGNATURE && std::equal(SIGNATURE, SIGNATURE + 8, b.begin());
}

// Whether every chunk of a PNG lies within the file: a length, a type, that
// many bytes and a checksum. stb_image makes room for a chunk's stated length
// before reading it, so a short file claiming a huge chunk would cost that
// much memory before it was refused.
bool png_chunks_fit(const std::vector<Uint8> &b) {
    size_t at = 8;
    while (b.size() - at >= 8) {
        uint64_t length =
            static_cast<uint64_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
        if (length + 12 > b.size() - at) {
            return false;
        }
        bool last = std::equal(b.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               b.begin() + static_cast<std::ptrdiff_t>(at + 8), "IEND");
        at += 12 + length;
        if (last) {
            break;
        }
    }
    return true;
}

} // namespace

SDL_RWops *SDL_RWFromFile(const char *file, const char *mode) {
    FILE *fp = fopen(file, mode);
    if (fp == nullptr) {
        SDL_SetError("Couldn't open %s", file);
        return nullptr;
    }
    SDL_RWops *rw = static_cast<SDL_RWops *>(calloc(1, sizeof(SDL_RWops)));
    if (rw == nullptr) {
        fclose(fp);
        SDL_SetError("Out of memory");
        return nullptr;
    }
    rw->seek = stdio_seek;
    rw->read = stdio_read;
    rw->write = stdio_write;
    rw->close = stdio_close;
    rw->hidden.stdio.fp = fp;
    rw->hidden.stdio.autoclose = 1;
    return rw;
}

SDL_Surface *SDL_LoadBMP_RW(SDL_RWops *src, int freesrc) {
    if (src == nullptr) {
        return nullptr;
    }
    std::vector<Uint8> bytes = read_all(src);
    if (freesrc) {
        src->close(src);
    }
    if (!inflate_picture(bytes)) {
        return nullptr;
    }
    return decode_bmp(bytes);
}

// A PNG in SDL_image 1.2's layout: RGBA pictures keep their alpha channel
// (and blend by it), RGB pictures have none. The file's chunks and the
// picture's size are checked first: a picture no surface could hold is
// refused before it is decoded.
SDL_Surface *IMG_Load(const char *file) {
    SDL_RWops *src = SDL_RWFromFile(file, "rb");
    if (src == nullptr) {
        return nullptr;
    }
    std::vector<Uint8> bytes = read_all(src);
    src->close(src);
    if (bytes.size() > INT_MAX) {
        SDL_SetError("Couldn't read %s: too large", file);
        return nullptr;
    }
    if (!is_png(bytes)) {
        SDL_SetError("Unsupported image format");
        return nullptr;
    }
    if (!png_chunks_fit(bytes)) {
        SDL_SetError("Couldn't read %s: a chunk runs past the end of the file", file);
        return nullptr;
    }
    int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(bytes.data(), len, &w, &h, &channels) == 0) {
        SDL_SetError("Couldn't read %s: %s", file, stbi_failure_reason());
        return nullptr;
    }
    if (!surface_size_fits(w, h)) {
        return nullptr;
    }
    unsigned char *pixels = stbi_load_from_memory(bytes.data(), len, &w, &h, &channels, 0);
    if (pixels == nullptr) {
        SDL_SetError("Couldn't read %s: %s", file, stbi_failure_reason());
        return nullptr;
    }
    bool alpha = channels == 2 || channels == 4;
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, alpha ? 32 : 24, 0xFF, 0xFF00,
                                          0xFF0000, alpha ? 0xFF000000 : 0);
    if (s == nullptr) {
        stbi_image_free(pixels);
        return nullptr;
    }
    int bpp = s->format->BytesPerPixel;
    for (int y = 0; y < h; ++y) {
        Uint8 *to = static_cast<Uint8 *>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        const unsigned char *from = pixels + static_cast<size_t>(y) * w * channels;
        for (int x = 0; x < w; ++x, to += bpp, from += channels) {
            bool grey = channels < 3;
            to[0] = from[0];
            to[1] = grey ? from[0] : from[1];
            to[2] = grey ? from[0] : from[2];
            if (alpha) {
                to[3] = from[channels - 1];
            }
        }
    }
    stbi_image_free(pixels);
    return s;
}
