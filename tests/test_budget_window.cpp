// show() with a budget on big scenes, driven by real X input (budget_child):
// after a drag the viewer settles on exactly the picture refresh() draws, in
// every mode, lit and unlit, and the frame on budget just before it covers at
// least 95% of what that picture covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "frame.h"
#include "process.h"
#include "xwin.h"

namespace {

::testing::Environment* const private_display =
    ::testing::AddGlobalTestEnvironment(new vt::PrivateDisplay(10));

// One "frame N A B KIND" line of the child: the view it was drawn with, and
// whether it was on budget.
struct Shown {
    int number = -1;
    double a = 0, b = 0;
    bool full = false;
    bool same_view(const Shown& o) const { return std::abs(a - o.a) < 1e-4 && std::abs(b - o.b) < 1e-4; }
};

bool parse(const std::string& line, Shown& s)
{
    char kind[8] = "";
    if (std::sscanf(line.c_str(), "frame %d %lf %lf %7s", &s.number, &s.a, &s.b, kind) != 4)
        return false;
    s.full = std::string(kind) == "full";
    return true;
}

// budget_child on a scene; its window's id once it is open.
class Viewer {
public:
    Viewer(const std::string& scene, int budget, const std::string& dir)
        : child_({BUDGET_CHILD, scene, std::to_string(budget), dir})
    {
        const std::string line = child_.read_line(20);
        if (line.rfind("window ", 0) == 0)
            window_ = std::stoul(line.substr(7));
    }

    unsigned long window() const { return window_; }

    // The next frame shown, within `patience_s`; number -1 if none came.
    Shown next(double patience_s)
    {
        Shown s;
        const std::string line = child_.read_line(patience_s);
        if (!parse(line, s))
            s.number = -1;
        return s;
    }

    // Frames until none has come for `quiet_s` after a full one, or for
    // `patience_s` after one on budget (a slow machine may take that long
    // to draw the full frame); the last one.
    Shown settle(double quiet_s, Shown last, double patience_s = 30)
    {
        for (;;) {
            const Shown s = next(last.full ? quiet_s : patience_s);
            if (s.number < 0)
                return last;
            last = s;
        }
    }

    // After input: frames until one for which `changed` holds (up to
    // `patience_s`, however long the viewer takes to come to the input),
    // then as settle(); the last one.
    Shown settle_after(const std::function<bool(const Shown&)>& changed, double quiet_s, Shown last,
                       double patience_s = 30)
    {
        for (const double end = vt::now() + patience_s; !changed(last);) {
            const Shown s = next(std::max(end - vt::now(), 0.0));
            if (s.number < 0)
                return last;
            last = s;
        }
        return settle(quiet_s, last, patience_s);
    }

    std::vector<std::string> at(int x, int y) const
    {
        return {"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)};
    }

    // Closes the window; whether the child then wrote its frames and ended
    // with status 0.
    bool close()
    {
        vt::close_window(window_);
        for (std::string line = child_.read_line(20); !line.empty(); line = child_.read_line(20))
            if (line == "done")
                return child_.wait(20) == 0;
        return false;
    }

private:
    vt::Child child_;
    unsigned long window_ = 0;
};

// Share of the pixels that `full` covers (not black) that `part` covers too.
double coverage(const vt::Frame& part, const vt::Frame& full)
{
    int covered = 0, both = 0;
    for (int y = 0; y < full.height; ++y)
        for (int x = 0; x < full.width; ++x) {
            if (vt::is_black(full.at(x, y)))
                continue;
            ++covered;
            both += !vt::is_black(part.at(x, y));
        }
    return covered == 0 ? 0 : double(both) / covered;
}

struct Case {
    const char* name;
    const char* scene;
    int budget;
    const char* key;  // pressed after the drag; null for none
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Settled : public ::testing::TestWithParam<Case> {};

TEST_P(Settled, AfterADragShowsRefreshsPictureAndTheBudgetedFrameCoversIt)
{
    const Case& c = GetParam();
    const std::string dir = vt::scratch_dir(std::string("budget-") + c.name);
    vt::input({"mousemove", "1000", "700"});  // no motion from the window as it opens
    Viewer viewer(c.scene, c.budget, dir);
    ASSERT_NE(viewer.window(), 0U) << "no window";
    const Shown first = viewer.next(20);
    ASSERT_EQ(first.number, 0) << "no first frame";

    // A real drag of 50 pixels to the right: a quarter turn of 25 degrees.
    std::vector<std::string> drag = viewer.at(60, 75);
    drag.push_back("mousedown");
    drag.push_back("1");
    for (int x = 70; x <= 110; x += 10) {
        const std::vector<std::string> to = viewer.at(x, 75);
        drag.insert(drag.end(), to.begin(), to.end());
    }
    drag.insert(drag.end(), {"mouseup", "1"});
    if (c.key) {
        drag.push_back("key");
        drag.push_back(c.key);
    }
    vt::input(drag);
    const Shown last = viewer.settle_after([&](const Shown& s) { return !s.same_view(first); }, 1.5, first);
    EXPECT_FALSE(last.same_view(first)) << "the drag did not turn the scene";
    EXPECT_TRUE(last.full) << "no full frame after the drag";
    ASSERT_TRUE(viewer.close()) << "the child did not end cleanly";

    const vt::Frame budgeted = vt::load_png(dir + "/shown-2.png");
    const vt::Frame settled = vt::load_png(dir + "/shown-1.png");
    const vt::Frame reference = vt::load_png(dir + "/refresh.png");
    ASSERT_FALSE(settled.empty() || budgeted.empty() || reference.empty()) << "frames missing in " << dir;
    EXPECT_TRUE(vt::same(settled, reference))
        << vt::differing(settled, reference, 0) << " pixels of the settled picture differ from refresh()'s; see "
        << dir;
    EXPECT_GT(vt::count_lit(reference), 5000) << "the scene fills little of the window; see " << dir;
    EXPECT_GT(vt::differing(budgeted, settled, 2), 500) << "the frame before the settled one is not on budget";
    EXPECT_GE(coverage(budgeted, settled), 0.95) << "see " << dir;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Settled,
    ::testing::Values(Case{"points_in_scan_order", "cloud", 10000, nullptr},
                      Case{"lines", "lines", 15000, nullptr},
                      Case{"triangles_lit", "mesh", 20000, nullptr},
                      Case{"triangles_unlit", "mesh", 20000, "l"},
                      Case{"wireframe", "mesh", 20000, "w"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Maps a window over the whole screen (no window manager runs: the canvas's
// pixels are lost under it) and unmaps it again.
void cover_and_uncover()
{
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetWindowAttributes a = {};
    a.override_redirect = True;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, unsigned(DisplayWidth(d, 0)),
                                   unsigned(DisplayHeight(d, 0)), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect, &a);
    XMapRaised(d, w);
    XSync(d, False);
    XUnmapWindow(d, w);
    XSync(d, False);
    XCloseDisplay(d);
}

// The first frame and a repaint go as a drag does: on budget, then in full.
TEST(Repaint, FirstFrameAndExposeOnBudgetThenInFull)
{
    const std::string dir = vt::scratch_dir("budget-expose");
    vt::input({"mousemove", "1000", "700"});
    Viewer viewer("mesh", 20000, dir);
    ASSERT_NE(viewer.window(), 0U) << "no window";
    const Shown first = viewer.next(20);
    const Shown full = viewer.next(20);
    ASSERT_EQ(full.number, 1) << "the first frame was not followed by the full one";
    EXPECT_FALSE(first.full) << "the first frame was not on budget";
    EXPECT_TRUE(full.full);
    EXPECT_TRUE(full.same_view(first));
    EXPECT_EQ(viewer.next(1).number, -1) << "frames with no input and no expose";

    // A motion over the window: the lit frame, which refresh() draws after
    // the window is closed. Then an expose.
    vt::input(viewer.at(100, 75));
    const Shown lit = viewer.settle_after([&](const Shown& s) { return s.number > full.number; }, 1.5, full);
    cover_and_uncover();
    const Shown settled = viewer.settle_after([&](const Shown& s) { return s.number > lit.number; }, 1.5, lit);
    EXPECT_EQ(settled.number - lit.number, 2) << "an expose drew " << settled.number - lit.number
                                              << " frames, expected 2";
    ASSERT_TRUE(viewer.close()) << "the child did not end cleanly";

    const vt::Frame budgeted = vt::load_png(dir + "/shown-2.png");
    const vt::Frame repainted = vt::load_png(dir + "/shown-1.png");
    const vt::Frame reference = vt::load_png(dir + "/refresh.png");
    ASSERT_FALSE(repainted.empty() || budgeted.empty() || reference.empty()) << "frames missing in " << dir;
    EXPECT_TRUE(vt::same(repainted, reference)) << "see " << dir;
    EXPECT_GT(vt::differing(budgeted, repainted, 2), 500) << "the repaint did not start on budget";
    EXPECT_GE(coverage(budgeted, repainted), 0.95) << "see " << dir;
}

}  // namespace
