// The HTTP side of the board: listening, logging, the page's files, and a
// clean end on SIGTERM.
#ifndef ZELVO_BOARD_SERVER_H
#define ZELVO_BOARD_SERVER_H

#include "board/service.h"

#include <string>

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080;      // 0: any free port (the one taken is printed)
    std::string page_dir; // the built page, served under /play/; empty: none
    int verifiers = 2;    // verifiers at once
    int queue = 16;       // submissions that may wait for one
};

// Serves until SIGTERM or SIGINT, then finishes the requests in flight and
// returns 0; returns 1 when it cannot listen. Prints "listening on URL" once
// it accepts connections.
int serve(const ServerOptions &options, BoardService &service);

#endif
