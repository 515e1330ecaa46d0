// SDL events made by hand for driving show() inside the test process, and
// what each frame it draws looked like.
#ifndef VORN_TEST_VIEWER_EVENTS_H
#define VORN_TEST_VIEWER_EVENTS_H

#include <cstring>
#include <vector>

#include <SDL.h>
#include <SDL_opengl.h>

#include "OpenGL_lib.h"
#include "canvas_probe.h"
#include "frame.h"
#include "matrix.h"
#include "platform.h"

namespace vt {

inline SDL_Event key(int sym, bool down = true)
{
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDLKey(sym);
    return e;
}

inline SDL_Event button(int number, bool down = true, int x = 160, int y = 120)
{
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = Uint8(number);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = Uint16(x);
    e.button.y = Uint16(y);
    return e;
}

inline SDL_Event motion(int dx, int dy, int x = 160, int y = 120)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = Uint16(x);
    e.motion.y = Uint16(y);
    e.motion.xrel = Sint16(dx);
    e.motion.yrel = Sint16(dy);
    return e;
}

inline SDL_Event tick(int code)
{
    SDL_Event e = {};
    e.type = SDL_USEREVENT;
    e.user.code = code;
    return e;
}

inline SDL_Event expose()
{
    SDL_Event e = {};
    e.type = SDL_VIDEOEXPOSE;
    return e;
}

inline SDL_Event activation()
{
    SDL_Event e = {};
    e.type = SDL_ACTIVEEVENT;
    e.active.gain = 1;
    e.active.state = SDL_APPACTIVE | SDL_APPINPUTFOCUS;
    return e;
}

inline SDL_Event closing()
{
    SDL_Event e = {};
    e.type = SDL_QUIT;
    return e;
}

// Adds the events to SDL's queue in one step, so that whoever reads the
// queue finds all of them waiting at once. False if the queue had no room.
inline bool queue(std::vector<SDL_Event> events)
{
    if (events.empty())
        return true;
    return SDL_PeepEvents(events.data(), int(events.size()), SDL_ADDEVENT, 0) ==
           int(events.size());
}

// Events waiting in SDL's queue (safe from any thread).
inline int waiting()
{
    SDL_Event peek[128];
    return SDL_PeepEvents(peek, 128, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

// Opens the canvas for a test that feeds it events itself (SDL started
// first, on X11, as open() starts it):
// - SDL stops posting the X server's own input and window events, so that the
//   canvas reads only the events the test queues (SDL takes those whatever
//   these settings): the shared X server's pointer may sit over the window.
// - Its program needs an X server of its own (vt::PrivateDisplay): whenever
//   the server exposes or configures the window (another program's window
//   closing over it), SDL 1.2 takes every expose out of its queue, the ones
//   a test queued too, and with exposes ignored posts none back.
inline void open_fed_canvas(int width, int height)
{
    vorn::detail::start_sdl(false);  // SDL's start would undo the settings
    for (Uint8 type : {SDL_ACTIVEEVENT, SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEMOTION,
                       SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_VIDEOEXPOSE})
        SDL_EventState(type, SDL_IGNORE);
    vorn::glout.open(width, height);
}

// One frame as it was drawn: the state it was drawn with and the frame.
struct Shown {
    int step;         // what the test was doing when it was drawn
    bool lit;         // GL lighting on
    vorn::DrawMode mode;
    mat4 view;        // modelview matrix
    Frame frame;
};

// Keeps every frame drawn from now on in `shown`, tagged with `*step`.
template <class Step>
void record_frames(std::vector<Shown>& shown, const Step* step)
{
    on_swap([&shown, step] {
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        shown.push_back({int(*step), glIsEnabled(GL_LIGHTING) == GL_TRUE,
                         vorn::canvas_probe::mode(), from_floats(m), last_frame()});
    });
}

}  // namespace vt

#endif
