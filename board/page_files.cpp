// Files are opened, checked and hashed here; the server sends them from the
// open descriptor, so no file is read whole into memory for a request.
#include "board/page_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Media types by the name's ending; anything else is plain bytes.
const struct {
    // Written in lower case with its dot, because page_content_type lowers the name before it
    // compares.
    const char *ending;
    const char *type;
} media_types[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain; charset=utf-8"},
    {".data", "application/octet-stream"},
};

// The size test must come first: without it the subtraction would wrap around for a text shorter
// than `end`.
bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string lower(std::string text) {
    for (char &c : text) {
        // tolower is undefined for negative values other than EOF, so a byte above 0x7F has to
        // pass through unsigned char.
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string trimmed(const std::string &text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A path below the folder is plain names joined by slashes: no empty name,
// no name starting with a dot (so no "..", no hidden file), no backslash,
// no NUL or other control character.
bool plain_path(const std::string &path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') {
        return false;
    }
    // True at the start of each name, so one test refuses both a leading dot and an empty name: in
    // "a//b" the second slash arrives while this is still true. "a/b.js" passes, as its dot is
    // inside a name. Bytes from 0x80 up pass too, since they are compared unsigned.
    bool name_start = true;
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\' || (name_start && (c == '.' || c == '/'))) {
            return false;
        }
        name_start = c == '/';
    }
    return true;
}

// Whether If-None-Match names `etag` (or is "*").
bool matches(const std::string &if_none_match, const std::string &etag) {
    size_t start = 0;
    while (start <= if_none_match.size()) {
        size_t comma = if_none_match.find(',', start);
        std::string tag = trimmed(if_none_match.substr(
            start, comma == std::string::npos ? std::string::npos : comma - start));
        // A weak tag counts as equal to the strong one with the same text, so a "W/" put in front
        // on the way still gives a 304.
        if (tag.rfind("W/", 0) == 0) {
            tag = tag.substr(2);
        }
        if (tag == etag || tag == "*") {
            return true;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return false;
}

} // namespace

std::string page_content_type(const std::string &name) {
    std::string low = lower(name);
    for (const auto &row : media_types) {
        if (ends_with(low, row.ending)) {
            return row.type;
        }
    }
    return "application/octet-stream";
}

// Looks at the part between the last two dots of the last path component, which must be at least 8
// characters, all lower-case hex. In "Zelvo.3f2a9c0d.wasm" the dots are at 5 and 14, which leaves
// 14 - 5 - 1 = 8. "app.min.js" fails on length. A yes makes find() let browsers keep the file for
// a year, so a looser test would leave changed files stale.
bool name_has_hash(const std::string &name) {
    std::string base = name.substr(name.rfind('/') + 1);
    size_t ext = base.rfind('.');
    if (ext == std::string::npos || ext + 1 == base.size()) {
        return false;
    }
    size_t dot = base.rfind('.', ext - 1);
    if (ext == 0 || dot == std::string::npos || ext - dot - 1 < 8) {
        return false;
    }
    for (size_t i = dot + 1; i < ext; ++i) {
        if (!isdigit(static_cast<unsigned char>(base[i])) && (base[i] < 'a' || base[i] > 'f')) {
            return false;
        }
    }
    return true;
}

// A coding named outright wins over "*", wherever the two stand in the list: "br;q=0, *" refuses
// br but takes gzip. An empty value names nothing and takes nothing. `coding` must be lower case,
// since the names in the list are lowered before comparing.
bool accepts_coding(const std::string &accept_encoding, const std::string &coding) {
    bool star = false, named = false, refused = false;
    size_t start = 0;
    while (start <= accept_encoding.size()) {
        size_t comma = accept_encoding.find(',', start);
        std::string item = accept_encoding.substr(
            start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t semi = item.find(';');
        std::string name = lower(trimmed(item.substr(0, semi)));
        double q = 1;
        if (semi != std::string::npos) {
            std::string param = trimmed(item.substr(semi + 1));
            if (param.rfind("q=", 0) == 0 || param.rfind("Q=", 0) == 0) {
                // atof gives 0 for text that is not a number, which then counts as a refusal.
                q = atof(param.c_str() + 2);
            }
        }
        if (name == coding) {
            named = true;
            refused = q <= 0;
        } else if (name == "*") {
            star = q > 0;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return named ? !refused : star;
}

// Must succeed before find() can serve anything: root_ is empty until then, and find() answers 404
// while it is.
bool PageFiles::open() {
    char real[PATH_MAX];
    struct stat info;
    if (realpath(folder_.c_str(), real) == nullptr || stat(real, &info) != 0 ||
        !S_ISDIR(info.st_mode) || access(real, R_OK | X_OK) != 0) {
        return false;
    }
    // The slash makes the prefix test in find() stop at a whole folder name: with "/srv/play/" a
    // file in "/srv/play2" does not match.
    root_ = std::string(real) + "/";
    return true;
}

// Returns "" when the file cannot be examined or read, which find() turns into a 404. The cached
// tag is used while device, inode, size and modification time all agree, so a replaced or
// rewritten file is hashed again.
std::string PageFiles::etag(const std::string &path, int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return "";
    }
    long long modified =
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    {
        // The lock covers the lookup and not the hashing, so a large new file does not hold up
        // requests for others. Two threads may hash the same version at once; both then store the
        // same tag.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = known_.find(path);
        if (it != known_.end() && it->second.device == info.st_dev &&
            it->second.inode == info.st_ino && it->second.size == info.st_size &&
            it->second.modified_ns == modified) {
            return it->second.etag;
        }
    }
    // A new file, or a new version of it: hashed in pieces from the
    // descriptor that will be sent.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return "";
    }
    std::vector<char> piece(64 * 1024);
    off_t at = 0;
    for (;;) {
        // pread keeps the descriptor's own offset at the start, where the sender expects it.
        ssize_t n = pread(fd, piece.data(), piece.size(), at);
        if (n < 0) {
            return "";
        }
        if (n == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), piece.data(), static_cast<size_t>(n));
        at += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    // The quotes belong to the tag, as matches() compares it with the quoted text of the header.
    // Twelve digest bytes give 24 hex digits between them.
    std::string tag = "\"";
    for (unsigned int i = 0; i < 12 && i < length; ++i) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", digest[i]);
        tag += hex;
    }
    tag += "\"";
    std::lock_guard<std::mutex> lock(mutex_);
    // The time stored was read before the hashing, so a write during it shows as a newer time and
    // the next request hashes again.
    known_[path] = Known{info.st_dev, info.st_ino, info.st_size, modified, tag};
    return tag;
}

// Checks the path, picks the plain file or a compressed copy, then takes type, size and tag from
// the opened descriptor. Every early return before the 304 leaves the default 404 with no
// descriptor.
PageFile PageFiles::find(const std::string &path, const std::string &accept_encoding,
                         const std::string &if_none_match) {
    PageFile file;
    std::string name = path.empty() ? "index.html" : path;
    if (root_.empty() || name.find('\0') != std::string::npos || !plain_path(name)) {
        return file;
    }
    // The real path must still lie inside the folder: a link out of it is
    // not followed.
    char real[PATH_MAX];
    if (realpath((root_ + name).c_str(), real) == nullptr ||
        std::string(real).compare(0, root_.size(), root_) != 0) {
        return file;
    }
    std::string plain = real;
    // The compressed copies beside it, best first, when the client takes them.
    const struct {
        const char *coding;
        const char *ending;
    } copies[] = {{"br", ".br"}, {"gzip", ".gz"}};
    bool has_copy = false;
    std::string chosen = plain, coding;
    for (const auto &copy : copies) {
        struct stat info;
        std::string candidate = plain + copy.ending;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            // Set even when this client takes no copy, because the answer still depends on
            // Accept-Encoding and needs the Vary header.
            has_copy = true;
            // The first accepted copy stays chosen, so br wins over gzip when the client takes
            // both.
            if (coding.empty() && accepts_coding(accept_encoding, copy.coding)) {
                chosen = candidate;
                coding = copy.coding;
            }
        }
    }
    // The name of a copy was built after realpath ran, so it may itself be a link; O_NOFOLLOW
    // refuses one instead of opening its target.
    int fd = ::open(chosen.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info;
    if (fd < 0) {
        return file;
    }
    std::string tag;
    // The tag is made from the chosen copy, so the plain and compressed forms of one file carry
    // different tags.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (tag = etag(chosen, fd)).empty()) {
        close(fd);
        return file;
    }
    file.headers.emplace_back("ETag", tag);
    // The requested name decides, not the real one behind a link. "no-cache" lets a browser store
    // the file but makes it ask again, which the tag answers cheaply with a 304.
    file.headers.emplace_back(
        "Cache-Control", name_has_hash(name) ? "public, max-age=31536000, immutable" : "no-cache");
    if (has_copy) {
        file.headers.emplace_back("Vary", "Accept-Encoding");
    }
    // This comes after the tag, caching and Vary headers, so a 304 carries them as well; type and
    // encoding go with a 200 alone.
    if (matches(if_none_match, tag)) {
        close(fd);
        file.status = 304;
        return file;
    }
    // Taken from the requested name, as that of a copy ends in ".br" or ".gz" and would give plain
    // bytes.
    file.headers.emplace_back("Content-Type", page_content_type(name));
    if (!coding.empty()) {
        file.headers.emplace_back("Content-Encoding", coding);
    }
    file.status = 200;
    // From here the caller owns the descriptor and has to close it.
    file.fd = fd;
    file.size = info.st_size;
    return file;
}
