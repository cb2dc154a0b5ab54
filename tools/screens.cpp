// Screens: the intro and start-menu pictures, the menu cursor and the game
// background, all on the same night-sky backdrop.
#include "art.h"
#include "game/board.h"
#include "screens/menu_layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

const int W = 640, H = 480;

// An inclusive pixel rectangle.
struct Box {
    int x0, y0, x1, y1;
    bool holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The cursor: its size, and how far below its top the arrow points.
const int cursor_w = 44, cursor_h = 56, cursor_aim = 40;

// The start menu's labels, by item; the game's own table says where the
// cursor stands and which zone each label must stay in.
const char *const menu_labels[ITEM_COUNT] = {"New Game", "Options", "Credits", "Quit"};
const int cursor_x = MENU_ROWS[0].cursorx;
const int label_x = cursor_x + cursor_w + 14;

// The top of the black text panel that covers the start picture on the text
// screens: the title stays above it.
const int text_panel_top = 82;

// Gradient sky with a sprinkle of faint stars, kept out of `calm` places.
Canvas backdrop(unsigned seed, const std::function<bool(int, int)> &calm) {
    Canvas c(W, H);
    c.gradient(palette::night, palette::dusk);
    Dice dice(seed);
    Mask stars(W, H), bright(W, H);
    for (int i = 0; i < 140; ++i) {
        int x = int(dice.next() % W), y = int(dice.next() % H);
        float level = 0.15f + 0.3f * dice.unit();
        if (calm(x, y)) {
            continue;
        }
        stars.at(x, y) = level;
        if (i % 9 == 0) {
            bright.at(x, y) = 1.0f;
        }
    }
    c.light(stars, rgb(170, 170, 255), 0.8f);
    c.light(blur(bright, 1.2f), palette::violet, 1.2f);
    return c;
}

// Keeps only the part of a mask inside a box.
Mask clip(Mask m, const Box &b) {
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            if (!b.holds(x, y)) {
                m.at(x, y) = 0;
            }
        }
    }
    return m;
}

// Solid neon lettering: a halo, a glow and a pale core. Everything it paints
// stays inside `inside`.
void glow_text(Canvas &c, const Mask &ink, Rgb colour, const Box &inside, float halo = 1.0f) {
    c.light(clip(blur(ink, 3.0f), inside), colour, 0.55f * halo);
    c.light(clip(blur(ink, 1.2f), inside), colour, 0.6f * halo);
    c.over(ink, mix(colour, palette::white, 0.55f));
}

// Neon-tube lettering: hollow glass tubes along the letters' edges.
void tube_text(Canvas &c, const Mask &ink, Rgb colour, int tube) {
    Mask edge = ink;
    Mask inner = erode(ink, tube);
    for (size_t i = 0; i < edge.v.size(); ++i) {
        edge.v[i] = std::max(0.0f, edge.v[i] - inner.v[i]);
    }
    c.over(ink, scale(colour, 0.16f));
    neon(c, edge, colour);
}

// Baseline that puts the middle of the capitals at y.
int baseline_for_middle(Typeface &face, int size, int y) {
    Typeface::Extent cap = face.extent("H", size);
    return y - (cap.y0 + cap.y1) / 2;
}

// Pen x that centres a line on x.
int pen_for_centre(Typeface &face, const std::string &text, int size, int tracking, int x) {
    Typeface::Extent e = face.extent(text, size, tracking);
    return x - (e.x0 + e.x1 + 1) / 2;
}

// The title "ZELVO" centred on x with the capitals' middle at y.
void title(Canvas &c, Typeface &face, int size, int x, int y, int tracking, int tube) {
    int base = baseline_for_middle(face, size, y);
    int pen = pen_for_centre(face, "ZELVO", size, tracking, x);
    tube_text(c, face.line(W, H, "ZELVO", size, pen, base, tracking), palette::pink, tube);
}

// The perspective floor of the intro: a glowing horizon and a grid that runs
// toward the viewer.
void floor_grid(Canvas &c, int horizon, float strength = 1.0f) {
    Mask lines(W, H);
    for (int k = 1; k < 12; ++k) {
        float y = horizon + 4.0f * k * k * 0.55f;
        if (y >= H) {
            break;
        }
        lines = unite(lines, stroke(
                                 W, H, [y](float, float py) { return py - y; }, 1.0f));
    }
    for (int k = -12; k <= 12; ++k) {
        float bottom = 320 + k * 70.0f;
        auto line = shape::segment(320 + k * 6.0f, float(horizon), bottom, float(H + 40), 1.0f);
        lines = unite(lines, fill(W, H, line));
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // The grid fades toward the horizon.
            float t = y < horizon ? 0.0f : std::min(1.0f, (y - horizon) / 90.0f);
            lines.at(x, y) *= 0.25f + 0.75f * t;
        }
    }
    c.light(blur(lines, 2.5f), palette::violet, 0.35f * strength);
    c.over(lines, palette::violet, 0.55f * strength);
    Mask sky_line = stroke(
        W, H, [horizon](float, float py) { return py - horizon; }, 1.5f);
    neon(c, sky_line, palette::pink, 0.8f * strength);
}

// A falling piece of three blocks, top-left at (x, y).
void piece(Canvas &c, int x, int y, int a, int b, int d) {
    paint_block(c, a, x, y, 32, 16);
    paint_block(c, b, x, y + 16, 32, 16);
    paint_block(c, d, x, y + 32, 32, 16);
}

} // namespace

Canvas intro_picture(Typeface &face) {
    // The prompt of the intro is written at the top left: keep it calm there.
    Box prompt = {0, 0, 300, 40};
    Canvas c = backdrop(7, [&](int x, int y) { return prompt.holds(x, y) || y > 320; });
    floor_grid(c, 330);
    title(c, face, 132, 320, 190, 10, 5);
    const std::string tag = "a falling-block colour puzzle";
    Mask ink = face.line(W, H, tag, 22, pen_for_centre(face, tag, 22, 1, 320), 282, 1);
    glow_text(c, ink, palette::cyan, {0, 0, W - 1, H - 1});
    piece(c, 64, 62, 1, 6, 3);
    piece(c, 150, 78, 9, 4, 2);
    piece(c, 462, 70, 8, 1, 5);
    piece(c, 548, 48, 3, 7, 6);
    return c;
}

Canvas start_picture(Typeface &face) {
    Box menu_column = {240, 150, W - 1, 450};
    Canvas c = backdrop(11, [&](int x, int y) { return menu_column.holds(x, y); });
    title(c, face, 58, 320, 52, 6, 3);
    int title_bottom = baseline_for_middle(face, 58, 52) + face.extent("ZELVO", 58, 6).y1;
    if (title_bottom >= text_panel_top - 4) {
        fprintf(stderr, "zelvo_art: the title reaches into the text panel\n");
        exit(1);
    }
    // The bottom edge, below the text panel, visible on every menu screen.
    neon(c, fill(W, H, shape::segment(40, 464, 600, 464, 1.5f)), palette::violet, 0.7f);

    // A small board on the left with a game in progress.
    const int bx = 72, by = 148;
    Mask frame = stroke(
        W, H, shape::box(bx - 4.0f, by - 4.0f, bx + 4 * 32 + 3.0f, by + 17 * 16 + 3.0f, 4.0f),
        2.0f);
    neon(c, frame, palette::cyan, 0.8f);
    c.over(fill(W, H, shape::box(float(bx), float(by), bx + 127.0f, by + 271.0f)), palette::well);
    const int stack[6][4] = {
        {0, 0, 0, 3}, {0, 0, 6, 3}, {5, 0, 6, 9}, {5, 2, 1, 9}, {8, 2, 4, 7}, {8, 9, 4, 7},
    };
    for (int r = 0; r < 6; ++r) {
        for (int col = 0; col < 4; ++col) {
            if (stack[r][col] != 0) {
                paint_block(c, stack[r][col], bx + 32 * col, by + 16 * (11 + r), 32, 16);
            }
        }
    }
    piece(c, bx + 32, by + 16 * 3, 1, 8, 6);

    // Menu labels beside the cursor's arrow, each kept inside its zone.
    const int size = 26;
    for (int i = 0; i < ITEM_COUNT; ++i) {
        const MenuRow &row = MENU_ROWS[i];
        const char *label = menu_labels[i];
        int base = baseline_for_middle(face, size, row.cursory + cursor_aim);
        Typeface::Extent e = face.extent(label, size);
        Box ink = {label_x + e.x0, base + e.y0, label_x + e.x1, base + e.y1};
        const Box z = {row.left, row.top, row.right, row.bottom};
        if (ink.x0 < z.x0 + 3 || ink.y0 < z.y0 + 3 || ink.x1 > z.x1 - 3 || ink.y1 > z.y1 - 3 ||
            ink.x0 < cursor_x + cursor_w) {
            fprintf(stderr, "zelvo_art: the label %s does not fit its zone\n", label);
            exit(1);
        }
        glow_text(c, face.line(W, H, label, size, label_x, base), palette::cyan, z);
    }
    return c;
}

Canvas cursor_picture() {
    // Painted on the menu's dark sky, then every pixel the arrow leaves
    // untouched becomes the exact magenta key, so no pink fringe shows.
    Canvas c(cursor_w, cursor_h);
    // The sky behind it: the menu's gradient at the middle of its four places.
    for (int j = 0; j < cursor_h; ++j) {
        Rgb sky = mix(palette::night, palette::dusk, (275.0f + j) / (H - 1));
        for (int i = 0; i < cursor_w; ++i) {
            c.at(i, j) = {sky.r, sky.g, sky.b, 1};
        }
    }
    float y = cursor_aim + 0.5f;
    auto arrow = shape::polygon({{{8, y - 12}}, {{36, y}}, {{8, y + 12}}, {{15, y}}});
    Mask body = fill(cursor_w, cursor_h, arrow);
    Mask edge = stroke(cursor_w, cursor_h, arrow, 1.6f);
    c.over(body, scale(palette::pink, 0.35f));
    neon(c, edge, palette::pink, 1.2f);
    Mask halo = blur(unite(body, edge), 6.0f);
    for (int j = 0; j < cursor_h; ++j) {
        for (int i = 0; i < cursor_w; ++i) {
            if (halo.at(i, j) < 0.03f && body.at(i, j) == 0 && edge.at(i, j) == 0) {
                c.at(i, j) = {1, 0, 1, 1};
            }
        }
    }
    return c;
}

Canvas game_background(Typeface &face) {
    // The board and the preview as the game draws them, inclusive.
    const Box field = {BOARD_X, BOARD_Y, BOARD_X + BOARD_COLS * CELL_W - 1,
                       BOARD_Y + BOARD_ROWS * CELL_H - 1};
    const Box next = {PREVIEW_X, PREVIEW_Y, PREVIEW_X + CELL_W - 1, PREVIEW_Y + 3 * CELL_H - 1};
    const Box pause_line = {10, 10, 380, 46};
    const Box score_band = {188, 50, 446, 86};
    const Box keys = {462, 286, 624, 444};
    Canvas c = backdrop(23, [&](int x, int y) {
        return pause_line.holds(x, y) || score_band.holds(x, y) ||
               Box{field.x0 - 12, field.y0 - 12, field.x1 + 12, field.y1 + 12}.holds(x, y) ||
               Box{next.x0 - 12, next.y0 - 40, next.x1 + 12, next.y1 + 12}.holds(x, y) ||
               keys.holds(x, y);
    });
    const Box everywhere = {0, 0, W - 1, H - 1};
    // The intro's floor, dimmed, under everything else.
    floor_grid(c, 404, 0.45f);

    // The score line's band: a dim plate under "Score" and "Tabs".
    Distance band = shape::box(190, 53, 444, 83, 6);
    c.over(fill(W, H, band), palette::well, 0.85f);
    c.over(stroke(W, H, band, 1.0f), palette::violet, 0.45f);

    // The board: a neon frame, a dark well, a faint line between cells.
    Mask frame =
        stroke(W, H, shape::box(field.x0 - 5, field.y0 - 5, field.x1 + 5, field.y1 + 5, 5), 2.0f);
    neon(c, frame, palette::cyan);
    c.over(fill(W, H,
                shape::box(field.x0 - 2.0f, field.y0 - 2.0f, field.x1 + 2.0f, field.y1 + 2.0f, 2)),
           palette::well);
    Mask grid(W, H);
    for (int y = field.y0; y <= field.y1; ++y) {
        for (int x = field.x0; x <= field.x1; ++x) {
            bool edge_x = (x - field.x0) % CELL_W == CELL_W - 1 && x < field.x1;
            bool edge_y = (y - field.y0) % CELL_H == CELL_H - 1 && y < field.y1;
            grid.at(x, y) = (edge_x || edge_y) ? 1.0f : 0.0f;
        }
    }
    c.over(grid, rgb(22, 22, 52));

    // The preview of the next piece.
    Mask next_frame =
        stroke(W, H, shape::box(next.x0 - 5, next.y0 - 5, next.x1 + 5, next.y1 + 5, 4), 2.0f);
    neon(c, next_frame, palette::pink, 0.9f);
    c.over(fill(W, H, shape::box(next.x0 - 3, next.y0 - 3, next.x1 + 3, next.y1 + 3, 2)),
           palette::well);
    int pen = pen_for_centre(face, "NEXT", 15, 2, (next.x0 + next.x1 + 1) / 2);
    glow_text(c, face.line(W, H, "NEXT", 15, pen, next.y0 - 16, 2), palette::pink, everywhere,
              0.8f);

    // The name of the game, top right, away from the pause line.
    title(c, face, 34, 548, 32, 3, 2);

    // The keys, in a quiet box on the right.
    Distance key_box =
        shape::box(float(keys.x0), float(keys.y0), float(keys.x1), float(keys.y1), 6);
    c.over(fill(W, H, key_box), palette::well, 0.88f);
    c.over(stroke(W, H, key_box, 1.0f), palette::violet, 0.5f);
    glow_text(c, face.line(W, H, "KEYS", 14, keys.x0 + 12, keys.y0 + 24, 2), palette::cyan,
              everywhere, 0.7f);
    const char *const rows[5][2] = {
        {"\u2190 \u2192", "move"}, {"\u2193", "down"}, {"A  S", "rotate"}, {"P", "pause"},
        {"Esc", "menu"},
    };
    for (int i = 0; i < 5; ++i) {
        int base = keys.y0 + 52 + 22 * i;
        c.over(face.line(W, H, rows[i][0], 13, keys.x0 + 14, base), rgb(170, 235, 255));
        c.over(face.line(W, H, rows[i][1], 13, keys.x0 + 74, base), rgb(150, 140, 210));
    }
    return c;
}
