// The snapshot of the game's world.
#include "tests/support/world.h"
#include "font/SFont.h"
#include "game/game.h"
#include "scores/scores.h"
#include "screens/intro.h"

namespace {

using Restores = std::vector<std::function<void()>>;

// A copyable value, put back as it is now.
template <class T> void keep(Restores &restores, T &place) {
    restores.push_back([&place, value = place] { place = value; });
}

// A picture's owner and window; a surface a test left in its place is freed.
void keep_picture(Restores &restores, KdImage &image) {
    restores.push_back([&image, hwnd = image.hwnd, surface = image.surface] {
        if (image.surface != surface) {
            image.release();
        }
        image.surface = surface;
        image.hwnd = hwnd;
    });
}

// The font record; one a test left in its place is freed.
void keep_font(Restores &restores) {
    restores.push_back([hwnd = font.hwnd, sfont = font.sfont] {
        if (font.sfont != sfont && font.sfont != nullptr) {
            SFont_FreeFont(font.sfont);
        }
        font.sfont = sfont;
        font.hwnd = hwnd;
    });
}

} // namespace

WorldSnapshot::WorldSnapshot() {
    keep(restores_, kdhwnd);
    keep(restores_, paint);
    keep_font(restores_);
    keep(restores_, linenum);

    keep(restores_, pstart.menuindex);
    keep(restores_, pstart.optlines);
    keep(restores_, pstart.optwindowed);
    keep(restores_, pstart.optindex);
    keep(restores_, pstart.scores);
    keep_picture(restores_, pstart.menubg);
    keep_picture(restores_, pstart.cursor);
    keep(restores_, pstart.cursorx);
    keep(restores_, pstart.cursory);

    keep_picture(restores_, intro.introimg);
    keep_picture(restores_, intro.targetimg);
    keep(restores_, intro.lasttime);
    keep(restores_, intro.curtime);
    keep(restores_, intro.seconds);
    keep(restores_, intro.clock_started);
    keep(restores_, intro.tick_count);

    keep(restores_, game.paused);
    keep(restores_, game.moved_while_paused);
    keep(restores_, game.wait);
    keep(restores_, game.matrix);
    for (KdImage &image : game.images) {
        keep_picture(restores_, image);
    }
    keep_picture(restores_, game.background);
}

WorldSnapshot::~WorldSnapshot() {
    for (auto restore = restores_.rbegin(); restore != restores_.rend(); ++restore) {
        (*restore)();
    }
}
