// vorn-view in a real window, as the tests of its keys and of several
// files drive it: started with the pointer parked, fed real X input, its
// window's pictures and its standard output read as they come.
#ifndef VORN_TEST_VIEW_WINDOW_H
#define VORN_TEST_VIEW_WINDOW_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "program.h"
#include "view_program.h"
#include "xwin.h"

namespace vt {

// vorn-view (VORN_VIEW) in a window on the test's X server, driven by
// real input, waiting up to `patience_s` for what it is asked to show.
class ViewWindow {
public:
    // The pointer is parked off the window first, so that no input comes
    // before the test's own. With `cwd`, the program runs in that folder.
    ViewWindow(const std::vector<std::string>& args, const std::string& dir, const std::string& cwd = "",
               double patience_s = 10)
        : p_(parked(with_program(args, cwd)), dir), patience_s_(patience_s)
    {
        window_ = p_.window(patience_s_);
    }

    unsigned long window() const { return window_; }
    Program& program() { return p_; }

    // Real input into the window: the pointer moved over it first, so that
    // keys go there.
    void input(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"mousemove", "--window", std::to_string(window_), "5", "5"});
        vt::input(args);
    }

    // Screenshots until `good` holds; the last one either way.
    Frame wait_for(const std::string& name, const std::function<bool(const Frame&)>& good)
    {
        Frame f;
        for (const double end = now() + patience_s_; now() < end;) {
            f = grab_window(window_);
            if (!f.empty() && good(f))
                return f;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the window did not show " << name << "; last screenshot: " << keep(f, name);
        return f;
    }

    // Resizes the window as a user would; the first frame of that size.
    Frame resize(int width, int height)
    {
        input({"windowsize", std::to_string(window_), std::to_string(width), std::to_string(height)});
        return wait_for("resized", [&](const Frame& f) {
            return f.width == width && f.height == height && count_lit(f) > 1000;
        });
    }

    // A left drag of `dx` pixels to the right, starting at (x, y): a turn
    // of dx / 2 degrees about the viewer's vertical axis.
    void drag(int x, int y, int dx)
    {
        const std::string w = std::to_string(window_);
        input({"mousemove", "--window", w, std::to_string(x), std::to_string(y), "mousedown", "1", "mousemove",
               "--window", w, std::to_string(x + dx), std::to_string(y), "mouseup", "1"});
    }

    // The first line the program prints on standard output from now on.
    std::string next_line()
    {
        for (const double end = now() + patience_s_; now() < end;) {
            const std::string out = p_.out();
            const std::size_t line_end = out.find('\n', read_);
            if (line_end != std::string::npos) {
                const std::string line = out.substr(read_, line_end - read_);
                read_ = line_end + 1;
                return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no line on standard output";
        return "";
    }

private:
    static std::vector<std::string> parked(std::vector<std::string> argv)
    {
        vt::input({"mousemove", "1023", "767"});
        return argv;
    }

    static std::vector<std::string> with_program(std::vector<std::string> args, const std::string& cwd)
    {
        args.insert(args.begin(), view_program());
        if (!cwd.empty())
            args.insert(args.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", cwd});
        return args;
    }

    Program p_;
    double patience_s_;
    unsigned long window_ = 0;
    std::size_t read_ = 0;  // of standard output, by next_line()
};

}  // namespace vt

#endif
