// The browser page's files under /play/, served from disk: each file's type
// from its own name, an ETag from its content, caching by its name, and a
// compressed copy beside it when the client takes one.
#ifndef ZELVO_BOARD_PAGE_FILES_H
#define ZELVO_BOARD_PAGE_FILES_H

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One file to send, or why not.
struct PageFile {
    int status = 404; // 200, 304 or 404
    int fd = -1;      // for 200: open on the file, to be sent and closed
    off_t size = 0;   // bytes
    std::vector<std::pair<std::string, std::string>> headers; // type, ETag, caching ...
};

class PageFiles {
public:
    // Serves the files below `folder`; false from open() when it is not a
    // folder that can be read.
    explicit PageFiles(std::string folder) : folder_(std::move(folder)) {}
    bool open();

    // The file at `path` below the folder ("" is index.html), for a request
    // with these Accept-Encoding and If-None-Match values.
    PageFile find(const std::string &path, const std::string &accept_encoding,
                  const std::string &if_none_match);

private:
    // The ETag of the open file `fd` at `path`, computed once per version of it.
    std::string etag(const std::string &path, int fd);

    std::string folder_; // as given
    std::string root_;   // its real path, with a slash at the end
    struct Known {
        dev_t device;
        ino_t inode;
        off_t size;
        long long modified_ns;
        std::string etag;
    };
    std::mutex mutex_;                   // guards known_
    std::map<std::string, Known> known_; // by real path
};

// The media type of a file, from the end of its name.
std::string page_content_type(const std::string &name);

// Whether a file's name carries a hash of its content ("Zelvo.3f2a9c0d.wasm"),
// so that its content never changes under that name.
bool name_has_hash(const std::string &name);

// Whether an Accept-Encoding value takes `coding` ("br", "gzip").
bool accepts_coding(const std::string &accept_encoding, const std::string &coding);

#endif
