// The frame list: drawing on the display listed from kdframe's clear to
// show_frame, and a frame whose list is the one on show neither drawn nor sent.
#include "shell/frame_list.h"
#include "shell/kd.h"
#include "font/SFont.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

bool frame_listing = false;
bool frame_known = false;

namespace {

// One drawing operation on the display, as listed.
struct Listed {
    enum Kind { FILL, BLIT, TEXT };
    Kind kind = FILL;
    SDL_Surface *source = nullptr; // BLIT: the picture
    SFont_Face *face = nullptr;    // TEXT: the font
    SDL_Rect rect = {};            // FILL: the area; BLIT and TEXT: the position in x, y
    Uint32 colour = 0;             // FILL
    std::string text;              // TEXT

    bool operator==(const Listed &o) const {
        return kind == o.kind && source == o.source && face == o.face && rect.x == o.rect.x &&
               rect.y == o.rect.y && rect.w == o.rect.w && rect.h == o.rect.h &&
               colour == o.colour && text == o.text;
    }
};

// The frame being listed, and the list of the frame on show. Both keep their
// storage from frame to frame, so a steady screen allocates nothing.
std::vector<Listed> listing;
size_t listed = 0; // entries of `listing` in use
std::vector<Listed> on_show;

// Frames not sent since the last one that was.
int still = 0;

// Set by draw_for_nobody: nothing is drawn on the display, listed or not, and nothing is sent.
bool unseen = false;

// A still screen is sent again every this many frames: after about a second
// at the shortest frame of 16 ms, after 1.8 s at the game screen's 30 ms. A
// window uncovered without an expose reaching the game shows its picture
// again within that time.
constexpr int STILL_MAX = 60;

// In the browser every frame is sent: the page's SDL_Flip is also where the
// browser gets its turn in a frame that did not wait.
#ifdef __EMSCRIPTEN__
constexpr bool SEND_STILL_FRAMES = true;
#else
constexpr bool SEND_STILL_FRAMES = false;
#endif

// SDL clips the rectangles it is given in place; these draw from copies.
void blit_now(SDL_Surface *source, SDL_Surface *target, int x, int y) {
    SDL_Rect src = {0, 0, static_cast<Uint16>(source->w), static_cast<Uint16>(source->h)};
    SDL_Rect dst = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(source, &src, target, &dst);
}

void draw(const Listed &op) {
    switch (op.kind) {
    case Listed::FILL: {
        SDL_Rect rect = op.rect;
        SDL_FillRect(kdhwnd.surface, &rect, op.colour);
        break;
    }
    case Listed::BLIT:
        blit_now(op.source, kdhwnd.surface, op.rect.x, op.rect.y);
        break;
    case Listed::TEXT:
        SFont_Write(kdhwnd.surface, op.face, op.rect.x, op.rect.y, op.text.c_str());
        break;
    }
}

// The next free entry of the list, reused from earlier frames with its
// text's storage, made an operation of `kind` at `rect`.
Listed &list(Listed::Kind kind, SDL_Rect rect) {
    if (listed == listing.size()) {
        listing.emplace_back();
    }
    Listed &op = listing[listed++];
    op.kind = kind;
    op.source = nullptr;
    op.face = nullptr;
    op.rect = rect;
    op.colour = 0;
    op.text.clear();
    return op;
}

SDL_Rect at(int x, int y) {
    return {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
}

// Whether a drawing on `target` is listed. When it is drawn at once instead,
// what is listed is drawn first, since it must come before; outside a frame,
// what is on show is forgotten, since the display or a picture on it changes.
bool lists(SDL_Surface *target) {
    if (frame_listing && target == kdhwnd.surface) {
        return true;
    }
    if (frame_listing) {
        end_frame_list(); // another surface changes: listed blits may read it
    } else {
        forget_shown_frame(); // the display, or a picture it shows, changes
    }
    return false;
}

// Whether the display still holds a frame after SDL_Flip has sent it. On a
// double-buffered display the flip shows the buffer drawn on and hands back
// the other, which holds the frame before: nothing is known of what it holds,
// so every frame is drawn and sent.
bool keeps_its_pixels(const SDL_Surface *display) {
    return (display->flags & SDL_DOUBLEBUF) == 0;
}

} // namespace

void draw_picture(SDL_Surface *source, SDL_Surface *target, int x, int y) {
    if (unseen && target == kdhwnd.surface) {
        return;
    }
    if (lists(target)) {
        list(Listed::BLIT, at(x, y)).source = source;
    } else {
        blit_now(source, target, x, y);
    }
}

void draw_rect(SDL_Surface *target, SDL_Rect rect, Uint32 colour) {
    if (unseen && target == kdhwnd.surface) {
        return;
    }
    if (lists(target)) {
        list(Listed::FILL, rect).colour = colour;
    } else {
        SDL_FillRect(target, &rect, colour);
    }
}

void draw_text(SFont_Face *face, SDL_Surface *target, int x, int y, const char *text) {
    if (unseen && target == kdhwnd.surface) {
        return;
    }
    if (lists(target)) {
        Listed &op = list(Listed::TEXT, at(x, y));
        op.face = face;
        op.text.assign(text != nullptr ? text : "");
    } else {
        SFont_Write(target, face, x, y, text);
    }
}

void begin_frame_list() {
    listed = 0;
    frame_listing = true;
    SDL_Rect all = {0, 0, static_cast<Uint16>(kdhwnd.surface->w),
                    static_cast<Uint16>(kdhwnd.surface->h)};
    draw_rect(kdhwnd.surface, all, 0);
}

void end_frame_list() {
    if (!frame_listing) {
        return;
    }
    frame_listing = false;
    for (size_t i = 0; i < listed; ++i) {
        draw(listing[i]);
    }
    listed = 0;
    frame_known = false;
}

void draw_for_nobody() {
    unseen = true;
}

void show_frame() {
    if (unseen) {
        frame_listing = false;
        return;
    }
    if (!frame_listing) {
        // Drawn at once: sent, and nothing known of it for the next frame.
        frame_known = false;
        still = 0;
        SDL_Flip(kdhwnd.surface);
        return;
    }
    frame_listing = false;
    bool same = frame_known && listed == on_show.size() &&
                std::equal(on_show.begin(), on_show.end(), listing.begin());
    if (!same) {
        for (size_t i = 0; i < listed; ++i) {
            draw(listing[i]);
        }
        on_show.assign(listing.begin(), listing.begin() + static_cast<std::ptrdiff_t>(listed));
        frame_known = true;
    }
    listed = 0;
    if (same && !SEND_STILL_FRAMES && ++still < STILL_MAX) {
        return;
    }
    still = 0;
    SDL_Flip(kdhwnd.surface);
    if (!keeps_its_pixels(kdhwnd.surface)) {
        forget_shown_frame();
    }
}
