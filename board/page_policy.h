// The Content-Security-Policy of the browser page under /play/: the board's
// own strict policy, with the page's inline scripts and styles allowed by
// their digests, so nothing else inline runs there either.
#ifndef ZELVO_BOARD_PAGE_POLICY_H
#define ZELVO_BOARD_PAGE_POLICY_H

#include <string>

// The policy every answer of the board carries.
extern const char BOARD_POLICY[];

// BOARD_POLICY with 'sha256-…' sources for each inline <script> and <style>
// block of `index_html`.
std::string page_policy(const std::string &index_html);

#endif
