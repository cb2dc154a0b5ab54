// Loading and releasing the artwork: the order and wording of the reports,
// which image ends up holding which file, and what load() connects. load()
// ends the process when the font is missing, so it runs in a child.
#include "tests/screens/screen_fixture.h"
#include "font/SFont.h"
#include "scores/scores.h"
#include "screens/intro.h"
#include "screens/screens.h"
#include "shell/assets.h"
#include "tests/support/seams.h"

#include <sys/stat.h>

#include <cinttypes>
#include <string>

namespace {

// The pictures in the order load() reads them.
const char *const files[] = {
    "intro.bmp",       "start.bmp",        "start.bmp",        "cursor.bmp",
    "block_black.bmp", "block_yellow.bmp", "block_orange.bmp", "block_ltblue.bmp",
    "block_dblue.bmp", "block_purple.bmp", "block_pink.bmp",   "block_gray.bmp",
    "block_red.bmp",   "block_green.bmp",  "block_clear.bmp",  "gamebg.bmp",
};

// Width of the picture the test writes for each file, so its owner can be told, pixels.
int width_of(const std::string &file) {
    for (int i = 0; i < 16; ++i) {
        if (file == files[i]) {
            return 20 + i;
        }
    }
    return 0;
}

// An img folder holding every picture, each of its own width; the cursor
// is white with a magenta corner.
void write_pictures(const std::string &dir) {
    std::string img = dir + "/img";
    mkdir(img.c_str(), 0755);
    for (const char *file : files) {
        SDL_Surface *s = solid(width_of(file), 3, 255, 255, 255);
        setpixel(s, 0, 0, SDL_MapRGB(s->format, 255, 0, 255));
        SDL_SaveBMP(s, (img + "/" + file).c_str());
        SDL_FreeSurface(s);
    }
}

// Width of an image's picture, or 0 when it holds none.
int width(const KdImage &image) {
    return image.surface == nullptr ? 0 : image.surface->w;
}

// Prints one line per owner in loading order: width and window, then the rest
// of what load() sets before the font.
void report_owners() {
    const KdImage *owners[] = {&intro.introimg, &intro.targetimg, &pstart.menubg, &pstart.cursor};
    for (const KdImage *image : owners) {
        printf("%d %s\n", width(*image), image->hwnd == nullptr ? "-" : "window");
    }
    for (const KdImage &image : game.images) {
        printf("%d %s\n", width(image), image.hwnd == &kdhwnd ? "window" : "-");
    }
    printf("%d %s\n", width(game.background), game.background.hwnd == &kdhwnd ? "window" : "-");
    SDL_Surface *cursor = pstart.cursor.surface;
    printf("cursor key=%d magenta=%d\n", (cursor->flags & SDL_SRCCOLORKEY) != 0,
           cursor->format->colorkey == SDL_MapRGB(cursor->format, 255, 0, 255));
    printf("start pictures shared=%d\n", intro.targetimg.surface == pstart.menubg.surface);
    printf("lasttime=%ld menuindex=%d font window=%d\n", static_cast<long>(intro.lasttime),
           pstart.menuindex, font.hwnd == &kdhwnd);
}

// load() as the program runs it at start-up, with nothing loaded yet: the
// fixture's probe font is released first, so load() replaces nothing.
void start_up(int screen) {
    unload();
    load(screen);
}

std::string expected_owners() {
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += std::to_string(width_of(files[i])) + (i < 4 ? " -\n" : " window\n");
    }
    return out + "cursor key=1 magenta=1\nstart pictures shared=0\n"
                 "lasttime=1234567 menuindex=0 font window=1\n";
}

} // namespace

using AssetsTest = ScreenTest;

// Started from a folder without artwork, the game reports every picture in
// loading order and ends on the font.
TEST_F(AssetsTest, EveryMissingFileIsReportedInOrderThenTheFontEndsTheGame) {
    std::string dir = make_temp_dir("no-art");
    ProcessResult game_run = run_process({ZELVO_BINARY}, dir, {"SDL_VIDEODRIVER=dummy"});
    std::string expected;
    for (const char *file : files) {
        std::string path = dir + "/img/" + file;
        expected += std::string(file) == "cursor.bmp" ? "Unable to load bitmap .." + path
                                                      : "Unable to load bitmap.." + path + "\n";
    }
    expected += "An error occured while loading the font.";
    EXPECT_EQ(game_run.err, expected);
    EXPECT_EQ(game_run.status, 1);
    // The globals are still torn down on the way out, so the table is written.
    EXPECT_EQ(read_file(dir + "/scores.dat").size(), 2080u);
}

TEST_F(AssetsTest, EachPictureGoesToItsOwnerBeforeTheFont) {
    std::string dir = make_temp_dir("art-no-font");
    write_pictures(dir);
    ProcessResult child = run_forked(dir, [] {
        seams::fake_time = true;
        seams::now = 1234567;
        pstart.menuindex = 2;
        atexit(report_owners);
        start_up(SCREEN_INTRO);
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, "An error occured while loading the font.");
    EXPECT_EQ(child.out, expected_owners());
}

TEST_F(AssetsTest, FontThatIsNoPictureEndsTheGameLikeAMissingOne) {
    std::string dir = make_temp_dir("bad-font");
    write_pictures(dir);
    write_file(dir + "/img/SmallNeon.png", "not a picture at all");
    ProcessResult child = run_forked(dir, [] { start_up(SCREEN_INTRO); });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, "An error occured while loading the font.");
}

TEST_F(AssetsTest, WithEveryFileLoadConnectsTheHandlersAndShowsItsScreen) {
    std::string dir = make_temp_dir("all-art");
    write_pictures(dir);
    // SDL_image knows a picture by its content, so a BMP under the font's name will do.
    SDL_Surface *sheet = make_probe_sheet();
    SDL_SaveBMP(sheet, (dir + "/img/SmallNeon.png").c_str());
    SDL_FreeSurface(sheet);
    ProcessResult child = run_forked(dir, [] {
        kdhwnd.keydown = nullptr;
        kdhwnd.keyup = nullptr;
        kdhwnd.mousemove = nullptr;
        kdhwnd.mousedown = nullptr;
        kdhwnd.onevent = nullptr;
        kdhwnd.screen = SCREEN_BLANK;
        paint.hwnd = nullptr;
        start_up(SCREEN_MENU);
        printf("%d %d %d %d %d screen=%d paint=%d font=%d\n", kdhwnd.keydown == keydown,
               kdhwnd.keyup == keyup, kdhwnd.mousemove == mousemove, kdhwnd.mousedown == mousedown,
               kdhwnd.onevent == onevent, kdhwnd.screen, paint.hwnd == &kdhwnd,
               font.sfont != nullptr);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(child.out, "1 1 1 1 1 screen=2 paint=1 font=1\n");
}

TEST_F(AssetsTest, UnloadEmptiesEveryOwnerAndTheFont) {
    KdImage *owners[] = {&pstart.menubg, &pstart.cursor, &intro.introimg, &intro.targetimg,
                         &game.background};
    for (KdImage *image : owners) {
        image->surface = solid(2, 2, 1, 1, 1);
    }
    for (KdImage &image : game.images) {
        image.surface = solid(2, 2, 1, 1, 1);
    }
    unload();
    for (KdImage *image : owners) {
        EXPECT_EQ(image->surface, nullptr);
    }
    for (KdImage &image : game.images) {
        EXPECT_EQ(image.surface, nullptr);
    }
    EXPECT_EQ(font.sfont, nullptr);
    // Nothing loaded: a second unload has nothing to free.
    unload();
    EXPECT_EQ(font.sfont, nullptr);
}

// unload frees what the frame on show was drawn with, and what load() brings
// next may take the freed addresses: the next frame is drawn and sent even
// when it lists just what the last one did.
TEST_F(AssetsTest, TheFrameAfterUnloadIsDrawnAndSent) {
    kdhwnd.render = [](int) {
        paint.fillrect(320, 240, 1, 1, 0x00FF00);
        show_frame();
    };
    forget_shown_frame();
    kdframe();
    seams::flips = 0;
    kdframe();
    ASSERT_EQ(seams::flips, 0) << "a still frame";
    unload();
    kdframe();
    EXPECT_EQ(seams::flips, 1);
    EXPECT_EQ(getpixel(kdhwnd.surface, 320, 240), 0x00FF00u);
}
