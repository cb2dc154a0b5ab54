// The compact recording's inflate in the page, which has no zlib: stb_image's
// zlib decoder, linked for the PNG font already. It reads whole streams only,
// so a cut compact file is refused here, where the desktop replays it as far
// as it goes.
#include "format/compact_stream.h"

#include <climits>
#include <cstdlib>

extern "C" {
// stb_image, linked from emscripten's own copy.
char *stbi_zlib_decode_malloc_guesssize_headerflag(const char *buffer, int len, int initial_size,
                                                   int *outlen, int parse_header);
void stbi_image_free(void *retval_from_stbi_load);
}

const char *compact_inflate(const unsigned char *data, size_t size, size_t max, std::string &out,
                            bool &whole, size_t &after) {
    whole = false;
    after = 0; // stb_image does not say where the stream ended
    if (size > INT_MAX) {
        return "file too large";
    }
    int got = 0;
    char *bytes = stbi_zlib_decode_malloc_guesssize_headerflag(
        reinterpret_cast<const char *>(data), static_cast<int>(size), 16384, &got, 1);
    if (bytes == nullptr) {
        return "bad compressed data, or cut short";
    }
    const char *problem = nullptr;
    if (static_cast<size_t>(got) > max) {
        problem = "inflates to more than a recording may hold";
    } else {
        out.assign(bytes, static_cast<size_t>(got));
        whole = true;
    }
    stbi_image_free(bytes);
    return problem;
}
