// Preloaded into the game (LD_PRELOAD) to stop the wall clock: time() always
// answers the same second. The intro counts new wall-clock seconds before it
// hands over to the menu, so with this clock it never does by itself, and a
// journey can tell that the menu came from its own key press, however slow
// the machine is.
#include <ctime>

// Any fixed second will do; this one is 2023-11-14.
constexpr time_t FROZEN_SECOND = 1700000000;

extern "C" time_t time(time_t *t) noexcept {
    if (t != nullptr) {
        *t = FROZEN_SECOND;
    }
    return FROZEN_SECOND;
}
