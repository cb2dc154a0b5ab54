// A small real font for tests that draw text through the global `font`.
#ifndef ZELVO_TESTS_TEST_FONT_H
#define ZELVO_TESTS_TEST_FONT_H

#include "shell/kd.h"

// Puts a tiny font (white 2 x 7 glyphs for codes 33 to 127, a 1-column marker
// between each) into the global `font` for the lifetime of the object, drawing
// on kdhwnd, and restores what was there before.
class TestFont {
public:
    TestFont();
    ~TestFont();
    TestFont(const TestFont &) = delete;
    TestFont &operator=(const TestFont &) = delete;

private:
    KdWindow *saved_hwnd_;
    SFont_Face *saved_sfont_;
};

#endif
