// show() driven from a second thread the way a user's input arrives: each
// step's events are queued only after the previous step's frame is shown.
// Every frame is checked for the state it was drawn with and for what it
// shows; then the window is closed and show() is called once more.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "viewer_events.h"
#include "xwin.h"

using vorn::canvas_probe;
using vorn::glout;

namespace {

// The fed canvas's X server is this program's own (see open_fed_canvas).
::testing::Environment* const private_display =
    ::testing::AddGlobalTestEnvironment(new vt::PrivateDisplay(10));

const vorn::DrawMode solid = vorn::DRAW_TRIANGLES;
const vorn::DrawMode wire = vorn::DRAW_WIREFRAME;

// A light-grey 2 x 2 square in the plane z = 0, facing the viewer; its
// diagonal runs from (-1, -1) to (1, 1).
void set_square()
{
    glout.setVertices({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, std::vector<float>(12, 0.8f),
                      {0, 1, 2, 0, 2, 3}, solid);
}

// Where the frames are sampled: inside the square below its diagonal, in
// every view of this test.
const int sample_x = 176, sample_y = 132;  // window 320 x 240, centre (160, 120)

// The square seen from 6 units (or `z`) away, turned by `turn` degrees about
// the vertical axis through its centre.
vt::mat4 view(double z, double turn)
{
    return vt::translation(0, 0, z) * vt::rotation(turn, 0, 1, 0);
}

// What the sample pixel shows. Unlit: the grey itself (0.8). Lit: the
// ambient part (0.8 x (0.2 light + 0.2 global)) plus the diffuse part of the
// light from (1, 0, 1), which meets the turned square at 45 - turn degrees.
// Wireframe: the black fill.
vt::rgb expected_sample(bool lit, vorn::DrawMode mode, double turn)
{
    if (mode == wire)
        return {0, 0, 0};
    if (!lit)
        return {204, 204, 204};
    const double pi = 3.14159265358979323846;
    const double c = std::min(1.0, 0.32 + 0.8 * std::cos((45 - turn) * pi / 180));
    const int v = int(std::lround(255 * c));
    return {v, v, v};
}

struct Step {
    const char* what;
    std::vector<SDL_Event> events;  // queued together
    int frames;                     // frames drawn for them
    // The last of those frames:
    bool lit;
    vorn::DrawMode mode;
    double z, turn;
};

const int l = SDLK_l, w = SDLK_w;
const bool up = false;

std::vector<Step> steps()
{
    using namespace vt;
    std::vector<SDL_Event> drag = {button(1)};
    for (int i = 0; i < 10; ++i) {
        drag.push_back(motion(-4, 0));  // 2 degrees each, leftwards
        if (i == 2) drag.insert(drag.end(), {key(l), key(l, up), expose()});
        if (i == 5) drag.insert(drag.end(), {tick(7), activation(), key(w)});
        if (i == 7) drag.insert(drag.end(), {key(w, up), key(SDLK_ESCAPE), key(w)});
    }
    drag.push_back(button(1, up));

    return {
        {"show() starts: the first frame is drawn unlit", {}, 1, false, solid, -6, 0},
        {"the first event, a motion, redraws lit", {motion(3, 2)}, 1, true, solid, -6, 0},
        {"l: unlit", {key(l)}, 1, false, solid, -6, 0},
        {"l released: no frame", {key(l, up)}, 0, false, solid, -6, 0},
        {"l: lit again", {key(l)}, 1, true, solid, -6, 0},
        {"w: wireframe, unlit", {key(w)}, 1, false, wire, -6, 0},
        {"w released: no frame", {key(w, up)}, 0, false, wire, -6, 0},
        {"w: solid and lit again", {key(w)}, 1, true, solid, -6, 0},
        {"w: wireframe", {key(w)}, 1, false, wire, -6, 0},
        {"l in wireframe: only the wish, no frame", {key(l)}, 0, false, wire, -6, 0},
        {"w: solid, unlit after the l", {key(w)}, 1, false, solid, -6, 0},
        {"l: lit", {key(l)}, 1, true, solid, -6, 0},
        {"timer tick: no frame", {tick(1234)}, 0, true, solid, -6, 0},
        {"q: no frame", {key(SDLK_q)}, 0, true, solid, -6, 0},
        {"q released: no frame", {key(SDLK_q, up)}, 0, true, solid, -6, 0},
        {"F1: no frame", {key(SDLK_F1)}, 0, true, solid, -6, 0},
        {"Escape: no frame", {key(SDLK_ESCAPE)}, 0, true, solid, -6, 0},
        {"Escape released: no frame", {key(SDLK_ESCAPE, up)}, 0, true, solid, -6, 0},
        {"expose: the same frame again", {expose()}, 1, true, solid, -6, 0},
        {"activation: no frame", {activation()}, 0, true, solid, -6, 0},
        {"a key without a symbol: no frame", {key(0), key(0, up)}, 0, true, solid, -6, 0},
        {"wheel up: one unit nearer", {button(4)}, 1, true, solid, -5, 0},
        {"wheel up released: no frame", {button(4, up)}, 0, true, solid, -5, 0},
        {"wheel down: one unit farther", {button(5)}, 1, true, solid, -6, 0},
        {"wheel down released: no frame", {button(5, up)}, 0, true, solid, -6, 0},
        {"left press: no frame", {button(1)}, 0, true, solid, -6, 0},
        {"left drag 10 pixels right: 5 degrees", {motion(10, 0)}, 1, true, solid, -6, 5},
        {"left release: no frame", {button(1, up)}, 0, true, solid, -6, 5},
        {"a motion with no button held: no frame", {motion(-7, 3)}, 0, true, solid, -6, 5},
        {"a queued burst: a left drag of 10 motions, keys and ignored events among them, "
         "one frame",
         drag, 1, false, solid, -6, -15},
        {"l followed only by ignored events is drawn at once",
         {key(l), expose(), activation(), key(0)}, 1, true, solid, -6, -15},
        {"l: unlit", {key(l)}, 1, false, solid, -6, -15},
    };
}

// Waits for `ready` for up to 3 seconds; false if it did not come, or if
// `over` was set meanwhile.
template <class Ready>
bool wait_until(Ready ready, const std::atomic<bool>& over)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!ready()) {
        if (over || std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What a frame must show: the state it was drawn with and the sample pixel.
void expect_frame(const vt::Shown& got, bool lit, vorn::DrawMode mode, double z, double turn,
                  const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(got.lit, lit);
    EXPECT_EQ(got.mode, mode);
    EXPECT_TRUE(vt::near(got.view, view(z, turn), 1e-4));
    const vt::rgb want = expected_sample(lit, mode, turn);
    const vt::rgb seen = got.frame.at(sample_x, sample_y);
    std::string name = what;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    EXPECT_TRUE(vt::near(seen, want, 3))
        << "sample " << vt::str(seen) << ", expected " << vt::str(want) << "; see "
        << vt::keep(got.frame, "viewer_" + name.substr(0, 40));
    if (mode == wire) {
        EXPECT_GT(vt::count(got.frame, {204, 204, 204}, 3), 100) << "edges of the square";
    }
}

}  // namespace

// Objects follow show()'s keys as the scene does: with only an object of
// triangles (the scene empty), a wheel step draws it lit (show() turns
// lighting on after its first frame), `l` unlit and `w` as wireframe, each
// at once. Each step is queued once the frame before it is shown; a timer
// tick after 3 s ends show() if a frame never comes.
TEST(Viewer, ObjectsFollowTheLightingAndWireframeKeys)
{
    vt::open_fed_canvas(320, 240);
    glout.lighting(false);
    glout.setVertices({}, {}, {}, vorn::DRAW_POINTS);
    glout.set_object("square", {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, std::vector<float>(12, 0.8f),
                     {0, 1, 2, 0, 2, 3}, solid);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(glout.set_view(identity));
    std::vector<vt::Frame> frames;
    const std::vector<std::vector<SDL_Event>> next = {
        {vt::button(4), vt::button(4, up)}, {vt::key(l)}, {vt::key(w)}, {vt::key(SDLK_q)}};
    vt::on_swap([&frames, &next] {
        frames.push_back(vt::last_frame());
        if (frames.size() <= next.size())
            vt::queue(next[frames.size() - 1]);
    });
    glout.timer(3000);
    glout.show([](const vorn::event& ev) {
        const bool end = ev.type == vorn::ev_timer || (ev.type == vorn::ev_key && ev.keycode == SDLK_q);
        return end ? vorn::handled::quit : vorn::handled::pass;
    });
    glout.timer(0);
    vt::on_swap(nullptr);
    glout.setVertices({}, {}, {}, vorn::DRAW_POINTS);
    ASSERT_EQ(frames.size(), 4u) << "a frame for the start, the wheel, l and w";
    const std::pair<vt::rgb, const char*> want[] = {{expected_sample(false, solid, 0), "the first frame, unlit"},
                                                    {expected_sample(true, solid, 0), "lit after the wheel"},
                                                    {expected_sample(false, solid, 0), "unlit by l"},
                                                    {expected_sample(false, wire, 0), "wireframe by w"}};
    for (std::size_t i = 0; i < 4; ++i) {
        const vt::rgb seen = frames[i].at(sample_x, sample_y);
        EXPECT_TRUE(vt::near(seen, want[i].first, 3))
            << want[i].second << ": " << vt::str(seen) << ", expected " << vt::str(want[i].first) << "; see "
            << vt::keep(frames[i], std::string("viewer_objects_") + std::to_string(i));
    }
    EXPECT_GT(vt::count(frames[3], {204, 204, 204}, 3), 100) << "edges of the square";
}

TEST(Viewer, OneFramePerDeliveredEventThenCloseAndShowAgain)
{
    vt::open_fed_canvas(320, 240);
    set_square();
    ASSERT_EQ(vt::waiting(), 0);

    const std::vector<Step> script = steps();
    const int closed = int(script.size()), shown_again = closed + 1;
    std::atomic<int> step{0};
    std::atomic<bool> over{false};  // show() has returned
    std::vector<vt::Shown> shown;
    vt::record_frames(shown, &step);

    // Feeds each step once the previous one is on screen; events that change
    // nothing on screen draw nothing, so for them it waits until they have
    // been taken and a little longer, to give a wrong redraw the time to
    // show up.
    std::vector<std::string> stalls;
    // Frames are counted from before show() is called: the thread may
    // start after show() has drawn its first frame.
    const int frames_before = vt::swap_count();
    std::thread feeder([&] {
        int frames = frames_before;
        for (int i = 0; i < closed && !over; ++i) {
            step = i;
            if (!vt::queue(script[i].events))
                stalls.push_back(std::string(script[i].what) + ": the queue is full");
            frames += script[i].frames;
            const bool drawn =
                script[i].frames > 0
                    ? wait_until([&] { return vt::swap_count() >= frames; }, over)
                    : wait_until([] { return vt::waiting() == 0; }, over);
            if (!drawn)
                stalls.push_back(std::string(script[i].what) +
                                 (over ? ": show() had returned" : ": nothing happened for 3 s"));
            if (script[i].frames == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        step = closed;
        vt::queue({vt::closing()});
    });
    glout.show();
    over = true;
    feeder.join();

    for (const std::string& stall : stalls)
        ADD_FAILURE() << stall;
    EXPECT_TRUE(canvas_probe::ended());
    for (int i = 0; i <= closed; ++i) {
        std::vector<vt::Shown> mine;
        for (const vt::Shown& s : shown)
            if (s.step == i)
                mine.push_back(s);
        if (i == closed) {
            EXPECT_TRUE(mine.empty()) << "closing the window drew " << mine.size() << " frames";
            continue;
        }
        const Step& s = script[i];
        EXPECT_EQ(int(mine.size()), s.frames) << s.what;
        if (!mine.empty() && s.frames > 0)
            expect_frame(mine.back(), s.lit, s.mode, s.z, s.turn, s.what);
    }

    // The stream has ended: show() moves the scene another 6 units away,
    // draws one frame with the lighting it finds, and returns.
    step = shown_again;
    const size_t before = shown.size();
    glout.show();
    vt::on_swap(nullptr);
    ASSERT_EQ(shown.size(), before + 1);
    expect_frame(shown.back(), false, solid, -12, -15, "show() after the end");
}
