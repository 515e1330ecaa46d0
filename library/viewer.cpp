// viewer.cpp: show(), the ready-made viewer loop.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>

#include <SDL.h>
#include <SDL_opengl.h>

#include "canvas_detail.h"
#include "platform.h"

namespace vorn {

using detail::set_lighting;

namespace {

// All that show()'s input can change in what a frame shows. After an event
// that leaves all of it as the last frame had it, nothing is drawn: a
// pointer moving over the window with no button held, a key the viewer
// does not use, a tick that moved nothing.
struct Look {
    float view[16];
    bool lit;
    bool objects_lit;  // lighting()'s wish, where a visible object's triangles show it
    DrawMode mode;
    float point_size;
    float background[3];
    std::uint64_t scene;
    int width, height;
};

bool same(const Look& a, const Look& b)
{
    return std::equal(a.view, a.view + 16, b.view) && a.lit == b.lit && a.objects_lit == b.objects_lit && a.mode == b.mode &&
           a.point_size == b.point_size && std::equal(a.background, a.background + 3, b.background) &&
           a.scene == b.scene && a.width == b.width && a.height == b.height;
}

// Whether an event ends a click: the left button pressed, then released
// with no motion between.
class click_watch {
public:
    bool ends_click(const event& ev)
    {
        if (ev.type != ev_mouse)
            return false;
        const bool click = pressed_ && ev.button == -btn_left;
        pressed_ = ev.button == btn_left || (pressed_ && ev.button != 0 && ev.button != -btn_left);
        return click;
    }

private:
    bool pressed_ = false;  // the left button went down, and the pointer has not moved since
};

}  // namespace

void GLcanvas::show() { show(nullptr); }

handled GLcanvas::tell_click(const std::function<handled(const event&)>& handler, const event& release)
{
    const picked there = pick(release.pos_x, release.pos_y);
    event clicked = {};
    clicked.type = ev_click;
    clicked.pos_x = release.pos_x;
    clicked.pos_y = release.pos_y;
    clicked.pick = &there;
    return handler(clicked);
}

void GLcanvas::show(const std::function<handled(const event&)>& handler)
{
    // Without a window nothing could be seen, nor closed to end the loop.
    if (Width <= 0) {
        std::fputs("Couldn't show the canvas: open() must come first\n", stderr);
        return;
    }
    detail::window_signals();  // the program may have put its own back since open()
    translate_abs(0, 0, -home_distance);
    if (handler) {
        event start = {};
        start.type = ev_start;
        if (handler(start) == handled::quit)
            return;
    }

    // Every frame paints the whole window; whether it was lit is kept, so
    // that the window can be painted again with the same picture. What it
    // showed is kept too, and whether it was the full frame: on budget,
    // input that came while the full frame was drawn left the frame on
    // budget on screen, and the next event draws again whatever it did.
    const auto look = [this] {
        Look now = {};
        get_view(now.view);
        now.lit = glIsEnabled(GL_LIGHTING) == GL_TRUE;
        now.mode = Scene.mode;
        now.objects_lit = Lighting && std::any_of(Objects.begin(), Objects.end(), [](const layer& o) {
                              return o.visible && o.mode == DRAW_TRIANGLES && size_of(o) > 0;
                          });
        now.point_size = PointSize;
        std::copy(Background, Background + 3, now.background);
        now.scene = Scenes;
        now.width = Width;
        now.height = Height;
        return now;
    };
    bool lit_on_screen = false;
    Look on_screen = {};
    bool settled = false;
    auto paint = [&] {
        detail::drop_exposes();  // this frame paints all they ask for
        settled = present();
        lit_on_screen = glIsEnabled(GL_LIGHTING) == GL_TRUE;
        on_screen = look();
    };
    paint();  // the first frame is drawn before lighting is switched on
    bool light = true;
    lighting(light);
    if (Offscreen)
        return;  // no window, no input: the one frame is all there is

    // A window that was covered or iconified shows garbage when it comes
    // back: paint it again with the frame it showed (the first one unlit).
    // That is no input, and changes nothing. When input waits, its own
    // frame comes next.
    // A resize goes to the handler, which may fit the view to the new
    // shape; the frame at the new size comes next, whatever it answers.
    stream_hooks hooks;
    if (handler)
        hooks.resized = [&handler](int width, int height) {
            event resized = {};
            resized.type = ev_resize;
            resized.pos_x = width;
            resized.pos_y = height;
            (void)handler(resized);
        };
    hooks.repaint = [&paint, &lit_on_screen, &settled] {
        if (detail::delivery_waiting()) {
            settled = false;  // drawn after that input, even if it changes nothing
            return;
        }
        const bool lit_now = glIsEnabled(GL_LIGHTING) == GL_TRUE;
        set_lighting(lit_on_screen);
        paint();
        set_lighting(lit_now);
    };

    event ev = {};
    click_watch clicks;
    while (read_event(ev, hooks)) {
        const handled said = handler ? handler(ev) : handled::pass;
        if (said == handled::quit)
            break;
        if (said == handled::pass)
            viewer_input(ev, light);
        if (handler && clicks.ends_click(ev) && tell_click(handler, ev) == handled::quit)
            break;
        // A frame takes long on big scenes: while more input is already
        // waiting, apply it first and draw only the newest state.
        if (!detail::delivery_waiting() && (!settled || !same(look(), on_screen)))
            paint();
    }
}

void GLcanvas::viewer_input(const event& ev, bool& light)
{
    if (ev.type == ev_mouse) {
        mouseEventHandler(ev);
    } else if (ev.type == ev_key) {
        if (ev.keycode == SDLK_l) {
            light = !light;
            lighting(light);
        } else if (ev.keycode == SDLK_w) {
            if (Scene.mode == DRAW_WIREFRAME) {
                Scene.mode = DRAW_TRIANGLES;
                set_lighting(Lighting);
            } else if (Scene.mode == DRAW_TRIANGLES) {
                Scene.mode = DRAW_WIREFRAME;
                set_lighting(false);
            }
            // Objects' meshes switch with the scene's.
            for (layer& o : Objects) {
                if (o.mode == DRAW_TRIANGLES || o.mode == DRAW_WIREFRAME) {
                    o.mode = o.mode == DRAW_TRIANGLES ? DRAW_WIREFRAME : DRAW_TRIANGLES;
                    ++Scenes;
                }
            }
        }
    }
}

}  // namespace vorn
