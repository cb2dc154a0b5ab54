// Addresses as the limits see them.
#include "board/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

// Reads a numeric IPv4 or IPv6 address into `bytes`; its family, or 0.
int parse_address(const std::string &text, unsigned char bytes[16]) {
    // An IPv4 address fills only the first four of the sixteen bytes, so callers must go by the
    // returned family before reading further.
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        return AF_INET;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
        return AF_INET6;
    }
    return 0;
}

// Compares the whole bytes of the prefix first, then the bits left over: a /20 compares two bytes,
// then the top four bits of the third under the mask 0xF0.
bool contains(const AddressRange &range, int family, const unsigned char bytes[16]) {
    if (family != range.family) {
        return false;
    }
    int whole = range.bits / 8, rest = range.bits % 8;
    if (memcmp(bytes, range.bytes, static_cast<size_t>(whole)) != 0) {
        return false;
    }
    unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
    // With no bits left over, the next byte must not be read: for a /128 it would lie past the end
    // of both arrays.
    return rest == 0 || (bytes[whole] & mask) == (range.bytes[whole] & mask);
}

std::string trimmed(const std::string &text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// Without a slash the range is that single address, at full prefix length. `range` is overwritten
// even when the text is refused.
bool parse_range(const std::string &text, AddressRange &range) {
    size_t slash = text.find('/');
    range = AddressRange();
    range.family = parse_address(text.substr(0, slash), range.bytes);
    if (range.family == 0) {
        return false;
    }
    int most = range.family == AF_INET ? 32 : 128;
    range.bits = most;
    if (slash != std::string::npos) {
        std::string bits = text.substr(slash + 1);
        // At most three digits, and digits alone, so std::stoi can neither throw nor see a sign.
        if (bits.empty() || bits.size() > 3 ||
            bits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        range.bits = std::stoi(bits);
        if (range.bits > most) {
            return false;
        }
    }
    return true;
}

std::string address_text(const struct sockaddr *address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address == nullptr) {
        return "";
    }
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const in6_addr &six = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
        // An IPv4 peer on an IPv6 socket is written as plain IPv4; otherwise its family would keep
        // it from matching IPv4 ranges.
        if (IN6_IS_ADDR_V4MAPPED(&six)) {
            inet_ntop(AF_INET, six.s6_addr + 12, text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &six, text, sizeof text);
        }
    }
    return text;
}

bool in_ranges(const std::string &text, const std::vector<AddressRange> &ranges) {
    unsigned char bytes[16];
    int family = parse_address(text, bytes);
    for (const AddressRange &range : ranges) {
        if (family != 0 && contains(range, family, bytes)) {
            return true;
        }
    }
    return false;
}

// Walks the forwarded list from its right end, the hop nearest the board, for as long as the hops
// are in `trusted`. With "A, B, C" and C alone trusted, the answer is B, and A is never read. If
// every hop is trusted, the leftmost one is returned.
std::string client_address(const std::string &peer, const std::string &forwarded_for,
                           const std::vector<AddressRange> &trusted) {
    std::string client = peer;
    if (!in_ranges(peer, trusted)) {
        return client;
    }
    size_t end = forwarded_for.size();
    while (end != std::string::npos && end > 0) {
        size_t comma = forwarded_for.rfind(',', end - 1);
        size_t start = comma == std::string::npos ? 0 : comma + 1;
        std::string hop = trimmed(forwarded_for.substr(start, end - start));
        unsigned char bytes[16];
        // An unreadable or empty hop ends the walk at the last address accepted, which is the peer
        // if there was none.
        if (parse_address(hop, bytes) == 0) {
            return client;
        }
        client = hop;
        if (!in_ranges(hop, trusted)) {
            return client;
        }
        end = comma;
    }
    return client;
}

std::string rate_key(const std::string &address) {
    unsigned char bytes[16];
    if (parse_address(address, bytes) != AF_INET6) {
        return address;
    }
    // An IPv4 address written the IPv6 way counts as that IPv4 address.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    char text[INET6_ADDRSTRLEN];
    // Tested before the lower half is cleared: all mapped addresses share their first eight bytes
    // and would otherwise fall under one key.
    if (memcmp(bytes, mapped, sizeof mapped) == 0) {
        inet_ntop(AF_INET, bytes + 12, text, sizeof text);
        return text;
    }
    memset(bytes + 8, 0, 8);
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string(text) + "/64";
}
