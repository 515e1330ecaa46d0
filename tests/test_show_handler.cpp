// show(handler): what the handler's answers make the viewer do, with events
// fed from a second thread (one table; clicks come with what they picked), and an animation driven by timer
// ticks inside show(handler) while a real drag, made with xdotool on the X
// server, turns the scene and a real key ends the viewer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "viewer_events.h"
#include "xwin.h"

using vorn::canvas_probe;
using vorn::glout;
using vorn::handled;

namespace {

const double patience_s = 10;

// xdotool and the window use an X server of this program's own.
// The canvas connects to the X server at start-up: this program uses the
// display it is given (XINPUT: it runs alone there).

// A light-grey 2 x 2 square in the plane z = 0 centred at (x, 0, 0).
void set_square(float x)
{
    glout.setVertices({x - 1, -1, 0, x + 1, -1, 0, x + 1, 1, 0, x - 1, 1, 0}, std::vector<float>(12, 0.8f),
                      {0, 1, 2, 0, 2, 3}, vorn::DRAW_TRIANGLES);
}

template <class Ready>
bool wait_until(Ready ready, double seconds)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Columns of lit pixels in the frame's middle row: where the square shows.
std::pair<int, int> lit_span(const vt::Frame& f)
{
    int first = -1, last = -1;
    for (int x = 0; x < f.width; ++x)
        if (!vt::is_black(f.at(x, f.height / 2))) {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last};
}

// Runs first: it feeds SDL's queue itself (open_fed_canvas).
TEST(ShowHandler, AnswersDecideWhatTheViewerDoes)
{
    vt::open_fed_canvas(320, 240);
    set_square(0);

    // The handler: uses `l` (the viewer must not toggle the light), moves
    // the square one unit right on a tick, turns the scene 10 degrees on
    // `x`, ends the viewer on `q`, and passes everything else on.
    std::vector<int> seen;  // event types, keys as their code
    std::vector<vorn::picked> clicks;
    float square_x = 0;
    const auto handler = [&](const vorn::event& ev) {
        seen.push_back(ev.type == vorn::ev_key ? ev.keycode : -ev.type);
        if (ev.type == vorn::ev_click && ev.pick != nullptr)
            clicks.push_back(*ev.pick);
        if (ev.type == vorn::ev_timer) {
            set_square(square_x += 1);
            return handled::used;
        }
        if (ev.keycode == vorn::key_l)
            return handled::used;
        if (ev.keycode == vorn::key_x) {
            glout.rotate_abs_OC(0, 10, 0);
            return handled::used;
        }
        return ev.keycode == vorn::key_q ? handled::quit : handled::pass;
    };

    struct Step {
        const char* what;
        std::vector<SDL_Event> events;
        int frames;  // drawn for them
        // then:
        bool lit;
        vorn::DrawMode mode;
        double turn;  // degrees about the vertical axis
        float square_x;
    };
    using vt::button;
    using vt::key;
    using vt::motion;
    const Step steps[] = {
        {"ev_start, then the first frame, unlit", {}, 1, false, vorn::DRAW_TRIANGLES, 0, 0},
        {"a left drag, passed on: the viewer turns the scene",
         {button(1), motion(10, 0), button(1, false)}, 1, true, vorn::DRAW_TRIANGLES, 5, 0},
        {"a left click: after its release, what is under it; nothing changed: no frame",
         {button(1), button(1, false)}, 0, true, vorn::DRAW_TRIANGLES, 5, 0},
        {"a left click on the background", {button(1, true, 5, 5), button(1, false, 5, 5)}, 0, true,
         vorn::DRAW_TRIANGLES, 5, 0},
        {"l, used: the light stays on, nothing changed: no frame", {key(SDLK_l)}, 0, true, vorn::DRAW_TRIANGLES, 5, 0},
        {"w, passed on: wireframe", {key(SDLK_w)}, 1, false, vorn::DRAW_WIREFRAME, 5, 0},
        {"w again: solid", {key(SDLK_w)}, 1, true, vorn::DRAW_TRIANGLES, 5, 0},
        {"a tick: the handler moves the square", {vt::tick(1)}, 1, true, vorn::DRAW_TRIANGLES, 5, 1},
        {"x: the handler turns the scene", {key(SDLK_x)}, 1, true, vorn::DRAW_TRIANGLES, 15, 1},
        {"two ticks queued together: both taken, one frame", {vt::tick(2), vt::tick(3)}, 1, true,
         vorn::DRAW_TRIANGLES, 15, 3},
    };
    const int n = int(sizeof steps / sizeof steps[0]);
    std::atomic<int> step{0};
    std::vector<vt::Shown> shown;
    vt::record_frames(shown, &step);
    std::atomic<bool> over{false};
    std::vector<std::string> stalls;
    const int frames_before = vt::swap_count();  // read before show() can draw
    std::thread feeder([&] {
        int frames = frames_before;
        for (int i = 0; i < n && !over; ++i) {
            step = i;
            vt::queue(steps[i].events);
            frames += steps[i].frames;
            // A step that draws nothing: its events taken, and a little
            // longer for a wrong frame to show up.
            const bool drawn =
                steps[i].frames > 0 ? wait_until([&] { return vt::swap_count() >= frames || over; }, 3)
                                    : wait_until([] { return vt::waiting() == 0; }, 3);
            if (!drawn || over)
                stalls.push_back(steps[i].what);
            if (steps[i].frames == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        step = n;
        vt::queue({key(SDLK_q), key(SDLK_a)});  // the `a` stays in the stream
    });
    glout.show(handler);
    over = true;
    feeder.join();
    vt::on_swap(nullptr);

    for (const std::string& s : stalls)
        ADD_FAILURE() << "no frame for: " << s;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(steps[i].what);
        std::vector<const vt::Shown*> mine;
        for (const vt::Shown& s : shown)
            if (s.step == i)
                mine.push_back(&s);
        ASSERT_EQ(int(mine.size()), steps[i].frames);
        if (mine.empty())
            continue;
        const vt::Shown& last = *mine.back();
        EXPECT_EQ(last.lit, steps[i].lit);
        EXPECT_EQ(last.mode, steps[i].mode);
        EXPECT_TRUE(vt::near(last.view, vt::translation(0, 0, -6) * vt::rotation(steps[i].turn, 0, 1, 0), 1e-4));
    }
    // The square's position is what the handler set: seen in the frames,
    // it moves right with each tick (the view turned meanwhile, so compare
    // the frames of steps 6 and 7, drawn with the same view).
    const auto frame_of = [&shown](int i) -> const vt::Frame& {
        for (const vt::Shown& s : shown)
            if (s.step == i)
                return s.frame;
        return shown.back().frame;
    };
    const std::pair<int, int> before = lit_span(frame_of(6)), after = lit_span(frame_of(7));
    EXPECT_GT(after.first, before.first + 10) << vt::keep(frame_of(7), "handler_tick");
    EXPECT_FLOAT_EQ(canvas_probe::vertices()[0], square_x - 1);

    // q ended show(handler) without a frame; the stream goes on.
    int frames = 0;
    for (const Step& s : steps)
        frames += s.frames;
    EXPECT_EQ(int(shown.size()), frames) << "frames after q";
    EXPECT_TRUE(bool(glout));
    const std::vector<int> want = {-vorn::ev_start, -vorn::ev_mouse, -vorn::ev_mouse, -vorn::ev_mouse,
                                   -vorn::ev_mouse, -vorn::ev_mouse, -vorn::ev_click, -vorn::ev_mouse,
                                   -vorn::ev_mouse, -vorn::ev_click, SDLK_l,          SDLK_w,
                                   SDLK_w,          -vorn::ev_timer, SDLK_x,          -vorn::ev_timer,
                                   -vorn::ev_timer, SDLK_q};
    EXPECT_EQ(seen, want);
    // The drag was no click; the first click found the square (its first
    // or second triangle) at its middle, the second nothing.
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_TRUE(clicks[0].hit);
    EXPECT_EQ(clicks[0].object, "");
    EXPECT_LE(clicks[0].element, 1u);
    EXPECT_EQ(clicks[0].vertices, 3);
    EXPECT_NEAR(clicks[0].point[0], 0, 0.02);
    EXPECT_NEAR(clicks[0].point[1], 0, 0.02);
    EXPECT_NEAR(clicks[0].point[2], 0, 1e-6);
    EXPECT_FALSE(clicks[1].hit);
    vorn::event ev;
    glout >> ev;
    EXPECT_EQ(ev.keycode, SDLK_a);
}

// An animation: every tick moves the square right, inside show(handler),
// while a real left drag turns the scene; q (a real key) ends it.
TEST(ShowHandler, TicksAnimateWhileARealDragTurns)
{
    for (Uint8 type : {SDL_ACTIVEEVENT, SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
                       SDL_MOUSEBUTTONUP, SDL_VIDEOEXPOSE})
        SDL_EventState(type, SDL_ENABLE);
    vt::xdotool({"mousemove", "1000", "700"});
    glout.open(320, 240);
    set_square(-3);
    const std::string window = std::to_string(vt::canvas_window());

    struct Drawn {
        float square_x;
        bool left_down;
        vt::Frame frame;
    };
    std::vector<Drawn> drawn;
    float square_x = -3, shown_x = -3;
    std::atomic<int> ticked_while_held{0};  // frames with the button held that a tick moved
    vt::on_swap([&] {
        drawn.push_back({square_x, canvas_probe::left(), vt::last_frame()});
        if (canvas_probe::left() && square_x != shown_x)
            ++ticked_while_held;
        shown_x = square_x;
    });

    // The drag: 120 pixels to the right in 12 steps, from a thread of its
    // own while show(handler) runs here. Each step waits for a frame that a
    // tick moved the square in while the button was held since the step
    // before (for up to `patience_s`), however fast or slow the machine.
    std::atomic<bool> started{false};
    std::thread user([&] {
        wait_until([&] { return started.load(); }, patience_s);
        int ticked = ticked_while_held;
        vt::xdotool({"mousemove", "--window", window, "40", "200", "mousedown", "1"});
        for (int i = 1; i <= 12; ++i) {
            if (!wait_until([&] { return ticked_while_held > ticked; }, patience_s))
                break;
            ticked = ticked_while_held;
            vt::xdotool({"mousemove", "--window", window, std::to_string(40 + 10 * i), "200"});
        }
        vt::xdotool({"mouseup", "1", "key", "q"});
    });
    int ticks = 0;
    glout.show([&](const vorn::event& ev) {
        if (ev.type == vorn::ev_start) {
            glout.timer(20);
            started = true;
        } else if (ev.type == vorn::ev_timer) {
            ++ticks;
            square_x += 0.05f;
            set_square(square_x);
            return handled::used;
        } else if (ev.keycode == vorn::key_q) {
            return handled::quit;
        }
        return handled::pass;
    });
    glout.timer(0);
    user.join();
    vt::on_swap(nullptr);

    // The drag turned the scene 60 degrees about the vertical axis (half a
    // degree per pixel), the ticks notwithstanding.
    float m[16];
    glout.get_view(m);
    EXPECT_TRUE(vt::near(vt::from_floats(m), vt::translation(0, 0, -6) * vt::rotation(60, 0, 1, 0), 1e-3))
        << vt::str(vt::from_floats(m));
    EXPECT_GT(ticks, 10);
    // While the button was held, frames showed the square moved by ticks:
    // at least three different positions, and the picture changed.
    std::vector<float> positions;
    const vt::Frame* first = nullptr;
    int changed = 0;
    for (const Drawn& d : drawn) {
        if (!d.left_down)
            continue;
        if (positions.empty() || positions.back() != d.square_x)
            positions.push_back(d.square_x);
        if (first && vt::differing(*first, d.frame, 2) > 100)
            ++changed;
        first = &d.frame;
    }
    EXPECT_GE(positions.size(), 3U);
    EXPECT_GE(changed, 3) << "frames drawn during the drag that differ from the one before";
    EXPECT_TRUE(bool(glout)) << "q ended the stream instead of show(handler)";
}

// The pointer moving over the window with no button held changes nothing on
// screen, so it draws nothing, with a budget or without; a real drag draws
// a frame for every step. A tick and a key the viewer does not use mark
// where the hover starts and ends: the handler reads the frame count there,
// in the loop that draws, so nothing is raced.
TEST(ShowHandler, HoveringDrawsNothingAndADragDrawsEachStep)
{
    for (Uint8 type : {SDL_ACTIVEEVENT, SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
                       SDL_MOUSEBUTTONUP, SDL_VIDEOEXPOSE})
        SDL_EventState(type, SDL_ENABLE);
    // A 40 x 40 grid of squares over the same 2 x 2 area: 3,200 triangles,
    // above the budget of the second case.
    std::vector<float> xyz;
    std::vector<unsigned> faces;
    const int n = 40;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            xyz.insert(xyz.end(), {-1 + 2.f * float(i) / n, -1 + 2.f * float(j) / n, 0});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const unsigned a = unsigned(j * (n + 1) + i), b = a + 1, c = a + unsigned(n) + 1, d = c + 1;
            faces.insert(faces.end(), {a, b, d, a, d, c});
        }
    const struct {
        const char* what;
        std::size_t budget;
    } cases[] = {{"no budget", 0}, {"a budget of 200 triangles", 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt::xdotool({"mousemove", "1000", "700"});
        glout.open(320, 240);
        glout.budget(c.budget);
        glout.setVertices(xyz, std::vector<float>(xyz.size(), 0.8f), faces, vorn::DRAW_TRIANGLES);
        glout.lighting(false);  // the first frame unlit: the first event then draws one, lit
        const std::string window = std::to_string(vt::canvas_window());
        // What earlier input left in the stream (a key's release) is taken
        // first, up to a key of this test's own.
        vt::xdotool({"mousemove", "--window", window, "10", "10", "key", "F5"});
        vorn::event left = {};
        while (glout >> left && left.keycode != -SDLK_F5) {
        }

        std::atomic<bool> started{false};
        std::atomic<int> before_first{0}, hover_from{-1}, hover_to{-1}, hover_motions{0};
        int motions = 0;
        std::vector<std::string> stalls;
        std::thread user([&] {
            wait_until([&] { return started.load(); }, patience_s);
            // A frame is one swap, or two on budget (the frame on budget,
            // then the full one). Each wait below is for a full frame, so
            // that the next input cannot cut it short.
            const int swaps = c.budget > 0 ? 2 : 1;
            if (!wait_until([&] { return vt::swap_count() >= before_first + swaps; }, patience_s))
                stalls.push_back("the first frame");
            // The first event draws the first lit frame.
            const int frames = vt::swap_count();
            vt::xdotool({"mousemove", "--window", window, "40", "200"});
            if (!wait_until([&] { return vt::swap_count() >= frames + swaps; }, patience_s))
                stalls.push_back("the first motion");
            // A tick marks the start: it goes straight into the queue
            // behind what the X server sent, and never cuts a frame short.
            vt::queue({vt::tick(1)});
            if (!wait_until([&] { return hover_from >= 0; }, patience_s))
                stalls.push_back("the tick");
            for (int i = 1; i <= 10; ++i)
                vt::xdotool({"mousemove", "--window", window, std::to_string(40 + 20 * i), std::to_string(200 - 10 * i)});
            vt::xdotool({"key", "F3"});
            if (!wait_until([&] { return hover_to >= 0; }, patience_s))
                stalls.push_back("F3");
            // The drag: each step waits for its frame.
            vt::xdotool({"mousemove", "--window", window, "40", "120", "mousedown", "1"});
            for (int i = 1; i <= 8; ++i) {
                const int before = vt::swap_count();
                vt::xdotool({"mousemove", "--window", window, std::to_string(40 + 20 * i), "120"});
                if (!wait_until([&] { return vt::swap_count() > before; }, patience_s))
                    stalls.push_back("drag step " + std::to_string(i));
            }
            vt::xdotool({"mouseup", "1", "key", "q"});
        });
        glout.show([&](const vorn::event& ev) {
            if (ev.type == vorn::ev_start) {
                before_first = vt::swap_count();
                started = true;
            } else if (ev.type == vorn::ev_mouse) {
                ++motions;
            } else if (ev.type == vorn::ev_timer) {
                motions = 0;
                hover_from = vt::swap_count();
                return handled::used;
            } else if (ev.type == vorn::ev_key && ev.keycode == SDLK_F3) {
                hover_motions = motions;
                hover_to = vt::swap_count();
            } else if (ev.keycode == -vorn::key_q) {
                return handled::quit;  // on the release: nothing is left in the stream
            }
            return handled::pass;
        });
        user.join();
        glout.budget(0);

        for (const std::string& stall : stalls)
            ADD_FAILURE() << "nothing came for " << stall;
        EXPECT_GT(hover_motions, 0) << "the hover reached the viewer";
        EXPECT_EQ(hover_to - hover_from, 0) << "frames drawn while the pointer moved with no button held";
    }
}

}  // namespace
