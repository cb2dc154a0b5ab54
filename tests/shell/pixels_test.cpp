// Raw pixel access and rectangle fills on real SDL surfaces.
#include "shell/kd.h"
#include "tests/support/seams.h"
#include "tests/support/surfaces.h"

#include <gtest/gtest.h>

namespace {

// Tests getpixel and setpixel at one to four bytes per pixel, their locking and their answer to
// bad input, then paint.fillrect against a patterned screen. The fixture resets the seams around
// each test because the lock counters and fail_lock are globals that would carry over. The fill
// test does without the fixture and clears the shared kdhwnd surface when done.
class Pixels : public testing::Test {
protected:
    void SetUp() override { seams::reset(); }
    void TearDown() override { seams::reset(); }
};

// A value of each depth that uses every bit the format stores.
struct CopyCase {
    int bytes;
    Uint32 value;
};

TEST_F(Pixels, CopyBetweenSurfacesOfTheSameFormatIsExact) {
    const CopyCase cases[] = {{1, 0xA5}, {2, 0xBEEF}, {3, 0x123456}, {4, 0x80FF7F01}};
    for (const CopyCase &c : cases) {
        SurfacePtr from = make_surface(7, 5, c.bytes);
        SurfacePtr to = make_surface(7, 5, c.bytes);
        ASSERT_TRUE(from && to);
        setpixel(from.get(), 6, 4, c.value);
        setpixel(to.get(), 6, 4, getpixel(from.get(), 6, 4));
        EXPECT_EQ(getpixel(to.get(), 6, 4), c.value) << c.bytes << " bytes per pixel";
        // Covers pitch times height, row padding included, so both surfaces must start out with
        // equal bytes.
        EXPECT_EQ(0, memcmp(from->pixels, to->pixels, from->pitch * from->h))
            << c.bytes << " bytes per pixel";
        EXPECT_EQ(getpixel(to.get(), 5, 4), 0u) << "neighbour untouched, " << c.bytes;
    }
}

TEST_F(Pixels, FourBytePixelsAreReadAsTheRawWordAlphaIncluded) {
    SurfacePtr s = make_surface(2, 2, 4);
    Uint32 word = 0x7F102030;
    // One pitch down and 4 bytes in is pixel (1, 1); writing it without setpixel puts getpixel
    // alone under test.
    memcpy(static_cast<Uint8 *>(s->pixels) + s->pitch + 4, &word, 4);
    EXPECT_EQ(getpixel(s.get(), 1, 1), 0x7F102030u);
}

TEST_F(Pixels, ThreeBytePixelsAreComposedThroughTheFormat) {
    SurfacePtr s = make_surface(3, 1, 3);
    setpixel(s.get(), 2, 0, SDL_MapRGB(s->format, 10, 200, 30));
    Uint8 r, g, b;
    SDL_GetRGB(getpixel(s.get(), 2, 0), s->format, &r, &g, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 200);
    EXPECT_EQ(b, 30);
}

TEST_F(Pixels, SoftwareSurfacesAreNeverLocked) {
    SurfacePtr s = make_surface(4, 4, 4);
    setpixel(s.get(), 1, 1, 5);
    getpixel(s.get(), 1, 1);
    EXPECT_EQ(seams::locks, 0);
    EXPECT_EQ(seams::unlocks, 0);
}

TEST_F(Pixels, SurfacesThatMustBeLockedAreLockedAroundEachWrite) {
    SurfacePtr s = make_surface(4, 4, 4);
    // SDL_MUSTLOCK tests this flag, so setting it makes an ordinary memory surface count as one
    // that needs locking.
    s->flags |= SDL_HWSURFACE;
    setpixel(s.get(), 1, 1, 5);
    setpixel(s.get(), 2, 1, 6);
    EXPECT_EQ(seams::locks, 2);
    EXPECT_EQ(seams::unlocks, 2);

    // A lock that fails skips the pixel and is not undone.
    seams::fail_lock = true;
    setpixel(s.get(), 3, 1, 7);
    EXPECT_EQ(seams::locks, 3);
    EXPECT_EQ(seams::unlocks, 2);
    // Cleared before the reads because fail_lock is still on.
    s->flags &= ~SDL_HWSURFACE;
    EXPECT_EQ(getpixel(s.get(), 2, 1), 6u);
    EXPECT_EQ(getpixel(s.get(), 3, 1), 0u);
}

TEST_F(Pixels, UnknownPixelSizesAreReportedAndNotWritten) {
    SurfacePtr s = make_surface(2, 2, 4);
    s->format->BytesPerPixel = 5;
    testing::internal::CaptureStderr();
    setpixel(s.get(), 0, 0, 0x01020304);
    std::string err = testing::internal::GetCapturedStderr();
    Uint32 read = getpixel(s.get(), 0, 0);
    // Restored so that the last getpixel reads the real four bytes; its 0 shows that setpixel
    // wrote nothing.
    s->format->BytesPerPixel = 4;
    EXPECT_EQ(err, "Error: Unknown bitdepth!\n");
    EXPECT_EQ(read, 0xFFFFFFFFu);
    EXPECT_EQ(getpixel(s.get(), 0, 0), 0u);
}

using PixelsDeathTest = Pixels;

// Valid columns are 0 to 3, so -1 and 4 are the nearest bad ones. EXPECT_DEATH runs each call in a
// child process and matches its error output against the pattern.
TEST_F(PixelsDeathTest, ReadingOutsideTheWidthStopsTheProgram) {
    SurfacePtr s = make_surface(4, 4, 4);
    EXPECT_DEATH(getpixel(s.get(), -1, 0), "kd\\.h.*X>=0");
    EXPECT_DEATH(getpixel(s.get(), 4, 0), "kd\\.h.*X<Surface->w");
}

TEST(Paint, PanelFillLeavesEverythingOutsideItUntouched) {
    SDL_Surface *screen = kdhwnd.surface;
    for (int y = 0; y < screen->h; ++y) {
        for (int x = 0; x < screen->w; ++x) {
            setpixel(screen, x, y, 0x00FFFFFF - (x * 7 + y * 13));
        }
    }
    paint.hwnd = &kdhwnd;
    paint.fillrect(35, 82, 586, 370, 0);
    for (int y = 0; y < screen->h; ++y) {
        for (int x = 0; x < screen->w; ++x) {
            // The last column is 35 + 586 - 1 = 620 and the last row 82 + 370 - 1 = 451.
            bool inside = x >= 35 && x <= 620 && y >= 82 && y <= 451;
            Uint32 expected = inside ? 0u : 0x00FFFFFFu - (x * 7 + y * 13);
            ASSERT_EQ(getpixel(screen, x, y), expected) << "at " << x << ", " << y;
        }
    }
    SDL_FillRect(screen, nullptr, 0);
}

} // namespace
