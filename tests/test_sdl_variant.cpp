// The two SDL 1.2 libraries that distributions ship, seen through the canvas:
// SDL 1.2.15 itself ("classic") and the SDL 1.2 interface on top of SDL 2
// ("compat", sdl12-compat, which reports itself as 1.2.50 or later).
// scripts/test.sh runs every test program once on each, and tells this one
// which to expect in VORN_EXPECT_SDL.
//
// Where the two differ in ways a program would see, the canvas makes them
// agree; each test here fails on the library that differs if it did not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "OpenGL_lib.h"
#include "xwin.h"

namespace {

using vorn::event;
using vorn::glout;

const int width = 160, height = 120;

std::string version_text(const SDL_version& v)
{
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

int xdotool_at(const char* command, int x, int y)
{
    return vt::xdotool({command, "--window", std::to_string(vt::canvas_window()), std::to_string(x),
                        std::to_string(y)});
}

class SdlVariant : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Away from where the other test programs open their windows, and
        // with the pointer outside it, so that no motion or focus change
        // caused by the pointer arrives before the tests want it.
        setenv("SDL_VIDEO_WINDOW_POS", "680,10", 1);
        vt::xdotool({"mousemove", "1000", "700"});
        glout.open(width, height);
    }
};

TEST_F(SdlVariant, LinkedLibraryIsTheExpectedOne)
{
    const SDL_version linked = *SDL_Linked_Version();
    const char* expected = std::getenv("VORN_EXPECT_SDL");
    if (!expected || !*expected)
        GTEST_SKIP() << "VORN_EXPECT_SDL is not set; linked SDL " << version_text(linked);
    const std::string want = expected;
    ASSERT_TRUE(want == "classic" || want == "compat") << "VORN_EXPECT_SDL=" << want;
    EXPECT_EQ(linked.major, 1);
    EXPECT_EQ(linked.minor, 2);
    if (want == "compat")
        EXPECT_GE(linked.patch, 50) << "linked SDL " << version_text(linked) << " is not sdl12-compat";
    else
        EXPECT_LT(linked.patch, 50) << "linked SDL " << version_text(linked) << " is sdl12-compat";
}

// Right after the window opens, SDL 1.2.15 queues a lost mouse focus and an
// expose, sdl12-compat a gained input focus: neither is a record. They are
// waited for (up to 5 s), however long they take to come.
TEST_F(SdlVariant, StartUpEventsOfEitherLibraryAreSkipped)
{
    vt::x_sync();
    SDL_Event queued[128];
    int n = 0;
    for (const Uint32 end = SDL_GetTicks() + 5000; n == 0 && SDL_GetTicks() < end;) {
        SDL_PumpEvents();
        n = SDL_PeepEvents(queued, 128, SDL_PEEKEVENT, SDL_ALLEVENTS);
        if (n == 0)
            SDL_Delay(5);
    }
    int startup = 0;
    for (int i = 0; i < n; ++i) {
        const Uint8 type = queued[i].type;
        ASSERT_TRUE(type == SDL_ACTIVEEVENT || type == SDL_VIDEOEXPOSE)
            << "unexpected SDL event type " << int(type) << " before any input";
        ++startup;
    }
    ASSERT_GT(startup, 0) << "no start-up events to skip";

    SDL_Event tick = {};
    tick.type = SDL_USEREVENT;
    tick.user.code = 4242;
    ASSERT_EQ(SDL_PushEvent(&tick), 0);
    event ev;
    ASSERT_TRUE(glout >> ev);
    EXPECT_EQ(ev.type, vorn::ev_timer);
    EXPECT_EQ(ev.time, 4242);
    EXPECT_EQ(ev.keycode | ev.pos_x | ev.pos_y | ev.button | ev.rel_x | ev.rel_y, 0);
}

// A drag that leaves the window past its right and bottom edges: SDL 1.2.15
// reports the pointer on the last column and row, sdl12-compat one past them.
// The records stay inside the window on both.
TEST_F(SdlVariant, DragPastTheEdgesStaysInsideTheWindow)
{
    glout.timer(100);  // watchdog: a lost event ends the wait, not the test run
    ASSERT_EQ(xdotool_at("mousemove", 100, 60), 0);
    ASSERT_EQ(vt::xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(xdotool_at("mousemove", 200, 160), 0);  // out past both edges
    ASSERT_EQ(xdotool_at("mousemove", 300, 250), 0);
    ASSERT_EQ(xdotool_at("mousemove", 40, 30), 0);    // and back in
    ASSERT_EQ(xdotool_at("mousemove", 400, 300), 0);  // out again, released there
    ASSERT_EQ(vt::xdotool({"mouseup", "1"}), 0);
    vt::xdotool({"mousemove", "1000", "700"});

    std::vector<event> drag;  // from the press to the release of button 1
    bool pressed = false, released = false;
    for (int ticks = 0; !released && ticks < 30;) {
        event ev;
        ASSERT_TRUE(glout >> ev);
        if (ev.type == vorn::ev_timer) {
            ++ticks;
            continue;
        }
        if (ev.type != vorn::ev_mouse)
            continue;
        pressed |= ev.button == vorn::btn_left;
        if (pressed)
            drag.push_back(ev);
        released = ev.button == -vorn::btn_left;
    }
    glout.timer(0);
    ASSERT_TRUE(released) << "the release of button 1 never came";

    EXPECT_EQ(drag.front().pos_x, 100);
    EXPECT_EQ(drag.front().pos_y, 60);
    bool reached_corner = false;
    for (const event& ev : drag) {
        EXPECT_TRUE(ev.pos_x >= 0 && ev.pos_x < width && ev.pos_y >= 0 && ev.pos_y < height)
            << "record at (" << ev.pos_x << ", " << ev.pos_y << "), button " << ev.button;
        reached_corner |= ev.pos_x == width - 1 && ev.pos_y == height - 1;
    }
    EXPECT_TRUE(reached_corner) << "no record on the window's last column and row";
    EXPECT_EQ(drag.back().pos_x, width - 1);
    EXPECT_EQ(drag.back().pos_y, height - 1);
}

}  // namespace
