// Digests of the page's inline blocks, so the policy can name exactly them.
#include "board/page_policy.h"

#include <openssl/sha.h>

const char BOARD_POLICY[] = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
                            "style-src 'self'; object-src 'none'; base-uri 'none'; "
                            "form-action 'self'; frame-ancestors 'none'";

namespace {

std::string base64(const unsigned char *bytes, size_t size) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        unsigned long chunk = static_cast<unsigned long>(bytes[i]) << 16;
        if (i + 1 < size) {
            chunk |= static_cast<unsigned long>(bytes[i + 1]) << 8;
        }
        if (i + 2 < size) {
            chunk |= bytes[i + 2];
        }
        out += digits[chunk >> 18 & 63];
        out += digits[chunk >> 12 & 63];
        out += i + 1 < size ? digits[chunk >> 6 & 63] : '=';
        out += i + 2 < size ? digits[chunk & 63] : '=';
    }
    return out;
}

// 'sha256-…' for the text between each "<TAG>" and "</TAG>"; a tag with
// attributes (a script with src) is not inline and is left out.
std::string digests(const std::string &html, const std::string &tag) {
    std::string sources;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t at = 0; (at = html.find(open, at)) != std::string::npos;) {
        size_t start = at + open.size();
        size_t end = html.find(close, start);
        if (end == std::string::npos) {
            break;
        }
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char *>(html.data() + start), end - start, digest);
        sources += " 'sha256-" + base64(digest, sizeof digest) + "'";
        at = end + close.size();
    }
    return sources;
}

// Adds `sources` to the directive that starts with `directive`.
void add_sources(std::string &policy, const std::string &directive, const std::string &sources) {
    size_t at = policy.find(directive);
    size_t end = policy.find(';', at);
    policy.insert(end == std::string::npos ? policy.size() : end, sources);
}

} // namespace

std::string page_policy(const std::string &index_html) {
    std::string policy = BOARD_POLICY;
    add_sources(policy, "script-src", digests(index_html, "script"));
    add_sources(policy, "style-src", digests(index_html, "style"));
    return policy;
}
