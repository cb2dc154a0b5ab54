// The HTTP side of the board: listening, the limits every connection lives
// under, logging, the page's files, and a clean end on SIGTERM.
#ifndef ZELVO_BOARD_SERVER_H
#define ZELVO_BOARD_SERVER_H

#include "board/client_address.h"
#include "board/service.h"

#include <string>
#include <vector>

// What one connection may make the board hold, spend and wait for. Each is
// set by the server before it reads a byte; docs/board.md gives the reasons.
constexpr int MAX_CONNECTIONS = 2000;           // open at once, all clients together
constexpr int MAX_CONNECTIONS_PER_CLIENT = 64;  // per address (IPv6: per /64)
constexpr size_t CONNECTION_MEMORY = 32 * 1024; // bytes: request line, headers, read buffer
constexpr int MAX_HEADER_LINES = 64;            // header lines in one request
constexpr int IDLE_SECONDS = 5;                 // without a byte either way, or between requests
constexpr int HEADER_SECONDS = 10; // from the connection (or the last answer) to a whole header
constexpr int BODY_SECONDS = 30;   // from the header to the whole body
constexpr int SEND_SECONDS = 60;   // to send an answer
constexpr size_t MAX_BODIES_HELD = 64u << 20; // bytes of request bodies held at once

struct ServerOptions {
    std::string host = "127.0.0.1";            // an address: "127.0.0.1", "::1", "0.0.0.0", "::"
    int port = 8080;                           // 0: any free port (the one taken is printed)
    std::string page_dir;                      // the built page, served under /play/; empty: none
    int verifiers = 2;                         // verifiers at once
    int queue = 16;                            // submissions that may wait for one
    std::vector<AddressRange> trusted_proxies; // peers whose X-Forwarded-For is believed
};

// Serves until SIGTERM or SIGINT, then finishes the requests in flight and
// returns 0; returns 1 when it cannot listen. Prints "listening on URL" once
// it accepts connections.
int serve(const ServerOptions &options, BoardService &service);

#endif
