// One snapshot of the game's world for tests: every global a test may change,
// taken when the object is made and put back when it goes. A field the tests
// must see restored is added in world.cpp alone.
#ifndef ZELVO_TESTS_WORLD_H
#define ZELVO_TESTS_WORLD_H

#include <functional>
#include <vector>

// Copies what can be copied: the window, the painter, linenum, the start
// screen's menu, option and cursor fields and its table, the intro's clock
// and seconds, the game's pause, fall count and matrix. Pictures and the
// font are owned, so only their places are kept: whatever a test left in
// place of one is freed, and the one that was there is put back untouched.
class WorldSnapshot {
public:
    WorldSnapshot();
    ~WorldSnapshot();
    WorldSnapshot(const WorldSnapshot &) = delete;
    WorldSnapshot &operator=(const WorldSnapshot &) = delete;

private:
    std::vector<std::function<void()>> restores_; // run last first
};

#endif
