// Start-up and open() failures, and a program that never opens the canvas,
// each in a child process (canvas_child) on the test's own X display.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace {

const std::string child = CANVAS_CHILD;

TEST(Failures, MessagesAndExitStatus)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* driver;  // SDL_VIDEODRIVER, or "" for the default (X11)
        int status;
        std::string out;
        std::string err;  // the whole message; with sdl_text, its start
        bool sdl_text;    // SDL's own error text follows (it differs between
                          // SDL 1.2.15 and sdl12-compat)
    };
    const Case cases[] = {
        // SDL starts while the canvas is built, before main: main never runs.
        {"SDL cannot start", {"none"}, "nonesuch", 1, "", "Couldn't initialize SDL: ", true},
        {"no OpenGL", {"open", "640", "480"}, "dummy", 1, "main\n", "Couldn't set video mode: ",
         true},
        {"zero width", {"open", "0", "480"}, "", 1, "main\n",
         "Couldn't open a 0 x 480 window: width and height must be positive\n", false},
        {"negative height", {"open", "640", "-1"}, "", 1, "main\n",
         "Couldn't open a 640 x -1 window: width and height must be positive\n", false},
        // X carries sizes in 16 bits: SDL 1.2.15 would make a 640 x 4464
        // window for the first and die of an X error on the second.
        {"taller than X carries", {"open", "640", "70000"}, "", 1, "main\n",
         "Couldn't open a 640 x 70000 window: width and height must be at most 65535\n", false},
        {"a side of 65536", {"open", "640", "65536"}, "", 1, "main\n",
         "Couldn't open a 640 x 65536 window: width and height must be at most 65535\n", false},
        // Nothing to show, and no window that could end it: it returns.
        {"show() before open()", {"show"}, "", 0, "main\n",
         "Couldn't show the canvas: open() must come first\n", false},
        {"opens", {"open", "64", "48"}, "", 0, "main\n", "", false},
        {"never opens", {"none"}, "", 0, "main\n", "", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {child};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const vt::Outcome o = vt::run(argv, {{"SDL_VIDEODRIVER", c.driver}});
        EXPECT_FALSE(o.timed_out) << c.what;
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.out, c.out) << c.what;
        if (!c.sdl_text) {
            EXPECT_EQ(o.err, c.err) << c.what;
            continue;
        }
        // One line: the message, then SDL's non-empty text.
        EXPECT_EQ(o.err.compare(0, c.err.size(), c.err), 0) << c.what << ": " << o.err;
        EXPECT_GT(o.err.size(), c.err.size() + 1) << c.what << ": " << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << c.what << ": " << o.err;
    }
}

// on_fatal()'s function gets the same line and the process still ends with
// status 1; only a function that throws takes the end away, and its
// exception reaches the caller of open() (as the Python module uses it).
TEST(Failures, OnFatalReportsOrThrows)
{
    struct Case {
        const char* how;
        std::vector<std::string> size;
        int status;
        std::string out;
        std::string err;
    };
    const std::string zero = "Couldn't open a 0 x 480 window: width and height must be positive";
    const std::string big = "Couldn't open a 640 x 70000 window: width and height must be at most 65535";
    const Case cases[] = {
        {"report", {"0", "480"}, 1, "", "reported: " + zero + "\n"},
        {"report", {"640", "70000"}, 1, "", "reported: " + big + "\n"},
        {"throw", {"0", "480"}, 0, "caught: " + zero + "\n", ""},
        {"throw", {"640", "70000"}, 0, "caught: " + big + "\n", ""},
        {"throw", {"64", "48"}, 0, "opened\n", ""},
    };
    for (const Case& c : cases) {
        const vt::Outcome o = vt::run({FATAL_CHILD, c.how, c.size[0], c.size[1]});
        const std::string what = std::string(c.how) + " " + c.size[0] + " x " + c.size[1];
        EXPECT_FALSE(o.timed_out) << what;
        EXPECT_EQ(o.status, c.status) << what;
        EXPECT_EQ(o.out, c.out) << what;
        EXPECT_EQ(o.err, c.err) << what;
    }
}

// Taller than GL draws (16384 rows on Mesa): SDL 1.2.15 makes the window but
// GL draws only part of it, which open() reports with the size it got;
// sdl12-compat refuses such a window itself.
TEST(Failures, WindowLargerThanGLDraws)
{
    const vt::Outcome o = vt::run({child, "open", "64", "20000"});
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "main\n");
    const std::string got = "Couldn't open a 64 x 20000 window: got 64 x 16384\n";
    const std::string refused = "Couldn't set video mode: ";
    EXPECT_TRUE(o.err == got || (o.err.compare(0, refused.size(), refused) == 0 &&
                                 o.err.find('\n') == o.err.size() - 1))
        << o.err;
}

// The child with these arguments and a hold ("-"), once it holds: it has
// started (SDL with it) and done as told. False if it did not get there.
bool held(vt::Child& ch, const std::string& what)
{
    const std::string first = ch.read_line(20), second = ch.read_line(20);
    EXPECT_EQ(first + " " + second, "main held") << what;
    return second == "held";
}

// Whether a child shows a mapped window while it holds, after doing as
// told: looked for with xdotool until one shows, for up to `patience_s`.
// The window SDL prepares at start-up is never mapped unless open() is
// called.
bool shows_a_window(std::vector<std::string> args, double patience_s)
{
    args.insert(args.begin(), child);
    args.push_back("-");
    vt::Child ch(args, true);
    bool seen = false;
    if (held(ch, args[1])) {
        for (const double end = vt::now() + patience_s; !seen;) {
            const vt::Outcome o =
                vt::run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(ch.pid())}, {}, 5);
            seen = !o.out.empty();
            if (vt::now() > end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ch.end_input();
    EXPECT_EQ(ch.wait(20), 0) << "child " << args[1];
    return seen;
}

TEST(Failures, NoWindowWithoutOpen)
{
    EXPECT_TRUE(shows_a_window({"open", "64", "48"}, 10));  // the search does find windows
    // Held after start-up: a window mapped then would show at once.
    EXPECT_FALSE(shows_a_window({"none"}, 0.5));
}

// SIGINT and SIGTERM keep their default action (the process ends) while no
// window is open: before open(), and on an offscreen canvas, where nothing
// would read the quit event SDL's handlers make of them. With a window they
// end the event stream, and the program decides (here: it goes on to exit
// with status 0).
TEST(Failures, SignalsWithAndWithoutAWindow)
{
    // The signal comes while the child holds, having done as told; then it
    // is let go. Its status as the shell reports it.
    const struct {
        std::vector<std::string> args;
        int signal;
        int status;
    } cases[] = {
        {{"none"}, SIGINT, 130},
        {{"none"}, SIGTERM, 143},
        {{"offscreen", "64", "48"}, SIGINT, 130},
        {{"offscreen", "64", "48"}, SIGTERM, 143},
        {{"open", "64", "48"}, SIGTERM, 0},
    };
    for (const auto& c : cases) {
        const std::string what = c.args[0] + " " + strsignal(c.signal);
        std::vector<std::string> argv = {child};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back("-");
        vt::Child ch(argv, true);
        if (!held(ch, what))
            continue;
        kill(ch.pid(), c.signal);
        ch.end_input();
        EXPECT_EQ(ch.shell_status(20), c.status) << what;
    }
}

// A sanitized build keeps the system's GL loaded past SDL's shutdown, so
// that the leak check at exit sees the GL's blocks as it sees them while the
// program runs (frame.h). That must not hide leaks of the program itself:
// a frame leaves no report, and a block leaked from inside the library's
// frame is reported with its whole stack.
TEST(Failures, LeakCheckStillSeesTheProgram)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only a sanitized build checks for leaks";
#endif
    const vt::Outcome clean = vt::run({child, "frame"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err.find("leak"), std::string::npos) << clean.err;

    const vt::Outcome leaky = vt::run({child, "leak"});
    EXPECT_NE(leaky.status, 0);
    EXPECT_NE(leaky.err.find("Direct leak of 4096 byte(s) in 1 object(s)"), std::string::npos) << leaky.err;
    EXPECT_NE(leaky.err.find("planted_leak"), std::string::npos) << leaky.err;
    EXPECT_NE(leaky.err.find("GLcanvas::refresh"), std::string::npos) << leaky.err;
    EXPECT_EQ(leaky.err.find("unknown module"), std::string::npos) << leaky.err;
}

}  // namespace
