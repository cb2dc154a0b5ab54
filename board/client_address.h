// Who a request comes from: the peer's address, or behind a trusted proxy the
// address that proxy names in X-Forwarded-For; and the key the rate limits
// and the connection limits count it under.
#ifndef ZELVO_BOARD_CLIENT_ADDRESS_H
#define ZELVO_BOARD_CLIENT_ADDRESS_H

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

// An IPv4 or IPv6 network, as "ADDRESS/BITS" names it.
struct AddressRange {
    int family = 0;            // AF_INET or AF_INET6
    unsigned char bytes[16]{}; // the network's address, 4 or 16 bytes
    int bits = 0;              // the prefix length
};

// Reads "10.0.0.0/8", "::1/128", or a lone address (a range of one); false
// when `text` is not one.
bool parse_range(const std::string &text, AddressRange &range);

// The text of a socket address: "192.0.2.1", "2001:db8::1"; an IPv4 address
// that reaches an IPv6 socket ("::ffff:192.0.2.1") is given as IPv4.
std::string address_text(const struct sockaddr *address);

// Whether the address `text` lies in one of `ranges`.
bool in_ranges(const std::string &text, const std::vector<AddressRange> &ranges);

// The client of a request from `peer` that carried `forwarded_for` (the
// X-Forwarded-For values joined by commas, "" when none). Only a trusted
// peer's list is read, from its right end, where each trusted proxy appended
// the address it saw: the first address there that is not itself a trusted
// proxy is the client. What a client wrote itself stands to the left and is
// never reached. An entry that is not an address ends the walk at the last
// trusted hop.
std::string client_address(const std::string &peer, const std::string &forwarded_for,
                           const std::vector<AddressRange> &trusted);

// What the limits count a client under: an IPv4 address as it is, an IPv6
// address by its /64 ("2001:db8:1:2::/64"), since one subscriber is handed a
// whole /64 and may use any address in it. Anything else is kept as it is.
std::string rate_key(const std::string &address);

#endif
