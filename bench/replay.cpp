// Recording and playing back SDL's drawing calls. The benchmark binary is
// linked with --wrap for SDL_UpperBlit (SDL_BlitSurface) and SDL_FillRect;
// flips come through the shared SDL_Flip seam.
#include "bench/replay.h"
#include "shell/kd.h"
#include "tests/support/seams.h"

#include <cstring>

namespace {

Recording *recording = nullptr; // where calls go while a recording runs

SDL_Rect rect_or_none(const SDL_Rect *rect) {
    return rect != nullptr ? *rect : SDL_Rect{0, 0, 0, 0};
}

void record_flip() {
    recording->calls.push_back({SdlCall::FLIP, nullptr, true, {}, kdhwnd.surface, true, {}, 0});
}

} // namespace

extern "C" {
int __real_SDL_UpperBlit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
int __real_SDL_FillRect(SDL_Surface *dst, SDL_Rect *dstrect, Uint32 color);

int __wrap_SDL_UpperBlit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    if (recording != nullptr) {
        recording->calls.push_back({SdlCall::BLIT, src, srcrect == nullptr, rect_or_none(srcrect),
                                    dst, dstrect == nullptr, rect_or_none(dstrect), 0});
    }
    return __real_SDL_UpperBlit(src, srcrect, dst, dstrect);
}

int __wrap_SDL_FillRect(SDL_Surface *dst, SDL_Rect *dstrect, Uint32 color) {
    if (recording != nullptr) {
        recording->calls.push_back({SdlCall::FILL,
                                    nullptr,
                                    true,
                                    {},
                                    dst,
                                    dstrect == nullptr,
                                    rect_or_none(dstrect),
                                    color});
    }
    return __real_SDL_FillRect(dst, dstrect, color);
}
}

void Recording::start() {
    calls.clear();
    recording = this;
    seams::after_flip = record_flip;
}

void Recording::stop() {
    recording = nullptr;
    seams::after_flip = nullptr;
}

void Recording::play() const {
    for (const SdlCall &c : calls) {
        // SDL clips the rectangles it is given in place, so each call gets a fresh copy.
        SDL_Rect src = c.srcrect;
        SDL_Rect dst = c.dstrect;
        switch (c.kind) {
        case SdlCall::FILL:
            SDL_FillRect(c.dst, c.whole_dst ? nullptr : &dst, c.color);
            break;
        case SdlCall::BLIT:
            SDL_BlitSurface(c.src, c.whole_src ? nullptr : &src, c.dst,
                            c.whole_dst ? nullptr : &dst);
            break;
        case SdlCall::FLIP:
            SDL_Flip(c.dst);
            break;
        }
    }
}

std::vector<Uint8> display_pixels() {
    SDL_Surface *s = kdhwnd.surface;
    const Uint8 *p = static_cast<const Uint8 *>(s->pixels);
    return std::vector<Uint8>(p, p + static_cast<size_t>(s->pitch) * s->h);
}
