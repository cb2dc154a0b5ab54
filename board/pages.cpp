// The board's pages: plain HTML tables, every stranger's text escaped.
#include "board/pages.h"

#include <ctime>

// Covers both quote marks as well as the angle brackets and the ampersand, so the result fits in
// text and in a quoted attribute. Working character by character keeps the "&" of an entity it has
// just written from being escaped again. It must be applied once: a second pass turns "&lt;" into
// "&amp;lt;".
std::string html_escape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Gives UTC whatever the server's time zone, to the minute: 90000 ms is "1970-01-01 00:01 UTC". A
// time gmtime_r cannot represent gives an empty text.
std::string format_date(int64_t ms) {
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm utc;
    char text[32] = "";
    if (gmtime_r(&seconds, &utc) != nullptr) {
        strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    }
    return text;
}

// page() links to this path in each page it builds, so the server must answer it with BOARD_STYLE.
const char BOARD_STYLE_PATH[] = "/board.css";

// The page's colours (web/index.html). A phone's narrow screen leaves the
// date to the entry's own page, so that names keep their room.
const char BOARD_STYLE[] = R"(html { background: #07070d; color: #c8c8e0;
       font: 15px/1.45 "DejaVu Sans", sans-serif; }
body { max-width: 50em; margin: 0 auto; padding: 20px 14px 40px; }
h1 { margin: 8px 0 6px; font-size: 28px; font-weight: normal; color: #f0d0ff;
     overflow-wrap: anywhere; }
/* Every link is a target of at least 48 x 48 CSS px for a finger. */
a { color: #f0d0ff; display: inline-flex; align-items: center; justify-content: center;
    min-height: 48px; min-width: 48px; vertical-align: middle; }
a[href="/play/"] { display: flex; width: fit-content; margin-top: 12px; padding: 0 28px;
                   background: #1c1030; border: 1px solid #7a3cc0; border-radius: 4px;
                   text-decoration: none; font-size: 17px; }
table { width: 100%; margin-top: 18px; border-collapse: collapse; }
th, td { padding: 2px 6px; text-align: left; border-bottom: 1px solid #2a1a40; }
th { padding: 8px 6px; }
td a { justify-content: flex-start; }
th { color: #9a9ab8; font-size: 13px; font-weight: normal; }
th:nth-child(1), td:nth-child(1), th:nth-child(3), td:nth-child(3),
th:nth-child(4), td:nth-child(4) { text-align: right; font-variant-numeric: tabular-nums; }
td:nth-child(2) { overflow-wrap: anywhere; }
td:nth-child(3) { color: #ffffff; }
td:nth-child(5) { color: #9a9ab8; white-space: nowrap; }
@media (max-width: 600px) {
    body { padding: 12px 8px 30px; font-size: 14px; }
    th:nth-child(5), td:nth-child(5) { display: none; }
}
)";

namespace {

// Escapes the title but puts the body in as it stands, so callers pass a raw title and a body
// whose outside text is already escaped.
std::string page(const std::string &title, const std::string &body) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<link rel=\"stylesheet\" href=\"" +
           std::string(BOARD_STYLE_PATH) +
           "\">\n<link rel=\"icon\" href=\"/play/icons/zelvo-192.png\">\n<title>" +
           html_escape(title) + "</title>\n</head>\n<body>\n" + body + "</body>\n</html>\n";
}

// The page under /play/ fetches the recording from this address and replays it.
std::string watch_link(int64_t id) {
    // The id is a number, so it needs no escaping inside the address.
    return "<a href=\"/play/?replay=/api/games/" + std::to_string(id) + "/recording\">watch</a>";
}

// Writes six cells in the order of TABLE_HEAD. The style sheet picks columns by their position,
// such as the fifth for the date it hides on narrow screens, so the heading, this row and those
// rules must change together. The name is the one cell with outside text and is escaped here.
std::string row(const BoardEntry &entry, int64_t rank) {
    return "<tr><td>" + std::to_string(rank) + "</td><td><a href=\"/games/" +
           std::to_string(entry.id) + "\">" + html_escape(entry.name) + "</a></td><td>" +
           std::to_string(entry.score) + "</td><td>" + std::to_string(entry.tabs) + "</td><td>" +
           format_date(entry.created_ms) + "</td><td>" + watch_link(entry.id) + "</td></tr>\n";
}

const char TABLE_HEAD[] = "<table>\n<tr><th>Rank</th><th>Name</th><th>Score</th><th>Tabs</th>"
                          "<th>Date</th><th></th></tr>\n";

} // namespace

// The default setting lives at "/" and has no "/steps/N" link, so the board's own links lead to
// one address for it.
std::string board_path(int64_t tabs_per_step) {
    return tabs_per_step == DEFAULT_TABS_PER_STEP ? "/" : "/steps/" + std::to_string(tabs_per_step);
}

// Builds one page of one board: the count, the links to the boards of other settings, the rows
// and, when there is more, a link onward. `total` counts the whole board and not just the rows
// shown here.
std::string board_html(const BoardPage &page) {
    const std::string setting = std::to_string(page.tabs_per_step);
    std::string body = "<h1>Zelvo board</h1>\n<p>Every score here was computed by replaying "
                       "the game that earned it. " +
                       std::to_string(page.total) + (page.total == 1 ? " game" : " games") +
                       " of " + setting +
                       " tabs a speed step on the board. <a href=\"/play/\">Play</a></p>\n";
    // Games of each speed setting are ranked on a board of their own.
    body += "<p>Tabs a speed step:";
    for (int64_t steps = MIN_TABS_PER_STEP; steps <= MAX_TABS_PER_STEP; ++steps) {
        body += " ";
        // The setting being shown is plain bold text, with no link to itself.
        if (steps == page.tabs_per_step) {
            body += "<strong>" + std::to_string(steps) + "</strong>";
        } else {
            body += "<a href=\"" + board_path(steps) + "\">" + std::to_string(steps) + "</a>";
        }
    }
    body += "</p>\n";
    if (page.entries.empty()) {
        body += "<p>No games yet.</p>\n";
    } else {
        body += TABLE_HEAD;
        for (size_t i = 0; i < page.entries.size(); ++i) {
            // Ranks run on from the first one of this page: with first_rank 51 the third row,
            // where i is 2, gets 53.
            body += row(page.entries[i], page.first_rank + static_cast<int64_t>(i));
        }
        body += "</table>\n";
    }
    // Tested for presence, not for value, so a cursor of 0 would still give a link. The link keeps
    // the board's own path, so the next page stays on the same speed setting.
    if (page.next_after) {
        body += "<p><a href=\"" + board_path(page.tabs_per_step) +
                "?after=" + std::to_string(*page.next_after) + "\">Next</a></p>\n";
    }
    // The parameter named page hides the function inside this body, so the call needs the leading
    // "::".
    return ::page("Zelvo board", body);
}

// Shows one game with the same heading and row as the board, so the caller has to supply its rank.
// The link back goes to the board of the game's own speed setting, which need not be the default
// one.
std::string entry_html(const BoardEntry &entry, int64_t rank) {
    std::string body = "<h1>" + html_escape(entry.name) + "</h1>\n" + TABLE_HEAD +
                       row(entry, rank) + "</table>\n<p><a href=\"/api/games/" +
                       std::to_string(entry.id) + "/recording\">The recording</a> · <a href=\"" +
                       board_path(entry.tabs_per_step) + "\">The board of " +
                       std::to_string(entry.tabs_per_step) + " tabs a speed step</a></p>\n";
    // The name goes in raw, because page() escapes the title; the heading above is part of the
    // body and had to be escaped by hand.
    return page(entry.name + " on the Zelvo board", body);
}
