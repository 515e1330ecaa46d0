// events.cpp: the event stream: SDL's events translated into records, the
// looks at SDL's queue that frames make, and the periodic timer.
#include "OpenGL_lib.h"

#include <algorithm>
#include <atomic>
#include <iostream>

#include <SDL.h>

#include "canvas_detail.h"
#include "platform.h"

namespace vorn {

namespace {

// Id of the running periodic timer; null when none runs.
SDL_TimerID timer_id = nullptr;

// SDL's event queue holds 128 events and drops whatever comes while it is
// full, the quit event of the window's close included. While the program is
// busy (a long frame), ticks that fall due when this many already wait are
// merged into them, so the queue keeps room for input and the close; a
// delivered tick still carries the time it fired.
const int most_waiting_ticks = 8;

// Runs on SDL's timer thread: only looks at SDL's event queue and posts a
// tick into it, which SDL makes safe to do from there.
Uint32 timer_event(Uint32 interval, void*)
{
    SDL_Event waiting[most_waiting_ticks];
    if (SDL_PeepEvents(waiting, most_waiting_ticks, SDL_PEEKEVENT, SDL_EVENTMASK(SDL_USEREVENT)) >=
        most_waiting_ticks)
        return interval;
    SDL_Event e;
    e.type = SDL_USEREVENT;
    e.user.type = SDL_USEREVENT;
    e.user.code = int(SDL_GetTicks());
    e.user.data1 = nullptr;
    e.user.data2 = nullptr;
    SDL_PushEvent(&e);  // a tick SDL cannot queue is lost; the timer goes on
    return interval;
}

}  // namespace

namespace detail {

fate translate(const SDL_Event& in, event& out)
{
    switch (in.type) {
    case SDL_QUIT:
        return fate::ended;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int32_t code = int32_t(in.key.keysym.sym) * (in.type == SDL_KEYUP ? -1 : 1);
        if (code == 0)
            return fate::skipped;
        out.type = ev_key;
        out.keycode = code;
        return fate::delivered;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // The sign follows the button's state, not the event type.
        out.type = ev_mouse;
        out.button = int32_t(in.button.button) * (in.button.state == SDL_PRESSED ? 1 : -1);
        out.pos_x = in.button.x;
        out.pos_y = in.button.y;
        return fate::delivered;
    case SDL_MOUSEMOTION:
        out.type = ev_mouse;
        out.pos_x = in.motion.x;
        out.pos_y = in.motion.y;
        out.rel_x = in.motion.xrel;
        out.rel_y = in.motion.yrel;
        return fate::delivered;
    case SDL_USEREVENT:
        // Any user event of this exact type counts as a timer tick.
        out.type = ev_timer;
        out.time = in.user.code;
        return fate::delivered;
    default:
        return fate::skipped;
    }
}

namespace {

// One look at the events waiting in SDL's queue, in the order the stream
// would read them, pumping the platform's events first. For the stream
// (`close_counts` false): whether one would be delivered before the close,
// behind which nothing is ever read. For a frame that gives way to input
// (true): whether a key, the mouse or the close waits; ticks do not count.
bool queue_holds(bool close_counts)
{
    if (!sdl_running())
        return false;
    SDL_PumpEvents();
    SDL_Event waiting[128];  // SDL 1.2's queue holds at most 128 events
    const int n = SDL_PeepEvents(waiting, 128, SDL_PEEKEVENT, SDL_ALLEVENTS);
    for (int i = 0; i < n; ++i) {
        event record = {};
        switch (translate(waiting[i], record)) {
        case fate::delivered:
            if (!close_counts || record.type != ev_timer)
                return true;
            break;
        case fate::ended: return close_counts;
        case fate::skipped: break;
        }
    }
    return false;
}

}  // namespace

bool delivery_waiting() { return queue_holds(false); }

bool input_or_close_waiting() { return queue_holds(true); }

void drop_exposes()
{
    if (!sdl_running())
        return;
    SDL_PumpEvents();
    SDL_Event expose;
    while (SDL_PeepEvents(&expose, 1, SDL_GETEVENT, SDL_VIDEOEXPOSEMASK) > 0) {
    }
}

}  // namespace detail

namespace {

// Set once SDL reports the window's close or SIGTERM, even when its queue
// is too full to keep the quit event it makes for them. Lock-free: SDL 1.2
// reports SIGTERM from its signal handler. Set by detail::note_close().
std::atomic<bool> close_reported{false};

// Whether a close was reported that SDL's queue holds no quit event for.
bool close_dropped()
{
    if (!close_reported)
        return false;
    SDL_Event quit;
    return SDL_PeepEvents(&quit, 1, SDL_PEEKEVENT, SDL_QUITMASK) == 0;
}

// Waits for the next event in SDL's queue, polling as SDL_WaitEvent does
// (every 10 ms) and asking the X server meanwhile whether the window still
// exists. False once it is gone, even with events waiting.
bool next_event(SDL_Event& in)
{
    bool got = SDL_PollEvent(&in) == 1;
    while (!got && !detail::window_destroyed()) {
        SDL_Delay(10);
        got = SDL_PollEvent(&in) == 1;
    }
    return got && !detail::window_destroyed();
}

// Replaces the resize event `in` with the newest one waiting, if any, taking
// them all out of the queue: only the last size counts.
void newest_resize(SDL_Event& in)
{
    SDL_Event newer;
    while (SDL_PeepEvents(&newer, 1, SDL_GETEVENT, SDL_VIDEORESIZEMASK) > 0)
        in = newer;
}

}  // namespace

int detail::note_close(const SDL_Event* e)
{
    if (e->type == SDL_QUIT)
        close_reported = true;
    return 1;
}

void GLcanvas::timer(int wait)  // NOLINT(readability-make-member-function-const): runs the canvas's timer
{
    detail::start_sdl(Offscreen);
    if (timer_id) {
        SDL_RemoveTimer(timer_id);
        timer_id = nullptr;
    }
    if (wait > 0) {
        timer_id = SDL_AddTimer(Uint32(wait), timer_event, nullptr);
        if (!timer_id)
            std::cout << "err:" << std::endl << SDL_GetError() << std::endl << std::endl;
    }
}

GLcanvas& GLcanvas::wait_event(event& ev) { return read_event(ev, stream_hooks()); }

GLcanvas& GLcanvas::read_event(event& ev, const stream_hooks& hooks)
{
    detail::start_sdl(Offscreen);
    static const event nullev = {};
    ev = nullev;
    if (quit)
        return *this;
    // Offscreen there is no input; only a running timer has more to say.
    if (Offscreen && !timer_id) {
        quit = true;
        return *this;
    }
    for (;;) {
        SDL_Event in;
        if (!next_event(in)) {
            quit = true;
            return *this;
        }
        // A close that SDL dropped from its full queue ends the stream all
        // the same; one that waits in the queue ends it in turn.
        if (in.type != SDL_QUIT && close_dropped()) {
            quit = true;
            return *this;
        }
        event rec = nullev;
        switch (detail::translate(in, rec)) {
        case detail::fate::ended:
            quit = true;
            return *this;
        case detail::fate::delivered:
            ev = rec;
            if (ev.type == ev_mouse && Width > 0 && Height > 0) {
                // A drag out past the right or bottom edge is reported on the
                // last column or row by SDL 1.2.15, one past it by the SDL 1.2
                // interface on top of SDL 2: keep positions inside the window.
                ev.pos_x = std::min(std::max(ev.pos_x, 0), Width - 1);
                ev.pos_y = std::min(std::max(ev.pos_y, 0), Height - 1);
            }
            return *this;
        case detail::fate::skipped:
            if (in.type == SDL_VIDEORESIZE && Resizable && !Offscreen && Width > 0) {
                newest_resize(in);
                resize(in.resize.w, in.resize.h, hooks);
            } else if (in.type == SDL_VIDEOEXPOSE && hooks.repaint) {
                hooks.repaint();
            }
            break;
        }
    }
}

}  // namespace vorn
