// Closing always ends a program that shows its canvas, however busy it is:
// - the window's close and SIGTERM, sent while a timer fires every
//   millisecond and every frame takes two seconds (each in a child process
//   running show(), see programs/canvas_child.cpp);
// - a close that comes while SDL's event queue is full of input, so that
//   SDL drops the quit event it makes for it (in this process; it ends the
//   stream, so it comes last).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "OpenGL_lib.h"
#include "process.h"
#include "xwin.h"

namespace {

using vorn::glout;

const std::string child = CANVAS_CHILD;

using vt::now;

void sleep_until(double t)
{
    const double left = t - now();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

// SDL 1.2.15 fires a 1 ms timer every 10 ms at most, so its 128-event queue
// is full of ticks 1.3 s into a frame; sdl12-compat's after 0.13 s. The
// close is sent 1.6 s into the first frame of two seconds, while the queue
// is full and SDL cannot yet read the close from X.
const int frame_ms = 2000;
const double send_after_s = 1.6;

TEST(Close, WindowCloseAndSigtermEndShowUnderATimerFlood)
{
    struct Case {
        const char* what;
        bool sigterm;  // else the window's close, as a window manager sends it
    };
    const Case cases[] = {{"the window's close", false}, {"SIGTERM", true}};

    // Both children run side by side.
    std::vector<std::unique_ptr<vt::Child>> children;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        children.emplace_back(new vt::Child({child, "flood", "1", std::to_string(frame_ms)}));
    std::vector<unsigned long> windows;
    std::vector<double> first_frame;
    for (size_t i = 0; i < children.size(); ++i) {
        vt::Child& ch = *children[i];
        ASSERT_EQ(ch.read_line(10), "main") << cases[i].what;
        const std::string line = ch.read_line(10);
        ASSERT_EQ(line.compare(0, 7, "window "), 0) << cases[i].what << ": " << line;
        windows.push_back(std::stoul(line.substr(7)));
        ASSERT_EQ(ch.read_line(10), "frame") << cases[i].what;
        first_frame.push_back(now());
    }
    std::vector<double> sent;
    for (size_t i = 0; i < children.size(); ++i) {
        sleep_until(first_frame[i] + send_after_s);
        if (cases[i].sigterm)
            kill(children[i]->pid(), SIGTERM);
        else
            vt::close_window(windows[i]);
        sent.push_back(now());
    }
    // What is left of the frame, the ticks that wait, and one more frame
    // for the last of them.
    const double limit_s = 3.0 * frame_ms / 1000;
    for (size_t i = 0; i < children.size(); ++i) {
        vt::Child& ch = *children[i];
        const int status = ch.wait(sent[i] + limit_s - now());
        EXPECT_EQ(status, 0) << cases[i].what << " did not end the program within " << limit_s
                             << " s (status " << status << ", -2: still running)";
        std::string rest, line;
        while (!(line = ch.read_line(0.1)).empty())
            rest += line + "\n";
        EXPECT_NE(rest.find("ended\n"), std::string::npos) << cases[i].what << ": " << rest;
    }
}

// Last: ends the stream of this process.
TEST(Close, EndsTheStreamWhenSdlsFullQueueDropsTheQuit)
{
    vt::xdotool({"mousemove", "1000", "700"});  // no pointer events from the window
    glout.open(160, 120);
    vt::x_sync();
    SDL_Delay(60);
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
    }

    // The queue full of key presses, as X input during a long frame fills
    // it, and then the close.
    SDL_Event press = {};
    press.type = SDL_KEYDOWN;
    press.key.state = SDL_PRESSED;
    press.key.keysym.sym = SDLK_a;
    std::vector<SDL_Event> presses(128, press);
    SDL_PeepEvents(presses.data(), int(presses.size()), SDL_ADDEVENT, 0);
    ASSERT_NE(SDL_PushEvent(&press), 0) << "the queue still has room";
    vt::close_window(vt::canvas_window());

    // If the stream does not end, a z comes after 3 s instead of blocking
    // the test.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(3), [&] { return done; })) {
            SDL_Event z = press;
            z.key.keysym.sym = SDLK_z;
            SDL_PushEvent(&z);
        }
    });
    int records = 0;
    bool z_came = false;
    vorn::event ev;
    while (glout >> ev) {
        if (ev.keycode == SDLK_z) {
            z_came = true;
            break;
        }
        ++records;
    }
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();

    EXPECT_FALSE(z_came) << "the close was lost: the stream went on after " << records << " records";
    EXPECT_TRUE(!glout);
}

}  // namespace
