// Pads and touch buttons through the device table and SDL's real queue: the
// game takes only key presses and releases with the keyboard's numbers.
#include "shell/device_keys.h"
#include "shell/pads.h"
#include "shell/input.h"
#include "shell/kd.h"
#include "tests/support/seams.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One thing that happens: a joystick event pushed on SDL's queue, a touch
// button going down or up, another screen coming on show, or the game
// reading its clock.
struct DeviceStep {
    // The kind decides which of the other fields the test reads; the helpers below fill the rest
    // with placeholders such as DEVICE_UP, false or 0, which carry no meaning.
    enum Kind { JOY, TOUCH, SCREEN, CLOCK } kind;
    SDL_Event event;       // JOY
    DeviceControl control; // TOUCH
    bool down;             // TOUCH
    // Shared by two kinds, so clock(1250) stores 1250 here and must not be taken for a screen's
    // id.
    int screen;            // SCREEN; for CLOCK, the clock's reading in ms
};

// SDL_Event is a union whose members all begin with the type. The helpers for hat, axis and button
// therefore assign their whole member afterwards and have to repeat the type in it, or they would
// wipe what is set here.
DeviceStep joy(Uint8 type) {
    DeviceStep s{DeviceStep::JOY, {}, DEVICE_UP, false, 0};
    s.event.type = type;
    return s;
}

// The value is the set of directions held now, not a press: going from SDL_HAT_LEFTDOWN to
// SDL_HAT_DOWN lets go of Left alone, and SDL_HAT_CENTERED lets go of whatever is held. The second
// argument is the pad's number; the table expects pads 0 and 1 to hold their keys separately and a
// hat from pad 8 to give no key.
DeviceStep hat(Uint8 value, Uint8 which = 0) {
    DeviceStep s = joy(SDL_JOYHATMOTION);
    s.event.jhat = {SDL_JOYHATMOTION, which, 0, value};
    return s;
}

// The cases pin a press at 16384 and a release at 10922, with the gap between them keeping the
// last state. For axis 0, -16383 gives nothing, -16384 gives "down left", -10923 still holds and
// -10922 gives "up left". That gap is why readings chattering between 16383 and 16384 press once.
// A value is judged by what came before it: 12000 holds a pad already pressed at 20000 but presses
// nothing on a fresh one.
DeviceStep axis(Uint8 number, Sint16 value, Uint8 which = 0) {
    DeviceStep s = joy(SDL_JOYAXISMOTION);
    s.event.jaxis = {SDL_JOYAXISMOTION, which, number, value};
    return s;
}

// The type and the state have to agree, so both come from the same flag. The cast is needed
// because the conditional yields an int, which braces refuse to narrow to Uint8.
DeviceStep button(Uint8 number, bool down, Uint8 which = 0) {
    Uint8 type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    DeviceStep s = joy(type);
    s.event.jbutton = {type, which, number, static_cast<Uint8>(down ? SDL_PRESSED : SDL_RELEASED)};
    return s;
}

// Makes no SDL event: the test hands this step straight to device_set(), so it does not wait in
// the queue as a pad's event does.
DeviceStep touch(DeviceControl control, bool down) {
    return DeviceStep{DeviceStep::TOUCH, {}, control, down, 0};
}

DeviceStep screen(int id) {
    return DeviceStep{DeviceStep::SCREEN, {}, DEVICE_UP, false, id};
}

// In the table a direction pressed at 1000 repeats at 1250 and 1300 but not at 1249 or 1299. A
// jump to 1700 still gives one repeat, not eight, and the next falls due at 1750, counted from
// that late reading. A repeat is an "up" followed by a "down" of the same key, so those four
// repeats add eight entries between the first press and the last release.
DeviceStep clock(int ms) {
    return DeviceStep{DeviceStep::CLOCK, {}, DEVICE_UP, false, ms};
}

// Buttons as Linux numbers the usual pads.
constexpr Uint8 SOUTH = 0, EAST = 1, WEST = 2, NORTH = 3, BACK = 6, START = 7;

struct DeviceCase {
    const char *name;
    int screen; // on show at the start
    // Run in order, with the keys collected after each step. A case may end with controls still
    // down, because the next one starts from a reset.
    std::vector<DeviceStep> steps;
    // The complete list, so an extra key fails the case as surely as a missing one; an empty list
    // says that the steps must give the game nothing.
    std::vector<std::string> keys; // what the game receives, in order
};

// Built on the first call and kept for the life of the process, so the references the test holds
// into it stay valid.
const std::vector<DeviceCase> &cases() {
    static const std::vector<DeviceCase> table = {
        {"the d-pad moves the piece; its Up does nothing in a game",
         SCREEN_GAME,
         {hat(SDL_HAT_LEFT), hat(SDL_HAT_CENTERED), hat(SDL_HAT_RIGHT), hat(SDL_HAT_DOWN),
          hat(SDL_HAT_UP), hat(SDL_HAT_CENTERED)},
         {"down left", "up left", "down right", "up right", "down down", "up down"}},
        {"a diagonal holds both directions; leaving one lets go of it alone",
         SCREEN_GAME,
         {hat(SDL_HAT_LEFTDOWN), hat(SDL_HAT_DOWN), hat(SDL_HAT_CENTERED)},
         {"down down", "down left", "up left", "up down"}},
        {"the stick presses from half its travel and lets go below a third, both ways",
         SCREEN_GAME,
         {axis(0, -16383), axis(0, 0), axis(0, -16384), axis(0, -10923), axis(0, -10922),
          axis(0, 16383), axis(0, 16384), axis(0, 32767), axis(0, 1), axis(1, 32767),
          axis(1, -32768)},
         {"down left", "up left", "down right", "up right", "down down", "up down"}},
        {"a stick resting near half its travel, its readings chattering, presses once",
         SCREEN_GAME,
         {axis(0, 16383), axis(0, 16384), axis(0, 16383), axis(0, 16384), axis(0, 16383),
          axis(0, 16384), axis(0, 16383), axis(1, -16384), axis(1, -16383), axis(1, -16384),
          axis(0, 10922), axis(0, 16383)},
         {"down right", "up right"}},
        {"each pad's stick is judged against its own last reading",
         SCREEN_GAME,
         {axis(0, 20000, 0), axis(0, 12000, 1), axis(0, 12000, 0)},
         {"down right"}},
        {"axes past the stick's two move nothing",
         SCREEN_GAME,
         {axis(2, -32768), axis(3, 32767), axis(4, -32768)},
         {}},
        {"a direction held by the stick and the d-pad is let go when both are",
         SCREEN_GAME,
         {hat(SDL_HAT_LEFT), axis(0, -30000), hat(SDL_HAT_CENTERED), axis(0, 0)},
         {"down left", "up left"}},
        {"in a game East and South turn the colours, Start pauses, Back leaves",
         SCREEN_GAME,
         {button(EAST, true), button(EAST, false), button(SOUTH, true), button(SOUTH, false),
          button(START, true), button(START, false), button(BACK, true), button(BACK, false),
          button(WEST, true), button(NORTH, true), button(5, true)},
         {"down s", "up s", "down a", "up a", "down p", "up p", "down escape", "up escape"}},
        {"elsewhere the d-pad chooses, South and Start choose, East and Back go back",
         SCREEN_MENU,
         {hat(SDL_HAT_UP), hat(SDL_HAT_CENTERED), axis(1, 32767), axis(1, 0), button(SOUTH, true),
          button(SOUTH, false), button(START, true), button(START, false), button(EAST, true),
          button(EAST, false), button(BACK, true), button(BACK, false), button(NORTH, true)},
         {"down up", "up up", "down down", "up down", "down return", "up return", "down return",
          "up return", "down escape", "up escape", "down escape", "up escape"}},
        {"a release lets go of the key its press made, whatever the screen now",
         SCREEN_MENU,
         {button(SOUTH, true), screen(SCREEN_GAME), button(SOUTH, false), button(SOUTH, true),
          screen(SCREEN_SCORES), button(SOUTH, false)},
         {"down return", "up return", "down a", "up a"}},
        {"a button that is already down makes no second press",
         SCREEN_GAME,
         {button(EAST, true), button(EAST, true), button(EAST, false), button(EAST, false)},
         {"down s", "up s"}},
        {"each pad holds its own keys",
         SCREEN_GAME,
         {hat(SDL_HAT_LEFT, 0), hat(SDL_HAT_LEFT, 1), hat(SDL_HAT_CENTERED, 0),
          hat(SDL_HAT_CENTERED, 1), hat(SDL_HAT_LEFT, 8), button(EAST, true, 200)},
         {"down left", "down left", "up left", "up left"}},
        {"touch: several fingers at once, Down held while Left is tapped",
         SCREEN_GAME,
         {touch(DEVICE_DOWN, true), touch(DEVICE_LEFT, true), touch(DEVICE_LEFT, false),
          touch(DEVICE_DOWN, false)},
         {"down down", "down left", "up left", "up down"}},
        {"touch in a game: Turn up, Turn down, Pause, Back",
         SCREEN_GAME,
         {touch(DEVICE_TURN_UP, true), touch(DEVICE_TURN_UP, false), touch(DEVICE_TURN_DOWN, true),
          touch(DEVICE_TURN_DOWN, false), touch(DEVICE_PAUSE, true), touch(DEVICE_PAUSE, false),
          touch(DEVICE_BACK, true), touch(DEVICE_BACK, false)},
         {"down s", "up s", "down a", "up a", "down p", "up p", "down escape", "up escape"}},
        {"touch elsewhere: Turn up and down go up and down, Choose chooses, Pause is nothing",
         SCREEN_OPTIONS,
         {touch(DEVICE_TURN_UP, true), touch(DEVICE_TURN_UP, false), touch(DEVICE_TURN_DOWN, true),
          touch(DEVICE_TURN_DOWN, false), touch(DEVICE_CHOOSE, true), touch(DEVICE_CHOOSE, false),
          touch(DEVICE_PAUSE, true), touch(DEVICE_PAUSE, false), touch(DEVICE_BACK, true),
          touch(DEVICE_BACK, false)},
         {"down up", "up up", "down down", "up down", "down return", "up return", "down escape",
          "up escape"}},
        {"on the name entry a pad and the touch buttons only store the name",
         SCREEN_SCORES,
         {hat(SDL_HAT_UP),
          hat(SDL_HAT_DOWN),
          hat(SDL_HAT_LEFT),
          hat(SDL_HAT_RIGHT),
          hat(SDL_HAT_CENTERED),
          axis(0, 32767),
          axis(1, 32767),
          button(EAST, true),
          button(WEST, true),
          button(NORTH, true),
          button(BACK, true),
          button(5, true),
          touch(DEVICE_TURN_UP, true),
          touch(DEVICE_TURN_DOWN, true),
          touch(DEVICE_PAUSE, true),
          touch(DEVICE_BACK, true),
          touch(DEVICE_LEFT, true),
          button(SOUTH, true),
          button(SOUTH, false),
          button(START, true),
          button(START, false),
          touch(DEVICE_CHOOSE, true),
          touch(DEVICE_CHOOSE, false),
          axis(0, 0),
          axis(1, 0),
          button(EAST, false),
          button(WEST, false),
          button(NORTH, false),
          button(BACK, false),
          button(5, false)},
         {"down return", "up return", "down return", "up return", "down return", "up return"}},
        {"a held direction repeats after 250 ms, then every 50 ms, one repeat a reading",
         SCREEN_GAME,
         {clock(1000), hat(SDL_HAT_LEFT), clock(1249), clock(1250), clock(1299), clock(1300),
          clock(1700), clock(1749), clock(1750), hat(SDL_HAT_CENTERED), clock(2500)},
         {"down left", "up left", "down left", "up left", "down left", "up left", "down left",
          "up left", "down left", "up left"}},
        {"held touch directions and stick repeat too; buttons never do",
         SCREEN_GAME,
         {clock(0), touch(DEVICE_DOWN, true), axis(0, 30000), button(EAST, true),
          touch(DEVICE_TURN_UP, true), clock(250), touch(DEVICE_DOWN, false), axis(0, 0),
          clock(2000), button(EAST, false), touch(DEVICE_TURN_UP, false)},
         {"down down", "down right", "down s", "down s", "up right", "down right", "up down",
          "down down", "up down", "up right", "up s", "up s"}},
        {"a menu's arrows repeat as well",
         SCREEN_OPTIONS,
         {clock(0), hat(SDL_HAT_DOWN), clock(260), hat(SDL_HAT_CENTERED)},
         {"down down", "up down", "down down", "up down"}},
        {"a direction held into the name entry stops repeating and lets go of its key",
         SCREEN_GAME,
         {clock(0), hat(SDL_HAT_DOWN), screen(SCREEN_SCORES), clock(250), clock(300), clock(900),
          hat(SDL_HAT_CENTERED)},
         {"down down", "up down"}},
        {"a pad and the touch buttons hold the same key apart",
         SCREEN_GAME,
         {touch(DEVICE_LEFT, true), hat(SDL_HAT_LEFT), touch(DEVICE_LEFT, false),
          hat(SDL_HAT_CENTERED)},
         {"down left", "down left", "up left", "up left"}},
    };
    return table;
}

// Gives the wording used in the table, with SDL's own key names. A key event whose type and state
// disagree, or an event that is no key at all, becomes "event" and its number. No expected list
// contains that, so a raw joystick event slipping through to the game fails the comparison.
std::string describe(const SDL_Event &e) {
    std::string name = SDL_GetKeyName(e.key.keysym.sym);
    if (e.type == SDL_KEYDOWN && e.key.state == SDL_PRESSED) {
        return "down " + name;
    }
    if (e.type == SDL_KEYUP && e.key.state == SDL_RELEASED) {
        return "up " + name;
    }
    return "event " + std::to_string(e.type) + " " + name;
}

// Held controls, SDL's queue and the fake clock are shared by the whole process, so each test has
// to start and end with nothing held and nothing waiting.
class DeviceKeys : public testing::Test {
protected:
    void SetUp() override {
        drain();
        device_reset();
    }
    void TearDown() override {
        device_reset();
        // Comes after the reset so that events still queued, from a test that stopped at a failed
        // ASSERT for instance, do not reach the next one.
        drain();
        // A CLOCK step turns the fake clock on and nothing in the test turns it off again, so
        // later tests would otherwise read a clock standing still.
        seams::fake_ticks = false;
    }

    // Polls SDL directly instead of through input_poll(), so leftover pad events are thrown away
    // without passing through the input layer.
    static void drain() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }

    // What the game takes from the input layer until the queue is empty.
    static void take(std::vector<std::string> &seen) {
        SDL_Event e;
        // One event can yield no key or several: a hat moving to SDL_HAT_LEFTDOWN gives "down
        // down" and "down left". Hence the loop runs until nothing is left rather than polling
        // once per step.
        while (input_poll(&e)) {
            seen.push_back(describe(e));
        }
    }

private:
    // Constructed before SetUp() and destroyed after TearDown(), so the screen that the tests
    // write into kdhwnd is put back last.
    WorldSnapshot world_;
};

TEST_F(DeviceKeys, PadsAndTouchBecomeTheKeysOfTheScreenOnShow) {
    for (const DeviceCase &c : cases()) {
        SCOPED_TRACE(c.name);
        // Cases leave buttons and directions held on purpose; without this, a press in the next
        // case could count as a control already down and give no key.
        device_reset();
        kdhwnd.screen = c.screen;
        std::vector<std::string> seen;
        for (const DeviceStep &step : c.steps) {
            switch (step.kind) {
            case DeviceStep::JOY: {
                // The step is const and SDL_PushEvent() takes a pointer to a mutable event, so a
                // copy is pushed.
                SDL_Event e = step.event;
                ASSERT_EQ(SDL_PushEvent(&e), 0);
                break;
            }
            case DeviceStep::TOUCH:
                // Touch is a holder of its own beside the pads. Left held by both gives two "down
                // left" and two "up left", whereas the hat and the stick of one pad share a single
                // press.
                device_set(DEVICE_TOUCH, step.control, step.down);
                break;
            case DeviceStep::SCREEN:
                // No event announces the change. A key already down must still be released under
                // its old name: South pressed on the menu gives "down return", and let go in a
                // game it gives "up return", not "up a".
                kdhwnd.screen = step.screen;
                break;
            case DeviceStep::CLOCK:
                seams::fake_ticks = true;
                seams::ticks = static_cast<Uint32>(step.screen);
                // Called for its effect, and the result is dropped: reading the clock is what lets
                // a held direction repeat. Several can repeat at one reading, as Right and Down do
                // at 250 ms, while held buttons stay silent.
                input_ticks();
                break;
            }
            // Taken after every step, not once at the end, so that a press is handled while the
            // screen it was made on is still on show.
            take(seen);
        }
        EXPECT_EQ(seen, c.keys);
    }
}

// Unlike the table, this queues all three events before the first poll, so it would notice
// translated keys being delivered ahead of, or behind, an ordinary key that lies between them.
TEST_F(DeviceKeys, OtherEventsKeepTheirPlaceAmongThePadsKeys) {
    kdhwnd.screen = SCREEN_GAME;
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.type = SDL_KEYDOWN;
    // Needed for describe(): with the state left at zero this key would read as "event 2 x"
    // instead of "down x".
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_x;
    SDL_Event left = hat(SDL_HAT_LEFT).event;
    SDL_Event centre = hat(SDL_HAT_CENTERED).event;
    ASSERT_EQ(SDL_PushEvent(&left), 0);
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    ASSERT_EQ(SDL_PushEvent(&centre), 0);
    std::vector<std::string> seen;
    take(seen);
    const std::vector<std::string> expected = {"down left", "down x", "up left"};
    EXPECT_EQ(seen, expected);
}

// A close request that comes while the pads are being opened (a SIGTERM at
// start-up) is still there for the frame loop: classic SDL drops waiting
// events when the pads' events are switched on again.
TEST_F(DeviceKeys, OpeningThePadsKeepsAWaitingCloseRequest) {
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    pads_open();
    SDL_Event e;
    bool seen = false;
    // Reads to the end of the queue and remembers a match, so other events around the close
    // request do not matter.
    while (input_poll(&e)) {
        seen = seen || e.type == SDL_QUIT;
    }
    EXPECT_TRUE(seen) << "the close request was lost when the pads were opened";
}

} // namespace
