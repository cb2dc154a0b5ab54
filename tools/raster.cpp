// Raster: masks, shapes, blur and the painting of light.
#include "raster.h"

#include <algorithm>
#include <cmath>

// Turns geometric shapes into soft-edged coverage masks and paints them onto a floating-point
// canvas. The shape functions return signed distances, negative inside, which fill and stroke
// sample into a Mask; blur, erode and unite derive further masks, and the Canvas methods composite
// them. Canvas colours are premultiplied by alpha and may exceed 1 after light(), so they are
// clamped only on the way out, in peak() and bytes().
Rgb rgb(int r, int g, int b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f};
}

Rgb mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, float k) {
    return {c.r * k, c.g * k, c.b * k};
}

static float clamp01(float v) {
    return std::min(1.0f, std::max(0.0f, v));
}

// Samples at pixel centres and makes a ramp one pixel wide across the outline: distance 0 gives
// 0.5, -0.5 or less gives 1, and 0.5 or more gives 0.
Mask fill(int w, int h, const Distance &d) {
    Mask m(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            m.at(x, y) = clamp01(0.5f - d(x + 0.5f, y + 0.5f));
        }
    }
    return m;
}

// The band is centred on the outline, half its width to each side, since the absolute distance is
// zero on the edge and grows both ways.
Mask stroke(int w, int h, const Distance &d, float width) {
    return fill(w, h, [&](float x, float y) { return std::fabs(d(x, y)) - width / 2; });
}

// Gaussian blur in two passes, rows then columns, which gives the same result as a square kernel
// at far less cost. The kernel reaches three sigmas: 0.9 gives r = 3, so 7 weights. Sigma must be
// above 0, as it is a divisor.
Mask blur(const Mask &m, float sigma) {
    int r = int(std::ceil(sigma * 3));
    std::vector<float> k(size_t(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i) {
        k[size_t(i + r)] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += k[size_t(i + r)];
    }
    // Weights that sum to 1 keep a uniform area at its own value.
    for (float &v : k) {
        v /= sum;
    }
    Mask across(m.w, m.h), out(m.w, m.h);
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i) {
                s += m.get(x + i, y) * k[size_t(i + r)];
            }
            across.at(x, y) = s;
        }
    }
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i) {
                s += across.get(x, y + i) * k[size_t(i + r)];
            }
            out.at(x, y) = s;
        }
    }
    return out;
}

// Takes the minimum over a disc, so coverage shrinks inward from its edges. Radius 1 reads the
// pixel and its four direct neighbours; diagonals fail the test because 1 + 1 > 1.
Mask erode(const Mask &m, int radius) {
    Mask out(m.w, m.h);
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            float v = 1.0f;
            for (int j = -radius; j <= radius && v > 0; ++j) {
                for (int i = -radius; i <= radius; ++i) {
                    if (i * i + j * j <= radius * radius) {
                        v = std::min(v, m.get(x + i, y + j));
                    }
                }
            }
            out.at(x, y) = v;
        }
    }
    return out;
}

// Both masks must have the same dimensions, because values are paired by flat index.
Mask unite(const Mask &a, const Mask &b) {
    Mask m = a;
    for (size_t i = 0; i < m.v.size(); ++i) {
        m.v[i] = std::max(m.v[i], b.v[i]);
    }
    return m;
}

namespace shape {

// Corners are inclusive pixel indices, hence the + 1: x0 = 2 and x1 = 61 cover 2.0 to 62.0, with
// centre 32 and half-width 30.
Distance box(float x0, float y0, float x1, float y1, float radius) {
    // Edges of the covered pixels, then a rounded box around the centre.
    float cx = (x0 + x1 + 1) / 2, cy = (y0 + y1 + 1) / 2;
    float hx = (x1 + 1 - x0) / 2, hy = (y1 + 1 - y0) / 2;
    return [=](float x, float y) {
        float qx = std::fabs(x - cx) - hx + radius;
        float qy = std::fabs(y - cy) - hy + radius;
        float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        // Past a corner both q values are positive and hypot rounds it; deeper inside, the outside
        // term is 0 and the larger q gives the negative distance.
        return outside + std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

Distance circle(float cx, float cy, float radius) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

// The width is the full thickness. Clamping t to the ends gives round caps, and the two ends must
// differ because the squared length is a divisor.
Distance segment(float ax, float ay, float bx, float by, float width) {
    return [=](float x, float y) {
        float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
        float t = clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
        return std::hypot(px - dx * t, py - dy * t) - width / 2;
    };
}

Distance polygon(std::vector<std::array<float, 2>> p) {
    return [p](float x, float y) {
        // Distance to the nearest edge, signed by the even-odd rule.
        float d = 1e9f;
        bool inside = false;
        // j trails i and starts at the last point, which closes the outline. Neighbouring points
        // must differ, or the edge length below is zero.
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            float ex = p[j][0] - p[i][0], ey = p[j][1] - p[i][1];
            float wx = x - p[i][0], wy = y - p[i][1];
            float t = clamp01((wx * ex + wy * ey) / (ex * ex + ey * ey));
            d = std::min(d, std::hypot(wx - ex * t, wy - ey * t));
            // Counts edges crossed to the right of the point. The strict comparison on both ends
            // counts a shared vertex consistently and skips horizontal edges, so the division
            // never sees a zero height.
            if ((p[i][1] > y) != (p[j][1] > y) &&
                x < (p[j][0] - p[i][0]) * (y - p[i][1]) / (p[j][1] - p[i][1]) + p[i][0]) {
                inside = !inside;
            }
        }
        return inside ? -d : d;
    };
}

} // namespace shape

Canvas::Canvas(int width, int height)
    : w(width), h(height), px(size_t(width) * height, {0, 0, 0, 0}) {}

void Canvas::fill(Rgb c) {
    for (auto &p : px) {
        p = {c.r, c.g, c.b, 1};
    }
}

void Canvas::gradient(Rgb top, Rgb bottom) {
    for (int y = 0; y < h; ++y) {
        // Dividing by h - 1 makes the last row exactly the bottom colour; a single row takes the
        // top colour.
        Rgb c = mix(top, bottom, h > 1 ? float(y) / (h - 1) : 0.0f);
        for (int x = 0; x < w; ++x) {
            at(x, y) = {c.r, c.g, c.b, 1};
        }
    }
}

// The mask may differ in size from the canvas: it is shifted by dx, dy and clipped. An opaque
// pixel stays opaque, since a + 1 * (1 - a) = 1.
void Canvas::over(const Mask &m, Rgb c, float opacity, int dx, int dy) {
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            int tx = x + dx, ty = y + dy;
            float a = clamp01(m.v[size_t(y) * m.w + x] * opacity);
            if (a <= 0 || tx < 0 || ty < 0 || tx >= w || ty >= h) {
                continue;
            }
            auto &p = at(tx, ty);
            p = {c.r * a + p[0] * (1 - a), c.g * a + p[1] * (1 - a), c.b * a + p[2] * (1 - a),
                 a + p[3] * (1 - a)};
        }
    }
}

// Adds colour instead of replacing it, so overlapping glows brighten. Here a is not clamped, which
// lets strong light push channels above 1.
void Canvas::light(const Mask &m, Rgb c, float strength, int dx, int dy) {
    for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
            int tx = x + dx, ty = y + dy;
            float a = m.v[size_t(y) * m.w + x] * strength;
            if (a <= 0 || tx < 0 || ty < 0 || tx >= w || ty >= h) {
                continue;
            }
            auto &p = at(tx, ty);
            // On a transparent canvas the light also brings its own coverage.
            float cover = std::min(1.0f, a);
            p = {p[0] + c.r * a, p[1] + c.g * a, p[2] + c.b * a, p[3] + cover * (1 - p[3])};
        }
    }
}

void Canvas::place(const Canvas &src, int dx, int dy) {
    for (int y = 0; y < src.h; ++y) {
        for (int x = 0; x < src.w; ++x) {
            int tx = x + dx, ty = y + dy;
            if (tx < 0 || ty < 0 || tx >= w || ty >= h) {
                continue;
            }
            const auto &s = src.px[size_t(y) * src.w + x];
            auto &p = at(tx, ty);
            for (int i = 0; i < 4; ++i) {
                // The source is already premultiplied, so it is added without another
                // multiplication by its alpha.
                p[size_t(i)] = s[size_t(i)] + p[size_t(i)] * (1 - s[3]);
            }
        }
    }
}

// Brightest channel as 0 to 255, taken from the premultiplied values. The caller must keep x and y
// inside the canvas.
int Canvas::peak(int x, int y) const {
    const auto &p = px[size_t(y) * w + x];
    float m = std::max(p[0], std::max(p[1], p[2]));
    return int(std::lround(clamp01(m) * 255));
}

// The order matters: the wide and narrow glows go down first, then the solid line covers them, and
// a mostly white pass on top gives it a hot core.
void neon(Canvas &c, const Mask &line, Rgb colour, float strength) {
    c.light(blur(line, 6.0f), colour, 0.55f * strength);
    c.light(blur(line, 2.0f), colour, 0.8f * strength);
    c.over(line, colour);
    c.over(line, mix(colour, rgb(255, 255, 255), 0.55f), 0.7f);
}

std::vector<std::array<unsigned char, 4>> bytes(const Canvas &c) {
    std::vector<std::array<unsigned char, 4>> out(c.px.size());
    for (size_t i = 0; i < c.px.size(); ++i) {
        const auto &p = c.px[i];
        float a = clamp01(p[3]);
        // A pixel whose alpha rounds to 0 is written as the one transparent
        // value 0, 0, 0, 0, never as a coloured invisible pixel.
        if (std::lround(a * 255) == 0) {
            out[i] = {0, 0, 0, 0};
            continue;
        }
        auto channel = [&](float v) {
            // Undoes the premultiplication, as the output holds straight alpha: 0.25 at alpha 0.5
            // becomes 0.5, stored as 128.
            float straight = a > 0 ? v / a : 0.0f;
            return (unsigned char)std::lround(clamp01(straight) * 255);
        };
        out[i] = {channel(p[0]), channel(p[1]), channel(p[2]), (unsigned char)std::lround(a * 255)};
    }
    return out;
}

// Integer division maps each times x times block to one source pixel, so edges stay hard: at times
// 3, columns 0 to 2 read source column 0. Times must be at least 1 to give a picture.
Canvas blown_up(const Canvas &src, int times) {
    Canvas big(src.w * times, src.h * times);
    for (int y = 0; y < big.h; ++y) {
        for (int x = 0; x < big.w; ++x) {
            big.at(x, y) = src.px[size_t(y / times) * src.w + x / times];
        }
    }
    return big;
}
