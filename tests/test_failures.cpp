// Start-up and open() failures, and a program that never opens the canvas,
// each in a child process (canvas_child) on the test's own X display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Whether a child that stays HOLD_MS ms shows a mapped window at any time,
// polled with xdotool for as long as it lives. The window SDL prepares at
// start-up is never mapped unless open() is called.
bool shows_a_window(std::vector<std::string> args)
{
    std::vector<char*> argv;
    std::string path = child;
    argv.push_back(&path[0]);
    for (auto& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    bool seen = false;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const vt::Outcome o =
            vt::run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, {}, 5);
        seen |= !o.out.empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << args[0];
    return seen;
}

TEST(Failures, NoWindowWithoutOpen)
{
    EXPECT_TRUE(shows_a_window({"open", "64", "48", "300"}));  // the search does find windows
    EXPECT_FALSE(shows_a_window({"none", "300"}));
}

// SIGINT and SIGTERM keep their default action (the process ends) while no
// window is open: before open(), and on an offscreen canvas, where nothing
// would read the quit event SDL's handlers make of them. With a window they
// end the event stream, and the program decides (here: it goes on to exit
// with status 0).
TEST(Failures, SignalsWithAndWithoutAWindow)
{
    // $0 the child, then its arguments; $SIG the signal. Prints the status
    // as the shell reports it.
    const std::string script = R"(
set -m  # a background job keeps Control-C's default action
"$0" "$@" >/dev/null & child=$!
sleep 1.5
kill -$SIG $child
wait $child; echo $?
)";
    const struct {
        std::vector<std::string> args;
        const char* signal;
        const char* status;
    } cases[] = {
        {{"none", "6000"}, "INT", "130\n"},
        {{"none", "6000"}, "TERM", "143\n"},
        {{"offscreen", "64", "48", "6000"}, "INT", "130\n"},
        {{"offscreen", "64", "48", "6000"}, "TERM", "143\n"},
        {{"open", "64", "48", "3000"}, "TERM", "0\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"/bin/bash", "-c", script, child};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const vt::Outcome o = vt::run(argv, {{"SIG", c.signal}}, 30);
        EXPECT_EQ(o.out, c.status) << c.args[0] << " " << c.signal << ": " << o.err;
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
