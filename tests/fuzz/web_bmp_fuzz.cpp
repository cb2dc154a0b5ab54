// Fuzzes the browser page's BMP reader, built natively: any bytes as a BMP
// file must be refused with SDL's error or decoded within the bounds of the
// surface made for them.
//
// Input layout: the file's bytes, or a zlib stream of them, as the page keeps
// its BMPs.
#include "web/sdl_web.h"

#include <algorithm>
#include <cstdint>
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
    Bytes bytes = {data, size, 0};
    SDL_RWops rw = {};
    rw.read = bytes_read;
    rw.hidden.unknown.data1 = &bytes;
    SDL_SetError("%s", "");
    SDL_Surface *s = SDL_LoadBMP_RW(&rw, 0);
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
