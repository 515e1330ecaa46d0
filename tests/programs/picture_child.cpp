// A program that the picture tests run as a child process, most often with
// no display server at all.
//
//   picture_child scenes DIR        offscreen: writes DIR/NAME.png for every
//                                   picture scene (tests/support/scenes.h)
//   picture_child save PATH         offscreen: save_png(PATH) of one scene,
//                                   then again into PATH's folder as
//                                   after.png; prints "saved" or "failed" for each
//   picture_child show              offscreen: show(), then reads the stream
//   picture_child timer             offscreen: reads three ticks of a timer,
//                                   stops it, then reads the stream
//   picture_child resize PATH       offscreen 64 x 48, lighting on, then
//                                   32 x 16, then save_png(PATH)
//   picture_child unopened PATH     save_png(PATH) before any open
//   picture_child offscreen W H     opens a W x H offscreen canvas
//   picture_child open              opens a window
//   picture_child window-offscreen  opens a window, then an offscreen canvas
//   picture_child offscreen-window  the reverse
//
// Every line it prints goes to standard output; it returns 0 unless the
// library ends it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "OpenGL_lib.h"
#include "scenes.h"

using vorn::glout;

namespace {

void say(const char* text)
{
    std::puts(text);
    std::fflush(stdout);
}

// Prints every field of a record read from the stream, and whether the
// canvas still tests true.
void read_one()
{
    vorn::event ev = {};
    const bool open = bool(glout >> ev);
    std::printf("read %s type %d time>0 %d\n", open ? "open" : "ended", ev.type, ev.time > 0);
    std::fflush(stdout);
}

std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const std::string arg = argc > 2 ? argv[2] : "";
    if (what == "scenes") {
        glout.open_offscreen(vt::picture_width, vt::picture_height);
        for (int k = 0; k < vt::picture_scene_count; ++k) {
            vt::set_picture_scene(k);
            if (!glout.save_png(arg + "/" + vt::picture_scene_name(k) + ".png"))
                return 1;
        }
    } else if (what == "save") {
        glout.open_offscreen(vt::picture_width, vt::picture_height);
        vt::set_picture_scene(5);
        say(glout.save_png(arg) ? "saved" : "failed");
        say(glout.save_png(folder_of(arg) + "/after.png") ? "saved" : "failed");
    } else if (what == "show") {
        glout.title("no window to carry this");
        glout.open_offscreen(64, 48);
        glout.title("nor this");
        vt::set_picture_scene(4);
        glout.show();
        say("shown");
        read_one();
        read_one();
    } else if (what == "timer") {
        glout.open_offscreen(64, 48);
        glout.timer(20);
        for (int i = 0; i < 3; ++i)
            read_one();
        glout.timer(0);
        read_one();
    } else if (what == "resize") {
        glout.open_offscreen(64, 48);
        vt::set_picture_scene(5);
        glout.open_offscreen(32, 16);
        glout.translate_abs(0, 0, -6);
        say(glout.save_png(arg) ? "saved" : "failed");
    } else if (what == "offscreen" && argc > 3) {
        glout.open_offscreen(std::atoi(argv[2]), std::atoi(argv[3]));
        say("offscreen");
    } else if (what == "unopened") {
        say(glout.save_png(arg) ? "saved" : "failed");
    } else if (what == "open") {
        glout.open(64, 48);
        say("opened");
    } else if (what == "window-offscreen") {
        glout.open(64, 48);
        say("opened");
        glout.open_offscreen(64, 48);
        say("offscreen");
    } else if (what == "offscreen-window") {
        glout.open_offscreen(64, 48);
        say("offscreen");
        glout.open(64, 48);
        say("opened");
    } else {
        std::fprintf(stderr, "usage: picture_child scenes DIR | save PATH | show | timer | "
                             "resize PATH | unopened PATH | offscreen W H | open | window-offscreen | "
                             "offscreen-window\n");
        return 2;
    }
    return 0;
}
