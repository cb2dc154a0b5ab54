// The board's pages: plain HTML tables, every stranger's text escaped.
#include "board/pages.h"

#include <ctime>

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

std::string format_date(int64_t ms) {
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm utc;
    char text[32] = "";
    if (gmtime_r(&seconds, &utc) != nullptr) {
        strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    }
    return text;
}

namespace {

std::string page(const std::string &title, const std::string &body) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           html_escape(title) + "</title>\n</head>\n<body>\n" + body + "</body>\n</html>\n";
}

// The page under /play/ fetches the recording from this address and replays it.
std::string watch_link(int64_t id) {
    return "<a href=\"/play/?replay=/api/games/" + std::to_string(id) + "/recording\">watch</a>";
}

std::string row(const BoardEntry &entry, int64_t rank) {
    return "<tr><td>" + std::to_string(rank) + "</td><td><a href=\"/games/" +
           std::to_string(entry.id) + "\">" + html_escape(entry.name) + "</a></td><td>" +
           std::to_string(entry.score) + "</td><td>" + std::to_string(entry.tabs) + "</td><td>" +
           format_date(entry.created_ms) + "</td><td>" + watch_link(entry.id) + "</td></tr>\n";
}

const char TABLE_HEAD[] = "<table>\n<tr><th>Rank</th><th>Name</th><th>Score</th><th>Tabs</th>"
                          "<th>Date</th><th></th></tr>\n";

} // namespace

std::string board_html(const std::vector<BoardEntry> &entries, int64_t first_rank, int64_t total) {
    std::string body = "<h1>Zelvo board</h1>\n<p>Every score here was computed by replaying "
                       "the game that earned it. " +
                       std::to_string(total) + (total == 1 ? " game" : " games") +
                       " on the board. <a href=\"/play/\">Play</a></p>\n";
    if (entries.empty()) {
        body += "<p>No games yet.</p>\n";
    } else {
        body += TABLE_HEAD;
        for (size_t i = 0; i < entries.size(); ++i) {
            body += row(entries[i], first_rank + static_cast<int64_t>(i));
        }
        body += "</table>\n";
    }
    return page("Zelvo board", body);
}

std::string entry_html(const BoardEntry &entry, int64_t rank) {
    std::string body = "<h1>" + html_escape(entry.name) + "</h1>\n" + TABLE_HEAD +
                       row(entry, rank) + "</table>\n<p><a href=\"/api/games/" +
                       std::to_string(entry.id) +
                       "/recording\">The recording</a> · <a href=\"/\">The board</a></p>\n";
    return page(entry.name + " on the Zelvo board", body);
}
