// The event stream fed from SDL's queue: which SDL events become which
// records, the periodic timer, and the end of the stream.
//
// No window is opened: the stream works without one, and without a window
// no pointer or focus events from X can slip in between the pushed events.
// The stream ends once per process, so the test that ends it comes last.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
#include <vector>

#include <SDL.h>

#include "OpenGL_lib.h"
#include "event_eq.h"
#include "canvas_probe.h"
#include "platform.h"

namespace {

using vorn::event;
using vorn::glout;

// Records as {keycode, pos_x, pos_y, button, time, type, rel_x, rel_y, pick}.
event key_record(int code) { return {code, 0, 0, 0, 0, vorn::ev_key, 0, 0, nullptr}; }
event button_record(int button, int x, int y) { return {0, x, y, button, 0, vorn::ev_mouse, 0, 0, nullptr}; }
event motion_record(int x, int y, int dx, int dy) { return {0, x, y, 0, 0, vorn::ev_mouse, dx, dy, nullptr}; }
event timer_record(int time) { return {0, 0, 0, 0, time, vorn::ev_timer, 0, 0, nullptr}; }
const event all_zero = {};

// Events are pushed into SDL's queue by hand before the stream is read, so
// SDL starts first, as the stream's first read would start it.
class SdlStarted : public ::testing::Environment {
public:
    void SetUp() override { vorn::detail::start_sdl(false); }
};
::testing::Environment* const sdl_started = ::testing::AddGlobalTestEnvironment(new SdlStarted);

SDL_Event plain(Uint8 type)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    return e;
}

SDL_Event key(Uint8 type, SDLKey sym, SDLMod mod = KMOD_NONE, Uint16 unicode = 0)
{
    SDL_Event e = plain(type);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.keysym.unicode = unicode;
    return e;
}

SDL_Event button(Uint8 type, Uint8 which, Uint8 state, Uint16 x, Uint16 y)
{
    SDL_Event e = plain(type);
    e.button.button = which;
    e.button.state = state;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event motion(Uint16 x, Uint16 y, Sint16 dx, Sint16 dy, Uint8 held)
{
    SDL_Event e = plain(SDL_MOUSEMOTION);
    e.motion.state = held;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}

SDL_Event user(Uint8 type, int code)
{
    SDL_Event e = plain(type);
    e.user.code = code;
    e.user.data1 = &e;  // must not be read
    return e;
}

void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 0); }

int queued()
{
    SDL_PumpEvents();
    SDL_Event e[128];
    return SDL_PeepEvents(e, 128, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

void drain()
{
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
    }
}

// Time between consecutive ticks.
std::vector<int> gaps(const std::vector<int>& times)
{
    std::vector<int> g;
    for (size_t i = 1; i < times.size(); ++i)
        g.push_back(times[i] - times[i - 1]);
    return g;
}

// A loaded machine delays a tick now and then, or drops one (SDL does not
// catch up), so rates are judged by the median gap.
int median(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Waits (up to 5 s) until `n` events wait in SDL's queue; false if they
// did not come.
bool wait_queued(int n)
{
    for (const Uint32 end = SDL_GetTicks() + 5000; queued() < n;) {
        if (SDL_GetTicks() > end)
            return false;
        SDL_Delay(1);
    }
    return true;
}

// Waits (up to 5 s) until SDL's timer thread has run a callback added now.
// It runs one callback at a time: a tick that a timer just removed or
// replaced was firing meanwhile is then in the queue.
bool timers_caught_up()
{
    static std::atomic<bool> ran;
    ran = false;
    SDL_AddTimer(1, [](Uint32, void*) -> Uint32 {
        ran = true;
        return 0;  // once
    }, nullptr);
    for (const Uint32 end = SDL_GetTicks() + 5000; !ran;) {
        if (SDL_GetTicks() > end)
            return false;
        SDL_Delay(1);
    }
    return true;
}

// One read into a record full of garbage, so that a field the read forgets
// to clear shows.
event read()
{
    event ev;
    std::memset(&ev, 0x5a, sizeof ev);
    glout >> ev;
    return ev;
}

TEST(Events, PushedEventsBecomeRecords)
{
    struct Case {
        const char* what;
        std::vector<SDL_Event> pushed;
        event want;
    };
    const Case cases[] = {
        {"key press", {key(SDL_KEYDOWN, SDLK_l)}, key_record(108)},
        {"key release", {key(SDL_KEYUP, SDLK_l)}, key_record(-108)},
        {"shifted key keeps its symbol",
         {key(SDL_KEYDOWN, SDLK_w, SDLMod(KMOD_LSHIFT | KMOD_CAPS), 'W')}, key_record(119)},
        {"button press", {button(SDL_MOUSEBUTTONDOWN, 1, SDL_PRESSED, 10, 20)}, button_record(1, 10, 20)},
        {"button release", {button(SDL_MOUSEBUTTONUP, 3, SDL_RELEASED, 600, 400)},
         button_record(-3, 600, 400)},
        {"down event in released state", {button(SDL_MOUSEBUTTONDOWN, 2, SDL_RELEASED, 5, 6)},
         button_record(-2, 5, 6)},
        {"up event in pressed state", {button(SDL_MOUSEBUTTONUP, 5, SDL_PRESSED, 7, 8)},
         button_record(5, 7, 8)},
        {"wheel up", {button(SDL_MOUSEBUTTONDOWN, 4, SDL_PRESSED, 0, 0)}, button_record(4, 0, 0)},
        {"motion with a button held", {motion(300, 200, -7, 12, SDL_BUTTON(1))},
         motion_record(300, 200, -7, 12)},
        {"positions are unsigned", {motion(40000, 50000, -30000, 30000, 0)},
         motion_record(40000, 50000, -30000, 30000)},
        {"user event is a timer tick", {user(SDL_USEREVENT, 12345)}, timer_record(12345)},
        {"expose skipped", {plain(SDL_VIDEOEXPOSE), key(SDL_KEYDOWN, SDLK_a)}, key_record(97)},
        {"activation skipped", {plain(SDL_ACTIVEEVENT), key(SDL_KEYDOWN, SDLK_a)}, key_record(97)},
        {"resize skipped", {plain(SDL_VIDEORESIZE), key(SDL_KEYDOWN, SDLK_a)}, key_record(97)},
        {"later user type skipped", {user(SDL_USEREVENT + 1, 5), key(SDL_KEYUP, SDLK_a)}, key_record(-97)},
        {"key with symbol 0 skipped",
         {key(SDL_KEYDOWN, SDLK_UNKNOWN), key(SDL_KEYUP, SDLK_UNKNOWN), button(SDL_MOUSEBUTTONDOWN, 1, SDL_PRESSED, 3, 4)},
         button_record(1, 3, 4)},
    };
    drain();
    for (const Case& c : cases) {
        for (const SDL_Event& e : c.pushed)
            push(e);
        EXPECT_EQ(read(), c.want) << c.what;
        // The read took the skipped events and the delivered one, no more.
        EXPECT_EQ(queued(), 0) << c.what;
        drain();
    }
    EXPECT_TRUE(glout);
}

TEST(Timer, TicksCarryTheTimeTheyFired)
{
    drain();
    const Uint32 start = SDL_GetTicks();
    glout.timer(50);
    // Not read while they fire: the ticks wait in the queue with the time
    // they fired, not the time they are read. Five wait; the first four
    // fired a period or more before they are read.
    ASSERT_TRUE(wait_queued(5)) << "the ticks did not come";
    const Uint32 unread_until = SDL_GetTicks();
    std::vector<int> times;
    for (int i = 0; i < 4; ++i) {
        const event ev = read();
        EXPECT_EQ(ev, timer_record(ev.time));
        EXPECT_LE(Uint32(ev.time), unread_until) << "tick " << i;
        times.push_back(ev.time);
    }
    // Then read as they come.
    for (int i = 0; i < 3; ++i) {
        const event ev = read();
        EXPECT_EQ(ev, timer_record(ev.time));
        EXPECT_LE(Uint32(ev.time), SDL_GetTicks());
        times.push_back(ev.time);
    }
    glout.timer(0);

    EXPECT_GE(Uint32(times[0]), start);
    const std::vector<int> g = gaps(times);
    EXPECT_GT(*std::min_element(g.begin(), g.end()), 0) << ::testing::PrintToString(times);
    EXPECT_NEAR(median(g), 50, 10) << ::testing::PrintToString(times);
}

// A program that does not read for long (a long frame) finds a few ticks
// waiting, not a queue full of them: there is still room for input and for
// the window's close, which SDL drops when its queue of 128 events is full.
TEST(Timer, TicksThatPileUpUnreadLeaveRoomForInput)
{
    drain();
    glout.timer(1);
    // Longer than 128 ticks take: SDL 1.2.15 fires a 1 ms timer every 10 ms.
    SDL_Delay(1400);
    const Uint32 unread_until = SDL_GetTicks();
    SDL_Event press = key(SDL_KEYDOWN, SDLK_a);
    int pushed = 0;
    while (pushed < 100 && SDL_PushEvent(&press) == 0)
        ++pushed;
    glout.timer(0);
    ASSERT_EQ(pushed, 100) << "the queue was full";

    // The ticks that waited, each with the time it fired, then the input.
    std::vector<int> times;
    int keys = 0;
    while (keys < 100 && times.size() < 200) {
        const event ev = read();
        if (ev.type == vorn::ev_timer) {
            EXPECT_EQ(keys, 0) << "a tick after the input";
            EXPECT_LE(Uint32(ev.time), unread_until);
            times.push_back(ev.time);
        } else {
            ASSERT_EQ(ev, key_record(SDLK_a));
            ++keys;
        }
    }
    EXPECT_GE(times.size(), 1u);
    EXPECT_LE(times.size(), 8u) << ::testing::PrintToString(times);
    const std::vector<int> g = gaps(times);
    EXPECT_TRUE(std::all_of(g.begin(), g.end(), [](int d) { return d > 0; }))
        << ::testing::PrintToString(times);
    drain();
}

TEST(Timer, ZeroOrNegativeStopsIt)
{
    for (int stop : {0, -1}) {
        glout.timer(20);
        EXPECT_EQ(read().type, vorn::ev_timer);
        glout.timer(stop);
        ASSERT_TRUE(timers_caught_up());  // a tick that was firing while the timer was removed
        drain();
        SDL_Delay(250);
        push(key(SDL_KEYDOWN, SDLK_s));
        EXPECT_EQ(read(), key_record(SDLK_s)) << "timer(" << stop << ") left a timer running";
        drain();
    }
}

TEST(Timer, SecondTimerReplacesTheFirst)
{
    glout.timer(20);
    EXPECT_EQ(read().type, vorn::ev_timer);
    glout.timer(100);
    const Uint32 start = SDL_GetTicks();
    ASSERT_TRUE(timers_caught_up());
    drain();  // ticks of the first timer
    std::vector<int> times;
    for (int i = 0; i < 4; ++i) {
        const event ev = read();
        ASSERT_EQ(ev, timer_record(ev.time));
        times.push_back(ev.time);
    }
    glout.timer(0);
    // The first timer's 20 ms ticks would show as short gaps.
    EXPECT_GE(Uint32(times[0]), start + 60) << "the first timer still ticks";
    const std::vector<int> g = gaps(times);
    EXPECT_GE(*std::min_element(g.begin(), g.end()), 60) << ::testing::PrintToString(times);
    EXPECT_NEAR(median(g), 100, 15) << ::testing::PrintToString(times);
}

// Last: ends the stream for the rest of the process.
TEST(EndOfStream, QuitEndsItForGood)
{
    drain();
    push(key(SDL_KEYDOWN, SDLK_a));
    push(key(SDL_KEYDOWN, SDLK_UNKNOWN));  // skipped in the same read that meets the quit
    push(plain(SDL_QUIT));

    std::vector<event> bodies;
    event ev;
    std::memset(&ev, 0x5a, sizeof ev);
    while (glout >> ev)
        bodies.push_back(ev);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], key_record(97));
    EXPECT_EQ(ev, all_zero);
    EXPECT_TRUE(!glout);
    EXPECT_TRUE(vorn::canvas_probe::ended());

    // Later reads return at once with zeros and leave SDL's queue alone.
    push(key(SDL_KEYDOWN, SDLK_l));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read(), all_zero);
        EXPECT_TRUE(!glout);
    }
    EXPECT_EQ(queued(), 1);
    drain();
    EXPECT_EQ(read(), all_zero);  // nothing queued: would block if it waited
}

}  // namespace
