// The image object and asset paths.
#include "shell/kd.h"
#include "shell/assets.h"
#include "tests/support/surfaces.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

// Checks how asset paths are built from the working directory and how an image loads, draws and
// releases its surface. A path test that changes directory calls getPath there and goes back
// before it compares. Tests that draw first fill the shared kdhwnd surface with a known colour,
// probe single pixels afterwards and clear it at the end, since later tests use the same surface.
std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// Writes a small 32-bit BMP under img/ in the working directory.
void save_bmp(const char *file, int w, int h, Uint32 colour) {
    // The result is ignored because img may already exist from an earlier call; a folder that is
    // really missing makes SDL_SaveBMP fail below.
    mkdir("img", 0755);
    SurfacePtr s = make_rgb32(w, h);
    SDL_FillRect(s.get(), nullptr, colour);
    ASSERT_EQ(SDL_SaveBMP(s.get(), file), 0);
}

TEST(GetPath, JoinsTheWorkingDirectoryAndTheRelativePath) {
    EXPECT_EQ(std::string(getPath("img/intro.bmp")), cwd() + "/img/intro.bmp");
    EXPECT_EQ(getPath("x"), stemp);
}

TEST(GetPath, FromTheRootDirectoryThePathStartsWithTwoSlashes) {
    std::string here = cwd();
    ASSERT_EQ(chdir("/"), 0);
    std::string path = getPath("img/start.bmp");
    // The working directory belongs to the whole process, so it is put back before the comparison.
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(path, "//img/start.bmp");
}

TEST(GetPath, AWorkingDirectoryTooLongForTheBufferLeavesThePathRelative) {
    std::string here = cwd();
    std::string name(100, 'd');
    int depth = 0;
    // Each level adds 101 characters, a slash and 100 letters: from a 20-character start the sizes
    // run 121, 222, 323, and the loop ends after three levels.
    while (cwd().size() <= 300) {
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
        ASSERT_EQ(chdir(name.c_str()), 0);
        ++depth;
    }
    std::string path = getPath("img/SmallNeon.png");
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(path, "img/SmallNeon.png");
}

TEST(KdImage, LoadsABitmapInItsOwnFormatAndDrawsItWhole) {
    save_bmp("img/red.bmp", 5, 3, 0xFF0000);
    KdImage image;
    image.hwnd = &kdhwnd;
    testing::internal::CaptureStderr();
    image.loadbmp("img/red.bmp", "Unable to load bitmap..%s\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(image.surface, nullptr);
    EXPECT_EQ(image.surface->w, 5);
    // SDL saves it as 24-bit; it stays so and is not converted to the display's 32 bits.
    EXPECT_EQ(image.surface->format->BitsPerPixel, 24);

    SDL_FillRect(kdhwnd.surface, nullptr, 0);
    // The image covers x 630 to 634 and y from 478, so the probes at x 629 and 635 and at row 477
    // sit just outside it.
    image.draw(630, 478);
    EXPECT_EQ(getpixel(kdhwnd.surface, 630, 478), 0xFF0000u);
    EXPECT_EQ(getpixel(kdhwnd.surface, 634, 479), 0xFF0000u);
    EXPECT_EQ(getpixel(kdhwnd.surface, 629, 478), 0u);
    EXPECT_EQ(getpixel(kdhwnd.surface, 635, 479), 0u);
    EXPECT_EQ(getpixel(kdhwnd.surface, 630, 477), 0u);
    SDL_FillRect(kdhwnd.surface, nullptr, 0);
}

TEST(KdImage, MissingBitmapsAreReportedWithTheirFullPathInEitherWording) {
    std::string root = cwd();
    KdImage a, b;
    testing::internal::CaptureStderr();
    a.loadbmp("img/nothing.bmp", "Unable to load bitmap..%s\n");
    // This wording has no line feed, so the next message follows on the same line in the expected
    // text.
    b.loadbmp("img/cursor-missing.bmp", "Unable to load bitmap ..%s");
    a.loadbmp("img/again.bmp", "Unable to load bitmap..%s\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to load bitmap.." + root + "/img/nothing.bmp\n" + "Unable to load bitmap .." +
                  root + "/img/cursor-missing.bmp" + "Unable to load bitmap.." + root +
                  "/img/again.bmp\n");
    EXPECT_EQ(a.surface, nullptr);
    EXPECT_EQ(b.surface, nullptr);
}

TEST(KdImage, EmptyImagesDrawNothingAndReleasingTwiceIsHarmless) {
    KdImage empty;
    empty.hwnd = &kdhwnd;
    // A background that is neither black nor the image's blue shows up any stray drawing.
    SDL_FillRect(kdhwnd.surface, nullptr, 0x123456);
    empty.draw(0, 0);
    empty.blit(kdhwnd.surface, 10, 10);
    EXPECT_EQ(getpixel(kdhwnd.surface, 0, 0), 0x123456u);
    EXPECT_EQ(getpixel(kdhwnd.surface, 10, 10), 0x123456u);
    empty.release();
    EXPECT_EQ(empty.surface, nullptr);

    save_bmp("img/blue.bmp", 2, 2, 0xFF);
    KdImage image;
    image.loadbmp("img/blue.bmp", "Unable to load bitmap..%s\n");
    ASSERT_NE(image.surface, nullptr);
    // An image without a window draws nothing; blit takes the target directly.
    image.draw(0, 0);
    EXPECT_EQ(getpixel(kdhwnd.surface, 0, 0), 0x123456u);
    image.blit(kdhwnd.surface, 0, 0);
    EXPECT_EQ(getpixel(kdhwnd.surface, 1, 1), 0xFFu);
    image.release();
    EXPECT_EQ(image.surface, nullptr);
    image.release();
    EXPECT_EQ(image.surface, nullptr);
    SDL_FillRect(kdhwnd.surface, nullptr, 0);
}

} // namespace
