// The rate limiters' arithmetic, the same whichever database keeps the buckets.
#ifndef ZELVO_BOARD_RATE_BUCKET_H
#define ZELVO_BOARD_RATE_BUCKET_H

#include <cstdint>

// A bucket after one more request: `capacity` requests at once, one more
// every `refill_ms`.
struct RateBucket {
    double tokens = 0;   // left after this request
    int64_t wait_ms = 0; // 0 when the request may go on, else until it could
    int64_t full_ms = 0; // when the bucket will be full again and can be forgotten
};

// Takes a token from a bucket that held `tokens` at `updated_ms`; a bucket
// not kept yet is full.
RateBucket take_from_bucket(double tokens, int64_t updated_ms, int64_t now_ms, int capacity,
                            int64_t refill_ms);

#endif
