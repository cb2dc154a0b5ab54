// zelvo_art: paints every picture the game loads, and its desktop icon.
//
//   zelvo_art OUTPUT_DIR [ICON]
//
// Writes the fifteen BMP pictures and SmallNeon.png into OUTPUT_DIR and the
// icon to ICON, by default packaging/zelvo.png beside OUTPUT_DIR, and the
// page's app icons (the same icon at 192 and 512 pixels, each of its pixels
// a square block, as home screens ask for) into web/icons/ beside it. The
// same build writes the same bytes on every run.
#include "art.h"
#include "files.h"

#include <cstdio>
#include <filesystem>
#include <string>

#ifndef ZELVO_ART_FONT
#error "ZELVO_ART_FONT must name the DejaVu Sans Bold font file"
#endif

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: zelvo_art OUTPUT_DIR [ICON]\n");
        return 2;
    }
    fs::path out = fs::path(argv[1]);
    fs::path absolute = fs::absolute(out).lexically_normal();
    if (!absolute.has_filename()) {
        absolute = absolute.parent_path(); // "img/" names the folder img
    }
    fs::path icon =
        argc == 3 ? fs::path(argv[2]) : absolute.parent_path() / "packaging" / "zelvo.png";
    std::error_code error;
    fs::create_directories(out, error);
    fs::create_directories(icon.parent_path(), error);

    Typeface face(ZELVO_ART_FONT);
    auto in = [&](const char *name) { return (out / name).string(); };

    write_bmp(in("intro.bmp"), intro_picture(face));
    write_bmp(in("start.bmp"), start_picture(face));
    write_bmp(in("cursor.bmp"), cursor_picture());
    for (int code = 0; code <= 10; ++code) {
        write_bmp(in(block_files[code]), block_picture(code));
    }
    write_bmp(in("gamebg.bmp"), game_background(face));
    write_png(in("SmallNeon.png"), font_sheet(face));
    Canvas small = icon_picture();
    write_png(icon.string(), small);
    fs::path web_icons = icon.parent_path().parent_path() / "web" / "icons";
    fs::create_directories(web_icons, error);
    for (int size : {192, 512}) {
        write_png((web_icons / ("zelvo-" + std::to_string(size) + ".png")).string(),
                  blown_up(small, size / small.w));
    }
    return 0;
}
