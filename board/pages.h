// The board's HTML pages. Every name on them came from a stranger and is
// escaped; the pages carry no script or style of their own, so the
// Content-Security-Policy can forbid inline ones: their looks come from one
// stylesheet of the board's own address.
#ifndef ZELVO_BOARD_PAGES_H
#define ZELVO_BOARD_PAGES_H

#include "board/storage.h"

#include <optional>
#include <string>
#include <vector>

std::string html_escape(const std::string &text);

// "2026-12-15 13:35 UTC" for a time in ms since 1970.
std::string format_date(int64_t ms);

// A page of one setting's entries in rank order.
struct BoardPage {
    int64_t tabs_per_step = DEFAULT_TABS_PER_STEP;
    std::vector<BoardEntry> entries;
    int64_t first_rank = 1;            // the rank of entries[0]
    int64_t total = 0;                 // the setting's entries
    std::optional<int64_t> next_after; // the last entry, when more may follow
};

// The address of a setting's board: "/" for the default, "/steps/N" else.
std::string board_path(int64_t tabs_per_step);

std::string board_html(const BoardPage &page);
std::string entry_html(const BoardEntry &entry, int64_t rank);

// Where the pages' stylesheet is served, and the stylesheet.
extern const char BOARD_STYLE_PATH[];
extern const char BOARD_STYLE[];

#endif
