// Blocks: nine colours that stay apart for every eye, because each one also
// carries a mark of its own shape.
#include "art.h"

#include <cmath>

const char *const block_files[11] = {
    "block_black.bmp", "block_yellow.bmp", "block_orange.bmp", "block_ltblue.bmp",
    "block_dblue.bmp", "block_purple.bmp", "block_pink.bmp",   "block_gray.bmp",
    "block_red.bmp",   "block_green.bmp",  "block_clear.bmp",
};

namespace {

enum class Mark { dot, triangle, diamond, square, cross, ring, four_dots, plus, bars, none };

struct Look {
    Rgb colour;
    Mark mark;
};

// Colour code -> colour and mark. Red and green, the pair most often
// confused, get the two most different marks (a plus and two bars).
const Look looks[11] = {
    {{0, 0, 0}, Mark::none},               // 0 empty
    {rgb(255, 214, 30), Mark::dot},        // 1 yellow
    {rgb(255, 128, 16), Mark::triangle},   // 2 orange
    {rgb(60, 205, 255), Mark::diamond},    // 3 light blue
    {rgb(40, 75, 255), Mark::square},      // 4 dark blue
    {rgb(165, 60, 250), Mark::cross},      // 5 purple
    {rgb(255, 95, 200), Mark::ring},       // 6 pink
    {rgb(160, 160, 176), Mark::four_dots}, // 7 gray
    {rgb(235, 30, 45), Mark::plus},        // 8 red
    {rgb(40, 215, 80), Mark::bars},        // 9 green
    {rgb(150, 170, 220), Mark::none},      // 10 clear
};

// The mark's shape in a 32 x 16 tile, scaled by s and moved to (x, y).
Distance mark_shape(Mark mark, float x, float y, float s) {
    auto at = [=](float u, float v) { return std::array<float, 2>{x + u * s, y + v * s}; };
    float cx = x + 16 * s, cy = y + 8 * s;
    switch (mark) {
    case Mark::dot:
        return shape::circle(cx, cy, 3.4f * s);
    case Mark::ring: {
        auto c = shape::circle(cx, cy, 3.6f * s);
        return [=](float px, float py) { return std::fabs(c(px, py)) - 0.8f * s; };
    }
    case Mark::triangle:
        return shape::polygon({at(16, 3.2f), at(21.2f, 12.6f), at(10.8f, 12.6f)});
    case Mark::diamond: {
        auto d = shape::polygon({at(16, 2.6f), at(21.6f, 8), at(16, 13.4f), at(10.4f, 8)});
        return [=](float px, float py) { return std::fabs(d(px, py) + 0.75f * s) - 0.75f * s; };
    }
    case Mark::square: {
        auto b = shape::box(x + 11.5f * s, y + 3.5f * s, x + 19.5f * s, y + 11.5f * s);
        return [=](float px, float py) { return std::fabs(b(px, py) + 0.75f * s) - 0.75f * s; };
    }
    case Mark::cross: {
        auto a = shape::segment(x + 12 * s, y + 4 * s, x + 20 * s, y + 12 * s, 1.8f * s);
        auto b = shape::segment(x + 12 * s, y + 12 * s, x + 20 * s, y + 4 * s, 1.8f * s);
        return [=](float px, float py) { return std::min(a(px, py), b(px, py)); };
    }
    case Mark::plus: {
        auto a = shape::segment(cx, y + 3 * s, cx, y + 13 * s, 2.0f * s);
        auto b = shape::segment(x + 11 * s, cy, x + 21 * s, cy, 2.0f * s);
        return [=](float px, float py) { return std::min(a(px, py), b(px, py)); };
    }
    case Mark::four_dots: {
        float r = 1.5f * s;
        auto a = shape::circle(x + 13 * s, y + 5.5f * s, r);
        auto b = shape::circle(x + 19 * s, y + 5.5f * s, r);
        auto c = shape::circle(x + 13 * s, y + 10.5f * s, r);
        auto d = shape::circle(x + 19 * s, y + 10.5f * s, r);
        return [=](float px, float py) {
            return std::min(std::min(a(px, py), b(px, py)), std::min(c(px, py), d(px, py)));
        };
    }
    case Mark::bars: {
        auto a = shape::box(x + 10.5f * s, y + 4.5f * s, x + 20.5f * s, y + 5.5f * s);
        auto b = shape::box(x + 10.5f * s, y + 9.5f * s, x + 20.5f * s, y + 10.5f * s);
        return [=](float px, float py) { return std::min(a(px, py), b(px, py)); };
    }
    case Mark::none:
        break;
    }
    return [](float, float) { return 1e9f; };
}

} // namespace

void paint_block(Canvas &c, int code, int x, int y, int w, int h) {
    const Look &look = looks[code];
    float s = h / 16.0f;
    Mask body = fill(c.w, c.h,
                     shape::box(float(x), float(y), float(x + w - 1), float(y + h - 1), 2.5f * s));
    if (code == 10) {
        // The clear block: an empty pane of glass.
        c.over(body, scale(look.colour, 0.12f));
        Mask rim = stroke(
            c.w, c.h, shape::box(x + 1.0f, y + 1.0f, x + w - 2.0f, y + h - 2.0f, 2.0f * s), 1.0f);
        c.over(rim, look.colour, 0.6f);
        return;
    }
    // Body: the colour, bright at the top and deeper at the bottom.
    for (int j = y; j < y + h; ++j) {
        float t = float(j - y) / float(h - 1);
        Rgb row = mix(scale(look.colour, 0.88f), scale(look.colour, 0.50f), t);
        for (int i = x; i < x + w; ++i) {
            float a = body.get(i, j);
            if (a > 0) {
                auto &p = c.at(i, j);
                p = {row.r * a + p[0] * (1 - a), row.g * a + p[1] * (1 - a),
                     row.b * a + p[2] * (1 - a), a + p[3] * (1 - a)};
            }
        }
    }
    // Rim: the neon edge in a paler tone of the colour.
    Mask rim = stroke(
        c.w, c.h, shape::box(x + 1.0f, y + 1.0f, x + w - 2.0f, y + h - 2.0f, 1.8f * s), 1.0f * s);
    c.over(rim, mix(look.colour, palette::white, 0.35f));
    // Glass: a soft shine across the top.
    Mask shine = fill(
        c.w, c.h, shape::segment(x + 5 * s, y + 2.6f * s, x + w - 5 * s, y + 2.6f * s, 0.9f * s));
    c.over(shine, palette::white, 0.35f);
    // Mark: pale, with a dark rim so it reads on every colour.
    Mask mark = fill(c.w, c.h, mark_shape(look.mark, float(x), float(y), s));
    c.over(blur(mark, 0.7f * s), scale(look.colour, 0.12f), 0.9f);
    c.over(mark, mix(look.colour, palette::white, 0.72f));
}

Canvas block_picture(int code) {
    Canvas c(32, 16);
    c.fill(code == 0 ? rgb(0, 0, 0) : palette::well);
    if (code != 0) {
        paint_block(c, code, 0, 0, 32, 16);
    }
    return c;
}
