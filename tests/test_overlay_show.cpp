// Overlays changed by a show(handler) handler are drawn at once: the axes
// cross turned on, a label added and the overlays cleared each bring one
// new frame showing them, with events fed from a second thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "viewer_events.h"

using vorn::glout;
using vorn::handled;

namespace {

const int W = 160;
const int H = 120;

// Polls about once a millisecond on the calling thread. The condition is tested before the
// deadline, so one that already holds gives true even with no time left.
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

TEST(OverlayShow, HandlersChangesAreDrawnAtOnce)
{
    vt::open_fed_canvas(W, H);
    // With no vertices, any lit pixel in a frame must come from an overlay, which the pixel counts
    // below rely on.
    glout.setVertices({}, {}, {}, vorn::DRAW_POINTS);
    const auto handler = [](const vorn::event& ev) {
        switch (ev.keycode) {
        case vorn::key_a:
            glout.axes(true);
            return handled::used;
        case vorn::key_b:
            // Yellow as 1, 1, 0 here is the {255, 255, 0} counted below with tolerance 0.
            glout.label(80, 10, "\xe2\x96\x88\xe2\x96\x88", 1, 1, 0, 20);  // two full blocks
            return handled::used;
        case vorn::key_c:
            glout.clear_overlays();
            glout.axes(false);
            return handled::used;
        case vorn::key_q:
            return handled::quit;
        default:
            return handled::pass;
        }
    };
    const char* const steps[] = {"the first frame", "a: the axes cross", "b: a label", "c: nothing"};
    // Runs parallel to steps; 0 means no key is sent, since the first frame must come unprompted.
    const int keys[] = {0, SDLK_a, SDLK_b, SDLK_c};
    const int n = 4;
    std::atomic<int> step{0};
    std::vector<vt::Shown> shown;
    vt::record_frames(shown, &step);
    std::atomic<bool> over{false};
    std::vector<std::string> stalls;
    // Read before the feeder starts, so that step i waits for a total of frames_before + i + 1:
    // with 5 swaps before, step 2 waits for 8.
    const int frames_before = vt::swap_count();
    std::thread feeder([&] {
        for (int i = 0; i < n && !over; ++i) {
            // Set before the key is queued, so a frame the key causes cannot be recorded under the
            // previous step.
            step = i;
            if (keys[i] != 0)
                vt::queue({vt::key(keys[i])});
            if (!wait_until([&] { return vt::swap_count() >= frames_before + i + 1 || over; }, 10) || over)
                stalls.push_back(steps[i]);
        }
        step = n;
        // Sent even after a stall, as the handler ends show() only on this key.
        vt::queue({vt::key(SDLK_q)});
    });
    glout.show(handler);
    // Must precede the join: if show() returns early, this ends the feeder's wait instead of
    // letting it run its 10 seconds. Only after the join may stalls be read here, as it has no
    // lock.
    over = true;
    feeder.join();
    vt::on_swap(nullptr);

    for (const std::string& s : stalls)
        ADD_FAILURE() << "no frame for: " << s;
    // Fatal because shown[0] to shown[3] are indexed below; a surplus frame fails too.
    ASSERT_EQ(int(shown.size()), n);
    const int cx = 35, cy = H - 1 - 35;  // the axes cross's centre, from the top
    // Starts 8 pixels right of the centre: with H = 120, cy is 84, so the corners are (43, 82) and
    // (71, 87).
    const auto red_arm = [&](const vt::Frame& f) { return vt::count_lit(f, cx + 8, cy - 2, cx + 36, cy + 3); };
    const auto label = [](const vt::Frame& f) { return vt::count(f, {255, 255, 0}, 0); };
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(steps[i]);
        EXPECT_EQ(shown[std::size_t(i)].step, i);
    }
    const vt::Frame& first = shown[0].frame;
    const vt::Frame& axes = shown[1].frame;
    const vt::Frame& labelled = shown[2].frame;
    const vt::Frame& cleared = shown[3].frame;
    EXPECT_EQ(vt::count_lit(first), 0) << vt::keep(first, "overlay-show-first");
    EXPECT_GT(red_arm(axes), 20) << vt::keep(axes, "overlay-show-axes");
    EXPECT_EQ(label(axes), 0);
    EXPECT_GT(red_arm(labelled), 20) << vt::keep(labelled, "overlay-show-label");
    EXPECT_GT(label(labelled), 100) << vt::keep(labelled, "overlay-show-label");
    EXPECT_EQ(vt::count_lit(cleared), 0) << vt::keep(cleared, "overlay-show-cleared");
}

}  // namespace
