// The demo end to end: the real program in its own process, driven with real
// X input (xdotool) and seen through screenshots taken from the X server.
//
// The scene is the demo's cross of six unit cubes around the empty cube
// [0,1]^3. Seen unturned, only faces that look straight at the viewer show:
// the front of the near arm (z = 2) and the fronts of the four arms around
// the centre (z = 1). The expected silhouette is worked out from the camera
// (640 x 480 window, 45 degree vertical field of view) and compared with the
// screenshots pixel by pixel, away from the edges.
//
// The demo runs on an X server of the program's own: other test programs
// open their windows at the same place of the shared display, where they
// would cover the demo's window or take its keys.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame.h"
#include "process.h"
#include "xwin.h"

namespace {

using vt::Frame;
using vt::input;
using vt::is_black;
using vt::now;
using vt::rgb;
using vt::same;
using vt::shades;

// How long to wait for a window or a frame that should come at once.
const double patience_s = 5;

// The colours: the cubes are grey 0.8. Lit, a face that looks at the viewer
// gets the global ambient 0.2 and the light's ambient 0.2, plus its diffuse
// light from 45 degrees off the viewing axis.
const rgb flat = {204, 204, 204};
const int lit_level = int(std::lround(255 * 0.8 * (0.2 + 0.2 + std::sqrt(0.5))));
const rgb lit = {lit_level, lit_level, lit_level};

// Pixels per scene unit at distance 1.
const double focal = 240 / std::tan(22.5 * 3.14159265358979 / 180);

struct Point {
    double x, y;
};

// Window position of scene point (x, y, z) when the corner (0, 0, 0) lies
// on the viewing axis `d` units in front of the viewer.
Point project(double x, double y, double z, double d)
{
    return {320 + focal * x / (d - z), 240 - focal * y / (d - z)};
}

// A face of the cross that looks at the viewer: x0..x1 by y0..y1 at depth z.
struct Face {
    double x0, y0, x1, y1, z;
};
const Face front_faces[] = {
    {0, 0, 1, 1, 2},   // near arm
    {-1, 0, 0, 1, 1},  // left arm
    {1, 0, 2, 1, 1},   // right arm
    {0, -1, 1, 0, 1},  // lower arm
    {0, 1, 1, 2, 1},   // upper arm
};
// The front of the far arm, hidden behind the near one.
const Face far_face = {0, 0, 1, 1, 0};

// Whether window point p lies on face f's image, at least `margin` pixels in.
bool on_face(const Face& f, Point p, double d, double margin = 0)
{
    const Point a = project(f.x0, f.y1, f.z, d);  // top left
    const Point b = project(f.x1, f.y0, f.z, d);  // bottom right
    return p.x >= a.x + margin && p.x <= b.x - margin && p.y >= a.y + margin && p.y <= b.y - margin;
}

bool in_cross(Point p, double d)
{
    for (const Face& f : front_faces)
        if (on_face(f, p, d))
            return true;
    return false;
}

// xdotool, the screenshots and the demo all use an Xvfb of this program's own.
::testing::Environment* const private_display =
    ::testing::AddGlobalTestEnvironment(new vt::PrivateDisplay(patience_s));

// The silhouette of the unturned cross at distance d in the 640 x 480
// window, a byte per pixel: 1 inside, 0 outside, 2 within a pixel and a
// half of the outline (not checked).
const std::vector<char>& silhouette(double d)
{
    static std::map<double, std::vector<char>> made;
    std::vector<char>& m = made[d];
    if (m.empty()) {
        m.resize(640 * 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const Point c = {x + 0.5, y + 0.5};
                const bool in = in_cross(c, d);
                const bool edge = in != in_cross({c.x - 1.5, c.y}, d) || in != in_cross({c.x + 1.5, c.y}, d) ||
                                  in != in_cross({c.x, c.y - 1.5}, d) || in != in_cross({c.x, c.y + 1.5}, d);
                m[y * 640 + x] = edge ? 2 : in;
            }
    }
    return m;
}

// Pixels away from the outline whose blackness disagrees with the
// silhouette of the unturned cross at distance d.
int silhouette_mismatches(const Frame& f, double d, std::string* first = nullptr)
{
    if (f.width != 640 || f.height != 480)
        return 640 * 480;
    const std::vector<char>& m = silhouette(d);
    int bad = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const char in = m[y * 640 + x];
            if (in != 2 && (in == 1) == is_black(f.at(x, y))) {
                if (!bad && first)
                    *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                ++bad;
            }
        }
    return bad;
}

// Pixels that are neither black nor within 2 of colour c.
int other_colours(const Frame& f, rgb c)
{
    int n = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const rgb p = f.at(x, y);
            n += !is_black(p) && !vt::near(p, c);
        }
    return n;
}

// Whether the frame shows the unturned cross at distance d, solid, every
// face in colour c.
bool solid_cross(const Frame& f, double d, rgb c)
{
    return !f.empty() && silhouette_mismatches(f, d) == 0 && other_colours(f, c) == 0;
}

void expect_solid_cross(const Frame& f, double d, rgb c, const std::string& name)
{
    ASSERT_FALSE(f.empty()) << "no screenshot of the demo's window";
    std::string first;
    const int bad = silhouette_mismatches(f, d, &first);
    EXPECT_EQ(bad, 0) << "silhouette differs from the cross at distance " << d << ", first at "
                      << first << "; see " << vt::keep(f, name);
    EXPECT_EQ(other_colours(f, c), 0)
        << "faces are not all " << vt::str(c) << "; see " << vt::keep(f, name);
}

// Horizontal extent [left, right] of the non-black pixels.
std::pair<int, int> extent_x(const Frame& f)
{
    int left = f.width, right = -1;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (!is_black(f.at(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

// Pixels of colour c within r pixels of p.
int count_near(const Frame& f, rgb c, Point p, int r)
{
    const int x = int(std::floor(p.x)), y = int(std::floor(p.y));
    return vt::count(f, c, 2, x - r, y - r, x + r + 1, y + r + 1);
}

// The demo, started as a child process with the test's environment and
// `args`, its window found by the process id it carries (_NET_WM_PID).
class Demo {
public:
    explicit Demo(const std::vector<std::string>& args = {})
    {
        const char* path = std::getenv("VORN_DEMO");
        if (!path || !*path) {
            ADD_FAILURE() << "VORN_DEMO does not name the demo program";
            return;
        }
        // A window that vanished fails the grab instead of ending the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display_ = XOpenDisplay(nullptr);
        if (!display_) {
            ADD_FAILURE() << "cannot open the X display";
            return;
        }
        // The first frame must not be redrawn by a motion over the window,
        // wherever on the screen it opens.
        input({"mousemove", "1023", "767"});
        std::vector<std::string> argv = {path};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = fork();
        if (pid_ == 0) {
            vt::preload_gl_driver();
            std::vector<char*> a;
            for (auto& s : argv)
                a.push_back(&s[0]);
            a.push_back(nullptr);
            execv(a[0], a.data());
            _exit(127);
        }
        const double deadline = now() + patience_s;
        while (!window_ && now() < deadline && running()) {
            window_ = find_window();
            if (!window_)
                usleep(20000);
        }
        if (!window_)
            ADD_FAILURE() << "the demo's window did not appear";
    }

    ~Demo()
    {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (display_)
            XCloseDisplay(display_);
    }

    bool ok() const { return window_ != 0; }

    // Moves the pointer to (x, y) in the window (where SDL places it on the
    // screen differs between SDL versions).
    void move_to(int x, int y) const { input(pointer_at(x, y)); }

    // Where the pointer rests while keys are typed: inside the window (keys
    // go to the window under the pointer when no window manager runs) and
    // away from the cross in every view the tests make.
    void rest() const { move_to(620, 460); }

    // A drag with the left button from (x0, y0) to (x1, y1) in the window.
    void drag(int x0, int y0, int x1, int y1) const
    {
        std::vector<std::string> args = pointer_at(x0, y0);
        args.insert(args.end(), {"mousedown", "1"});
        const std::vector<std::string> to = pointer_at(x1, y1);
        args.insert(args.end(), to.begin(), to.end());
        args.insert(args.end(), {"mouseup", "1"});
        input(args);
    }

    Frame grab() const { return vt::grab_window(window_); }

    // Screenshots until `good` holds (then returns that frame) or patience
    // runs out (then fails, keeps the last frame as NAME.png and returns it).
    Frame wait_for(const std::string& name, const std::function<bool(const Frame&)>& good)
    {
        const double deadline = now() + patience_s;
        Frame f, judged;
        do {
            f = grab();
            if (!same(f, judged) && good(f))
                return f;
            judged = f;
            if (!running()) {
                ADD_FAILURE() << "the demo ended (status " << status_ << ") before it showed " << name;
                return Frame();
            }
            usleep(10000);
        } while (now() < deadline);
        ADD_FAILURE() << "the demo did not show " << name << "; last screenshot: "
                      << vt::keep(f, name);
        return f;
    }

    // Closes the window as a window manager does and gives the demo
    // `limit_s` seconds to end. Returns its exit status, -1 if it did not
    // end in time or ended by a signal.
    int close(double limit_s)
    {
        vt::close_window(window_);
        const double deadline = now() + limit_s;
        while (running()) {
            if (now() > deadline)
                return -1;
            usleep(5000);
        }
        return status_;
    }

private:
    // Reaps the demo once it has ended; its exit status is then in status_
    // (-1 if a signal ended it).
    bool running() { return vt::still_running(pid_, status_); }

    std::vector<std::string> pointer_at(int x, int y) const
    {
        return {"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)};
    }

    unsigned long find_window() const
    {
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        unsigned long found = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n))
            return 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes wa;
            if (!XGetWindowAttributes(display_, children[i], &wa) || wa.map_state != IsViewable)
                continue;
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &data) == Success &&
                data && items == 1 && format == 32 &&
                *reinterpret_cast<unsigned long*>(data) == unsigned(pid_))
                found = children[i];
            if (data)
                XFree(data);
        }
        if (children)
            XFree(children);
        return found;
    }

    Display* display_ = nullptr;
    pid_t pid_ = -1;
    int status_ = -1;
    unsigned long window_ = 0;
};

// The first frame: the unturned cross six units away, one flat grey, with
// its corner (0, 0, 0) on the viewing axis: three arms meet at the window
// centre and the quadrant below left of it is empty.
void expect_first_frame(Demo& demo)
{
    const Frame f = demo.wait_for("first_frame", [](const Frame& g) { return solid_cross(g, 6, flat); });
    expect_solid_cross(f, 6, flat, "first_frame");
    EXPECT_TRUE(vt::near(f.at(322, 237), flat, 0)) << vt::str(f.at(322, 237));  // near arm
    EXPECT_TRUE(vt::near(f.at(317, 237), flat, 0)) << vt::str(f.at(317, 237));  // left arm
    EXPECT_TRUE(vt::near(f.at(322, 242), flat, 0)) << vt::str(f.at(322, 242));  // lower arm
    EXPECT_TRUE(is_black(f.at(317, 242))) << vt::str(f.at(317, 242));
}

// The hidden-line wireframe of the unturned cross at distance 6: faces
// black, edges and one diagonal per face in the flat grey, edges behind
// nearer faces removed.
void expect_wireframe(const Frame& f)
{
    const double d = 6;
    EXPECT_EQ(other_colours(f, flat), 0) << "edges are not all flat grey; see " << vt::keep(f, "wireframe");
    const int lines = vt::count_lit(f);
    EXPECT_GT(lines, 1000) << vt::keep(f, "wireframe");
    EXPECT_LT(lines, 4000) << "faces are not black; see " << vt::keep(f, "wireframe");

    std::vector<Face> faces(std::begin(front_faces), std::end(front_faces));
    faces.push_back(far_face);
    auto hidden = [&](const Face& face, Point p) {
        for (const Face& g : front_faces)
            if (g.z > face.z && on_face(g, p, d, 2))
                return true;
        return false;
    };
    // The diagonals through the corner (0, 0, 0) all lie on one line of the
    // window, which the near arm's visible diagonal draws.
    const Point centre = project(0, 0, 0, d);
    auto on_central_diagonal = [&](Point p) { return std::fabs((p.x - centre.x) + (p.y - centre.y)) < 3; };
    for (const Face& face : faces) {
        const Point corners[4] = {project(face.x0, face.y0, face.z, d), project(face.x1, face.y0, face.z, d),
                                  project(face.x1, face.y1, face.z, d), project(face.x0, face.y1, face.z, d)};
        auto along = [](Point a, Point b, double t) { return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
        for (int t10 = 1; t10 <= 9; ++t10) {
            const double t = t10 / 10.0;
            // The four edges and the diagonal from (x0, y0) to (x1, y1).
            const Point on_lines[5] = {along(corners[0], corners[1], t), along(corners[1], corners[2], t),
                                       along(corners[2], corners[3], t), along(corners[3], corners[0], t),
                                       along(corners[0], corners[2], t)};
            for (const Point& p : on_lines) {
                const int grey = count_near(f, flat, p, 1);
                if (hidden(face, p)) {
                    if (!on_central_diagonal(p)) {
                        EXPECT_EQ(grey, 0) << "hidden line shows at (" << p.x << ", " << p.y << "); see "
                                           << vt::keep(f, "wireframe");
                    }
                } else {
                    EXPECT_GT(grey, 0) << "no line at (" << p.x << ", " << p.y << "); see "
                                       << vt::keep(f, "wireframe");
                }
            }
        }
        // The other diagonal is not drawn (its middle is the drawn one's;
        // these two points lie clear of every other line).
        for (double t : {0.3, 0.7}) {
            const Point p = along(corners[1], corners[3], t);
            EXPECT_EQ(count_near(f, flat, p, 1), 0)
                << "second diagonal at (" << p.x << ", " << p.y << "); see " << vt::keep(f, "wireframe");
        }
    }
}

bool wireframe_like(const Frame& f)
{
    const int n = vt::count_lit(f);
    return n > 0 && n < 4000 && other_colours(f, flat) == 0;
}

// Waits for the demo to end after the window is closed as a window manager
// does: status 0 (it takes well under a second here; the limit is for a
// loaded machine, and a sanitized build's leak check on the way out).
void expect_clean_close(Demo& demo)
{
    const double limit_s = 15;
    EXPECT_EQ(demo.close(limit_s), 0) << "the demo did not end with status 0 within " << limit_s << " s";
}

TEST(Demo, LightingAndWireframeKeys)
{
    Demo demo;
    ASSERT_TRUE(demo.ok());
    expect_first_frame(demo);

    // One movement over the window is an event: the same view, now lit.
    // Every visible face looks at the viewer, so it is one grey, brighter.
    demo.rest();
    const Frame lit_view = demo.wait_for("lit", [](const Frame& f) { return solid_cross(f, 6, lit); });
    expect_solid_cross(lit_view, 6, lit, "lit");

    input({"key", "l"});
    const Frame flat_view = demo.wait_for("flat", [](const Frame& f) { return solid_cross(f, 6, flat); });
    expect_solid_cross(flat_view, 6, flat, "flat");
    input({"key", "l"});
    demo.wait_for("relit", [&](const Frame& f) { return same(f, lit_view); });

    // Held down, `l` acts once: the cross goes flat and stays flat for the
    // second it is held after that, past the server's auto-repeat delay.
    input({"keydown", "l"});
    demo.wait_for("flat_while_held", [&](const Frame& f) { return same(f, flat_view); });
    bool lit_again = false;
    for (const double end = now() + 1; now() < end;) {
        lit_again = lit_again || same(demo.grab(), lit_view);
        usleep(5000);
    }
    input({"keyup", "l"});
    EXPECT_FALSE(lit_again) << "holding l toggled the lighting more than once";
    demo.wait_for("flat_after_hold", [&](const Frame& f) { return same(f, flat_view); });
    input({"key", "l"});
    demo.wait_for("lit_after_hold", [&](const Frame& f) { return same(f, lit_view); });

    input({"key", "w"});
    const Frame wire = demo.wait_for("wireframe", wireframe_like);
    expect_wireframe(wire);
    input({"key", "w"});
    demo.wait_for("solid_again", [&](const Frame& f) { return same(f, lit_view); });

    // Lighting switched off in the wireframe holds when solid returns.
    input({"key", "w", "l"});
    demo.wait_for("wireframe_again", [&](const Frame& f) { return same(f, wire); });
    input({"key", "w"});
    demo.wait_for("solid_unlit", [&](const Frame& f) { return same(f, flat_view); });
    input({"key", "l"});
    demo.wait_for("solid_lit", [&](const Frame& f) { return same(f, lit_view); });

    // No other key does anything visible, Escape included: after them `l`
    // gives exactly the flat view seen before.
    input({"key", "Escape", "q", "space", "Return", "a", "F1", "l"});
    demo.wait_for("flat_after_other_keys", [&](const Frame& f) { return same(f, flat_view); });

    expect_clean_close(demo);
}

TEST(Demo, MouseTurnsAboutTheCornerAndWheelMoves)
{
    // The demo reads nothing from its command line.
    Demo demo({"--wireframe", "-l", "100", "scene.obj"});
    ASSERT_TRUE(demo.ok());
    expect_first_frame(demo);

    // A left drag of 180 pixels to the right turns the scene 90 degrees
    // about the viewer's vertical axis through the corner (0, 0, 0). That
    // quarter turn maps the cross onto itself moved one unit away: the view
    // becomes the unturned cross at distance 7, its corner still at the
    // window centre. A turn about the cross's centre would leave the view
    // as it was.
    demo.drag(140, 420, 320, 420);
    demo.rest();
    Frame turned = demo.wait_for("quarter_turn", [](const Frame& f) { return solid_cross(f, 7, lit); });
    expect_solid_cross(turned, 7, lit, "quarter_turn");

    // A wheel step up brings the scene one unit nearer, a step down takes
    // it one unit away.
    input({"click", "4"});
    const Frame nearer = demo.wait_for("wheel_up", [](const Frame& f) { return solid_cross(f, 6, lit); });
    expect_solid_cross(nearer, 6, lit, "wheel_up");
    input({"click", "5", "click", "5"});
    const Frame farther = demo.wait_for("wheel_down", [](const Frame& f) { return solid_cross(f, 8, lit); });
    expect_solid_cross(farther, 8, lit, "wheel_down");
    const auto x7 = extent_x(turned), x6 = extent_x(nearer), x8 = extent_x(farther);
    EXPECT_GT(x6.second - x6.first, x7.second - x7.first);
    EXPECT_LT(x8.second - x8.first, x7.second - x7.first);

    // A diagonal drag shows faces turned different ways: several shades.
    demo.drag(100, 420, 160, 460);
    demo.rest();
    const Frame shaded = demo.wait_for("shaded", [](const Frame& f) { return shades(f, 1000) >= 3; });
    EXPECT_GE(shades(shaded, 1000), 3) << vt::keep(shaded, "shaded");

    expect_clean_close(demo);
}

}  // namespace
