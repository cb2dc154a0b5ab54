// Icon: a falling piece of three blocks on a dark rounded tile with a neon rim.
#include "art.h"

Canvas icon_picture() {
    const int n = 64;
    Canvas c(n, n);
    Distance tile = shape::box(2, 2, 61, 61, 12);
    // The tile, lit from the top like the game's sky.
    Mask body = fill(n, n, tile);
    for (int y = 0; y < n; ++y) {
        Rgb row = mix(palette::night, palette::dusk, y / 63.0f);
        for (int x = 0; x < n; ++x) {
            float a = body.at(x, y);
            c.at(x, y) = {row.r * a, row.g * a, row.b * a, a};
        }
    }
    Mask rim = stroke(n, n, shape::box(5, 5, 58, 58, 9), 2.0f);
    c.light(blur(rim, 1.5f), palette::cyan, 0.7f);
    c.over(rim, mix(palette::cyan, palette::white, 0.3f));
    // Three blocks, a piece as the game shows it, twice the game's scale.
    paint_block(c, 1, 16, 10, 32, 14);
    paint_block(c, 6, 16, 25, 32, 14);
    paint_block(c, 3, 16, 40, 32, 14);
    // Nothing may stray outside the tile.
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            float a = body.at(x, y);
            auto &p = c.at(x, y);
            for (auto &v : p) {
                v *= a > 0 ? 1.0f : 0.0f;
            }
        }
    }
    return c;
}
