// Fuzzes the font module with arbitrary font pictures and texts.
//
// Input layout:
//   byte 0   picture width - 1 (1 to 256)
//   byte 1   picture height - 2, modulo 31 (2 to 32)
//   byte 2   bit 0: 32-bit RGBA, else 24-bit RGB;
//            bit 1: row 0 comes from a bit mask (1 = opaque magenta) so that
//            marker runs are easy to reach
//   byte 3   text length (0 to 255)
//   byte 4   pen x, signed, times 2
//   byte 5   pen y, signed
//   then the text, then the marker mask when bit 1 is set (one bit per
//   column), then the picture's pixel bytes row by row; missing bytes are 0.
#include "font/SFont.h"
#include "shell/kd.h"
#include "tests/fuzz/input_reader.h"

#include <SDL/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

SDL_Surface *make_picture(InputReader &in, int w, int h, bool rgba, bool mask) {
    SDL_Surface *s =
        rgba ? SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
             : SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    if (s == nullptr) {
        return nullptr;
    }
    std::string markers(w, 0);
    if (mask) {
        for (int x = 0; x < w; x += 8) {
            uint8_t bits = in.byte();
            for (int i = 0; i < 8 && x + i < w; i++) {
                markers[x + i] = (bits >> i) & 1;
            }
        }
    }
    int bpp = s->format->BytesPerPixel;
    Uint32 magenta = SDL_MapRGB(s->format, 255, 0, 255);
    for (int y = 0; y < h; y++) {
        Uint8 *row = static_cast<Uint8 *>(s->pixels) + y * s->pitch;
        for (int x = 0; x < w; x++) {
            Uint8 *p = row + x * bpp;
            if (y == 0 && markers[x]) {
                setpixel(s, x, y, magenta);
                continue;
            }
            for (int i = 0; i < bpp; i++) {
                p[i] = in.byte();
            }
        }
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "font_fuzz: SDL_Init failed: %s\n", SDL_GetError());
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputReader in{data, size};
    int w = 1 + in.byte();
    int h = 2 + in.byte() % 31;
    uint8_t flags = in.byte();
    size_t length = in.byte();
    int x = static_cast<int8_t>(in.byte()) * 2;
    int y = static_cast<int8_t>(in.byte());
    std::string text;
    for (size_t i = 0; i < length; i++) {
        text += static_cast<char>(in.byte());
    }

    SDL_Surface *picture = make_picture(in, w, h, flags & 1, flags & 2);
    if (picture == nullptr) {
        return 0;
    }
    SFont_Face *face = SFont_InitFont(picture);
    if (face == nullptr) {
        return 0;
    }
    // The font must describe itself consistently: ordered runs inside the picture.
    if (face->markCount < 4 || face->markCount > 512 || face->markCount % 2 != 0) {
        abort();
    }
    for (int i = 0; i < face->markCount; i++) {
        int limit = i % 2 == 0 ? w - 1 : w;
        int previous = i == 0 ? 0 : face->marks[i - 1] + 1;
        if (face->marks[i] < previous || face->marks[i] > limit) {
            abort();
        }
    }

    SDL_Surface *target =
        SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 32, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (target != nullptr) {
        int width = SFont_MeasureText(face, text.c_str());
        if (width < 0 || (text.empty() && width != 0)) {
            abort();
        }
        SFont_Write(target, face, x, y, text.c_str());
        SFont_WriteCentred(target, face, y, text.c_str());
        SDL_FreeSurface(target);
    }
    if (SFont_LineHeight(face) != h - 1) {
        abort();
    }
    SFont_FreeFont(face);
    return 0;
}
