// The compact recording's compression through zlib: the desktop's and the board's.
#include "format/compact_stream.h"

#include <zlib.h>

#include <cstring>

// While `ready` is true, `z` holds a live zlib stream that owes one deflateEnd.
struct CompactDeflate::State {
    z_stream z;
    bool ready;
};

// The braces zero `z`, because deflateInit reads its allocator fields and null selects zlib's own.
// A failed init is kept in `ready`, and put then returns false.
CompactDeflate::CompactDeflate() : state_(new State{}) {
    state_->ready = deflateInit(&state_->z, Z_BEST_COMPRESSION) == Z_OK;
}

CompactDeflate::~CompactDeflate() {
    if (state_->ready) {
        deflateEnd(&state_->z);
    }
    delete state_;
}

bool CompactDeflate::put(const std::string &in, std::string &out, bool last) {
    if (!state_->ready) {
        return false;
    }
    z_stream &z = state_->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    // A sync flush ends on a byte boundary with everything given so far, so a
    // file cut after it still inflates that far.
    int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    // A full buffer can mean that output is still waiting, so deflate runs again until it leaves
    // room: 40000 bytes come out as 16384, 16384 and 7232.
    for (;;) {
        unsigned char buf[16384];
        z.next_out = buf;
        z.avail_out = sizeof buf;
        int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) {
            return false;
        }
        out.append(reinterpret_cast<char *>(buf), sizeof buf - z.avail_out);
        if (z.avail_out != 0 || status == Z_STREAM_END) {
            break;
        }
    }
    // With `ready` false the destructor does not end the stream a second time, and a further put
    // returns false.
    if (last) {
        deflateEnd(&z);
        state_->ready = false;
    }
    return true;
}

const char *compact_inflate(const unsigned char *data, size_t size, size_t max, std::string &out,
                            bool &whole, size_t &after) {
    whole = false;
    after = 0;
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        return "not enough memory to read it";
    }
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    const char *problem = nullptr;
    for (;;) {
        unsigned char buf[16384];
        z.next_out = buf;
        z.avail_out = sizeof buf;
        int status = inflate(&z, Z_SYNC_FLUSH);
        size_t got = sizeof buf - z.avail_out;
        // Tested before the append, so `out` never grows past `max`; what the caller already had
        // in it counts too. With `max` 20000 and `out` empty at first, a second full buffer is
        // refused whole, leaving 16384 bytes.
        if (out.size() + got > max) {
            problem = "inflates to more than a recording may hold";
            break;
        }
        out.append(reinterpret_cast<char *>(buf), got);
        if (status == Z_STREAM_END) {
            whole = true;
            // inflate stops reading after the stream's checksum, so the input left over is what
            // follows it.
            after = z.avail_in;
            break;
        }
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR) {
            problem = "bad compressed data";
            break;
        }
        if (status == Z_MEM_ERROR) {
            problem = "not enough memory to read it";
            break;
        }
        // Out of input: a stream cut short ends here with what it gave.
        if (status == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0)) {
            break;
        }
    }
    inflateEnd(&z);
    return problem;
}
