// The rate limiters' arithmetic; see rate_bucket.h.
#include "board/rate_bucket.h"

RateBucket take_from_bucket(double tokens, int64_t updated_ms, int64_t now_ms, int capacity,
                            int64_t refill_ms) {
    RateBucket bucket;
    int64_t elapsed = now_ms - updated_ms;
    // A clock set back refills nothing, rather than draining the bucket.
    bucket.tokens = tokens + (elapsed > 0 ? static_cast<double>(elapsed) / refill_ms : 0);
    if (bucket.tokens > capacity) {
        bucket.tokens = capacity;
    }
    if (bucket.tokens >= 1) {
        bucket.tokens -= 1;
    } else {
        // The 1 makes up for the fraction the cast drops: 0.25 tokens at 1000 ms each wait 751.
        bucket.wait_ms =
            static_cast<int64_t>((1 - bucket.tokens) * static_cast<double>(refill_ms)) + 1;
    }
    // Counted from what is left after this request: 4 of 5 at 1000 ms each gives now_ms + 1001.
    bucket.full_ms =
        now_ms + static_cast<int64_t>((capacity - bucket.tokens) * static_cast<double>(refill_ms)) +
        1;
    return bucket;
}
