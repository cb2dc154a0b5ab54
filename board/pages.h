// The board's HTML pages. Every name on them came from a stranger and is
// escaped; the pages carry no script or style of their own, so the
// Content-Security-Policy can forbid inline ones: their looks come from one
// stylesheet of the board's own address.
#ifndef ZELVO_BOARD_PAGES_H
#define ZELVO_BOARD_PAGES_H

#include "board/storage.h"

#include <string>
#include <vector>

std::string html_escape(const std::string &text);

// "2026-12-15 13:35 UTC" for a time in ms since 1970.
std::string format_date(int64_t ms);

// The best entries, ranked from `first_rank`.
std::string board_html(const std::vector<BoardEntry> &entries, int64_t first_rank, int64_t total);
std::string entry_html(const BoardEntry &entry, int64_t rank);

// Where the pages' stylesheet is served, and the stylesheet.
extern const char BOARD_STYLE_PATH[];
extern const char BOARD_STYLE[];

#endif
