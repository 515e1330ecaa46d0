// viewer.cpp: show(), the ready-made viewer loop.
#include "OpenGL_lib.h"

#include <cstdio>

#include <SDL.h>
#include <SDL_opengl.h>

#include "canvas_detail.h"

namespace vorn {

using detail::set_lighting;

void GLcanvas::show()
{
    // Without a window nothing could be seen, nor closed to end the loop.
    if (Width <= 0) {
        std::fputs("Couldn't show the canvas: open() must come first\n", stderr);
        return;
    }
    translate_abs(0, 0, -6);
    refresh();  // the first frame is drawn before lighting is switched on
    bool light = true;
    lighting(light);

    event ev = {};
    while (*this >> ev) {
        if (ev.type == ev_mouse) {
            mouseEventHandler(ev);
        } else if (ev.type == ev_key) {
            if (ev.keycode == SDLK_l) {
                light = !light;
                lighting(light);
            } else if (ev.keycode == SDLK_w) {
                if (Mode == DRAW_WIREFRAME) {
                    Mode = DRAW_TRIANGLES;
                    set_lighting(Lighting);
                } else if (Mode == DRAW_TRIANGLES) {
                    Mode = DRAW_WIREFRAME;
                    set_lighting(false);
                }
            }
        }
        // A frame takes long on big scenes: while more input is already
        // waiting, apply it first and draw only the newest state.
        if (!detail::delivery_waiting())
            refresh();
    }
}

}  // namespace vorn
