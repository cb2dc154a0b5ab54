// Fuzzes the browser page's picture readers, built natively with the page's
// own stb_image: any bytes as a BMP file or as a PNG file must be refused with
// SDL's error or decoded within the bounds of the surface made for them.
//
// Input layout:
//   byte 0   bit 0: read the rest as a PNG through IMG_Load, else as a BMP
//            through SDL_LoadBMP_RW
//   then the file's bytes
#include "web/sdl_web.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A read-only stream over the fuzzer's bytes, as SDL_RWFromMem would give.
struct Bytes {
    const uint8_t *data;
    size_t size;
    size_t at;
};

int bytes_read(SDL_RWops *context, void *ptr, int size, int maxnum) {
    Bytes *b = static_cast<Bytes *>(context->hidden.unknown.data1);
    size_t wanted = static_cast<size_t>(size) * static_cast<size_t>(maxnum);
    size_t n = std::min(wanted, b->size - b->at);
    n -= n % static_cast<size_t>(size);
    memcpy(ptr, b->data + b->at, n);
    b->at += n;
    return static_cast<int>(n / static_cast<size_t>(size));
}

// Every byte of every row is read, so a row shorter than its pitch says
// shows up under AddressSanitizer.
void touch(const SDL_Surface *s) {
    volatile unsigned sum = 0;
    for (int y = 0; y < s->h; ++y) {
        const Uint8 *row =
            static_cast<const Uint8 *>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        for (int x = 0; x < s->w * s->format->BytesPerPixel; ++x) {
            sum = sum + row[x];
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    bool png = (data[0] & 1) != 0;
    Bytes bytes = {data + 1, size - 1, 0};
    SDL_Surface *s = nullptr;
    SDL_SetError("%s", "");
    if (png) {
        // IMG_Load reads a file by name: the run's own folder holds it.
        FILE *f = fopen("picture.png", "wb");
        if (f == nullptr || fwrite(bytes.data, 1, bytes.size, f) != bytes.size) {
            __builtin_trap();
        }
        fclose(f);
        s = IMG_Load("picture.png");
    } else {
        SDL_RWops rw = {};
        rw.read = bytes_read;
        rw.hidden.unknown.data1 = &bytes;
        s = SDL_LoadBMP_RW(&rw, 0);
    }
    if (s == nullptr) {
        if (SDL_GetError()[0] == '\0') {
            __builtin_trap(); // refused without saying why
        }
        return 0;
    }
    touch(s);
    SDL_FreeSurface(s);
    return 0;
}
