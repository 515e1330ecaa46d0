// The window's title as the X server holds it (WM_NAME and _NET_WM_NAME):
// the program's name by default, title() before and after open(), UTF-8.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "OpenGL_lib.h"
#include "process.h"
#include "xwin.h"

using vorn::glout;

namespace {

TEST(Title, SetBeforeAndAfterOpenAndRestored)
{
    struct Step {
        const char* text;      // given to title(); the first step comes before open()
        const char* expected;  // both properties
    };
    const std::string self = program_invocation_short_name;
    const Step steps[] = {
        {"before open", "before open"},
        {"after open", "after open"},
        {"Grüße ✓ 日本", "Grüße ✓ 日本"},
        {"", self.c_str()},
        {"again", "again"},
        {nullptr, self.c_str()},
    };
    bool opened = false;
    bool as_string = false;  // every other step through title(std::string)
    for (const Step& s : steps) {
        if (as_string && s.text)
            glout.title(std::string(s.text));
        else
            glout.title(s.text);
        as_string = !as_string;
        if (!opened) {
            glout.open(64, 48);
            opened = true;
        }
        vt::x_sync();
        const unsigned long w = vt::canvas_window();
        const std::string given = s.text ? s.text : "(null)";
        EXPECT_EQ(vt::wm_name(w), s.expected) << "after title(\"" << given << "\")";
        EXPECT_EQ(vt::net_wm_name(w), s.expected) << "after title(\"" << given << "\")";
    }
}

// A program that never calls title(): its window carries its file name.
// The child holds once open() has returned, until it is let go.
TEST(Title, DefaultIsTheProgramsName)
{
    vt::Child ch({CANVAS_CHILD, "open", "64", "48", "-"}, true);
    ASSERT_EQ(ch.read_line(20), "main");
    ASSERT_EQ(ch.read_line(20), "held");
    std::string found;
    for (const double end = vt::now() + 10; found.empty() && vt::now() < end;) {
        const vt::Outcome o =
            vt::run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(ch.pid())});
        if (o.status == 0 && !o.out.empty()) {
            const unsigned long w = std::stoul(o.out);
            found = vt::wm_name(w) + " | " + vt::net_wm_name(w);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ch.end_input();
    EXPECT_EQ(ch.wait(20), 0);
    EXPECT_EQ(found, "canvas_child | canvas_child");
}

}  // namespace
