// vorn-view as the tests run it: the program (VORN_VIEW), run with no
// display server, and the small file and text helpers its tests share.
#ifndef VORN_TEST_VIEW_PROGRAM_H
#define VORN_TEST_VIEW_PROGRAM_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process.h"

namespace vt {

// Shell functions (sh) for the scripts that watch vorn-view's loader child:
// `find_loader PID` sets $loader to the child of process PID, waiting up to
// 5 s, and fails if none comes; `loader_fate` prints "gone" once $loader has
// ended (or is a zombie), "left" if it is still there after a second.
inline std::string loader_functions()
{
    return R"(
find_loader() {
    loader=
    for i in $(seq 1000); do
        loader=$(cat /proc/$1/task/$1/children 2>/dev/null | tr -d ' ')
        [ -n "$loader" ] && return 0
        sleep 0.005
    done
    return 1
}
loader_fate() {
    for i in $(seq 50); do
        state=$(cut -d' ' -f3 /proc/$loader/stat 2>/dev/null)
        [ -z "$state" ] || [ "$state" = Z ] && { echo gone; return; }
        sleep 0.02
    done
    echo left
}
)";
}

// The environment settings that take the display servers away.
inline const std::vector<std::pair<std::string, std::string>>& no_display()
{
    static const std::vector<std::pair<std::string, std::string>> unset = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    return unset;
}

// The vorn-view program under test; "" if VORN_VIEW is not set.
inline std::string view_program()
{
    const char* p = std::getenv("VORN_VIEW");
    return p ? p : "";
}

// Runs vorn-view with these arguments and no display server.
inline Outcome view_run(const std::vector<std::string>& args, double timeout_s = 60)
{
    std::vector<std::string> argv = {view_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, no_display(), timeout_s);
}

inline bool exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// vorn-view's reader held at a point of the file, so that a test acts while
// the file is read (cuts it short, rewrites it, signals the program, looks
// at the window) without racing the reader: env() goes into the program's
// environment (VORN_VIEW_HOLD); at() waits until the reader has stopped
// there, having passed `offset` bytes (0: the file mapped, nothing read; the
// loader's child of Open Asset Import stops before it starts), runs `act`,
// then lets the reader go on. A reader never let go waits until the program
// ends.
class ReaderHold {
public:
    ReaderHold(const std::string& dir, std::size_t offset)
        : fifo_(dir + "/hold"), offset_(offset)
    {
        unlink(fifo_.c_str());
        mkfifo(fifo_.c_str(), 0600);
    }
    ~ReaderHold() { unlink(fifo_.c_str()); }
    ReaderHold(const ReaderHold&) = delete;
    ReaderHold& operator=(const ReaderHold&) = delete;

    std::pair<std::string, std::string> env() const
    {
        return {"VORN_VIEW_HOLD", std::to_string(offset_) + ":" + fifo_};
    }

    // False if the reader did not stop there within `patience_s` (then
    // `act` has not run).
    bool at(const std::function<void()>& act, double patience_s = 30) const
    {
        // The FIFO's writing end opens (without waiting) only once the
        // reader has opened its end: it is then held until a byte comes.
        int fd = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience_s);
        while ((fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd < 0)
            return false;
        act();
        const bool sent = write(fd, "x", 1) == 1;
        close(fd);
        return sent;
    }

private:
    std::string fifo_;
    std::size_t offset_;
};

}  // namespace vt

#endif
