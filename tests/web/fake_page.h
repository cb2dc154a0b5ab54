// The page's side of the browser build's SDL layer, stood in for when the
// layer is built natively: a canvas that only remembers what it was given.
#ifndef ZELVO_TESTS_WEB_FAKE_PAGE_H
#define ZELVO_TESTS_WEB_FAKE_PAGE_H

namespace fake_page {

extern int canvas_w; // the size of the last canvas opened
extern int canvas_h;
extern int presented_w; // the size of the last frame painted
extern int presented_h;

} // namespace fake_page

#endif
