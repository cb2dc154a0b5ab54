// Raster: float masks and canvases, shapes from distance functions, blur and
// light, the small kit every picture of the game is painted with.
#ifndef ZELVO_TOOLS_RASTER_H
#define ZELVO_TOOLS_RASTER_H

#include <array>
#include <functional>
#include <vector>

// A colour with channels 0 to 1.
struct Rgb {
    float r, g, b;
};

// A colour from 0 to 255 channels.
Rgb rgb(int r, int g, int b);

// a at t = 0, b at t = 1.
Rgb mix(Rgb a, Rgb b, float t);

Rgb scale(Rgb c, float k);

// Coverage of every pixel, 0 to 1. Reads outside give 0.
struct Mask {
    int w = 0, h = 0;
    std::vector<float> v;

    Mask() = default;
    Mask(int width, int height) : w(width), h(height), v(size_t(width) * height, 0.0f) {}
    float &at(int x, int y) { return v[size_t(y) * w + x]; }
    float get(int x, int y) const {
        return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0f : v[size_t(y) * w + x];
    }
};

// A signed distance in pixels at a point: negative inside a shape. Pixel
// (x, y) is sampled at its centre (x + 0.5, y + 0.5).
using Distance = std::function<float(float x, float y)>;

// The inside of a shape, anti-aliased over one pixel at its edge.
Mask fill(int w, int h, const Distance &d);

// A line of the given width centred on the edge of a shape.
Mask stroke(int w, int h, const Distance &d, float width);

// Gaussian blur; the soft halo of every neon line.
Mask blur(const Mask &m, float sigma);

// Per-pixel minimum over a disc: the shape shrunk by `radius` pixels.
Mask erode(const Mask &m, int radius);

// Per-pixel maximum: the union of two shapes.
Mask unite(const Mask &a, const Mask &b);

// Shapes as distance functions. Boxes take the first and last covered pixel.
namespace shape {
Distance box(float x0, float y0, float x1, float y1, float radius = 0.0f);
Distance circle(float cx, float cy, float radius);
Distance segment(float ax, float ay, float bx, float by, float width);
Distance polygon(std::vector<std::array<float, 2>> points);
} // namespace shape

// Premultiplied RGBA pixels. Opaque pictures start from fill(); the font
// sheet and the icon start transparent.
struct Canvas {
    int w, h;
    std::vector<std::array<float, 4>> px;

    Canvas(int width, int height);
    std::array<float, 4> &at(int x, int y) { return px[size_t(y) * w + x]; }

    // Every pixel opaque in colour c.
    void fill(Rgb c);
    // Opaque gradient from top to bottom.
    void gradient(Rgb top, Rgb bottom);
    // Paints c through the mask over what is there.
    void over(const Mask &m, Rgb c, float opacity = 1.0f, int dx = 0, int dy = 0);
    // Adds light of colour c through the mask: glows add up like light does.
    void light(const Mask &m, Rgb c, float strength, int dx = 0, int dy = 0);
    // Copies another canvas over this one with its top-left corner at (dx, dy).
    void place(const Canvas &src, int dx, int dy);
    // The brightest channel of a pixel after clamping, 0 to 255.
    int peak(int x, int y) const;
};

// The canvas `times` as wide and as high, every pixel a square block.
Canvas blown_up(const Canvas &src, int times);

// A neon line: a wide soft halo, a tighter glow, the line in its colour and a
// pale hot core. `strength` scales the halo.
void neon(Canvas &c, const Mask &line, Rgb colour, float strength = 1.0f);

// Bytes of the canvas: 8-bit channels, straight (not premultiplied) alpha.
std::vector<std::array<unsigned char, 4>> bytes(const Canvas &c);

// A small deterministic random generator, so every run paints the same stars.
class Dice {
public:
    explicit Dice(unsigned seed) : s_(seed ? seed : 1u) {}
    unsigned next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    // 0 to 1.
    float unit() { return float(next() % 100000u) / 100000.0f; }

private:
    unsigned s_;
};

#endif
