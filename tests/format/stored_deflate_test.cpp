// The page's deflate of stored blocks: a valid zlib stream, read back here by
// zlib itself, whole and as a page that stopped writing leaves it.
#include "format/compact_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Inflates `stream` as far as it goes; `whole` says whether it ended.
std::string inflated(const std::string &stream, bool &whole) {
    z_stream z = {};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&z, Z_SYNC_FLUSH);
    EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END) << status << " " << (z.msg ? z.msg : "");
    whole = status == Z_STREAM_END;
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

TEST(StoredDeflate, PiecesOfEverySizeMakeOneStreamThatZlibReads) {
    // Empty, short, and longer than one stored block holds (65535 bytes).
    std::string long_piece;
    for (int i = 0; i < 70000; ++i) {
        long_piece += static_cast<char>(i * 7 % 251);
    }
    const std::string pieces[] = {"", "zelvo", long_piece, "", "end"};
    CompactDeflate deflate;
    std::string stream, content;
    for (size_t i = 0; i < 5; ++i) {
        bool last = i == 4;
        ASSERT_TRUE(deflate.put(pieces[i], stream, last));
        content += pieces[i];
        bool whole = false;
        EXPECT_EQ(inflated(stream, whole), content) << "after piece " << i;
        EXPECT_EQ(whole, last) << "after piece " << i;
    }
    // The checksum is zlib's: uncompress verifies it.
    std::string back(content.size(), '\0');
    uLongf size = back.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(&back[0]), &size,
                         reinterpret_cast<const Bytef *>(stream.data()), stream.size()),
              Z_OK);
    EXPECT_EQ(back, content);
}

} // namespace
