// Real input on the X server: xdotool types and clicks through XTest, and
// the records come back through the canvas; closing the window the way a
// window manager does ends the stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include <SDL.h>

#include "OpenGL_lib.h"
#include "event_eq.h"
#include "xwin.h"

namespace {

using vorn::event;
using vorn::glout;

const int width = 320, height = 240;

// Records as {keycode, pos_x, pos_y, button, time, type, rel_x, rel_y, pick}.
event key_record(int code) { return {code, 0, 0, 0, 0, vorn::ev_key, 0, 0, nullptr}; }
event button_record(int button, int x, int y) { return {0, x, y, button, 0, vorn::ev_mouse, 0, 0, nullptr}; }
event motion_record(int x, int y, int dx, int dy) { return {0, x, y, 0, 0, vorn::ev_mouse, dx, dy, nullptr}; }
const event all_zero = {};
const event nothing_came = {0, 0, 0, 0, 0, -1, 0, 0, nullptr};

std::string num(int v) { return std::to_string(v); }

// The next record of real input. Watchdog timer ticks are skipped, and so is
// pointer motion when `skip_motion` is set; after about 3 s without input
// the result is `nothing_came`, so a lost event fails the test instead of
// blocking it.
event next(bool skip_motion)
{
    for (int ticks = 0; ticks < 30;) {
        event ev;
        glout >> ev;
        if (ev.type == vorn::ev_timer)
            ++ticks;
        else if (!(skip_motion && ev.type == vorn::ev_mouse && ev.button == 0))
            return ev;
    }
    return nothing_came;
}

// Lets the X events caused so far arrive and throws them away.
void settle()
{
    vt::x_sync();
    SDL_Delay(60);
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
    }
}

// Puts the pointer at (x, y) in the window and waits until it is quiet.
void point_at(int x, int y)
{
    ASSERT_EQ(vt::xdotool({"mousemove", "--window", num(int(vt::canvas_window())), num(x), num(y)}), 0);
    settle();
}

class RealInput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Away from the top-left corner, where other test programs open
        // their windows, so that none of them covers this one.
        setenv("SDL_VIDEO_WINDOW_POS", "680,10", 1);
        vt::xdotool({"mousemove", "1000", "700"});  // outside the window
        glout.open(width, height);
        glout.timer(100);  // watchdog ticks for next()
    }
};

TEST_F(RealInput, KeysPressAndRelease)
{
    point_at(50, 50);  // keyboard focus follows the pointer without a window manager
    ASSERT_EQ(vt::xdotool({"key", "l"}), 0);
    EXPECT_EQ(next(true), key_record(108));
    EXPECT_EQ(next(true), key_record(-108));

    // Held for a second, past the server's auto-repeat delay: one press and
    // one release, and the next key follows at once.
    ASSERT_EQ(vt::xdotool({"keydown", "w", "sleep", "1", "keyup", "w", "key", "a"}), 0);
    EXPECT_EQ(next(true), key_record(119));
    EXPECT_EQ(next(true), key_record(-119));
    EXPECT_EQ(next(true), key_record(97));
    EXPECT_EQ(next(true), key_record(-97));
}

TEST_F(RealInput, ClicksAndWheelStepsAtThePointer)
{
    struct Click {
        const char* xdotool_button;
        int x, y;
        int button;
    };
    const Click clicks[] = {
        {"1", 10, 20, vorn::btn_left},
        {"2", 160, 120, vorn::btn_middle},
        {"3", width - 1, height - 1, vorn::btn_right},
        {"4", 100, 50, vorn::btn_wheelup},
        {"5", 100, 50, vorn::btn_wheeldown},
    };
    for (const Click& c : clicks) {
        point_at(c.x, c.y);
        ASSERT_EQ(vt::xdotool({"click", c.xdotool_button}), 0);
        EXPECT_EQ(next(false), button_record(c.button, c.x, c.y)) << "button " << c.xdotool_button;
        EXPECT_EQ(next(false), button_record(-c.button, c.x, c.y)) << "button " << c.xdotool_button;
    }
}

TEST_F(RealInput, MotionWhileHeldHasButtonZero)
{
    point_at(100, 100);
    ASSERT_EQ(vt::xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(vt::xdotool({"mousemove_relative", "--", "15", "-10"}), 0);
    ASSERT_EQ(vt::xdotool({"mouseup", "1"}), 0);
    EXPECT_EQ(next(false), button_record(1, 100, 100));
    EXPECT_EQ(next(false), motion_record(115, 90, 15, -10));
    EXPECT_EQ(next(false), button_record(-1, 115, 90));
}

// Last: ends the stream.
TEST_F(RealInput, ClosingTheWindowEndsTheStream)
{
    point_at(60, 60);
    vt::close_window(vt::canvas_window());
    EXPECT_EQ(next(false), all_zero);
    EXPECT_TRUE(!glout);
    event later;
    glout >> later;
    EXPECT_EQ(later, all_zero);
}

}  // namespace
