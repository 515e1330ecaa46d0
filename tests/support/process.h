// Runs a program as a child process, for exit statuses and messages.
#ifndef VORN_TEST_PROCESS_H
#define VORN_TEST_PROCESS_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace vt {

// Seconds on the monotonic clock, for deadlines.
double now();

// Whether the child process `pid` still runs. Once it has ended, reaps it:
// `pid` becomes -1 and `status` its exit status (-1 if a signal ended it).
// False, changing nothing, when `pid` is not a process (<= 0).
bool still_running(pid_t& pid, int& status);

struct Outcome {
    int status = -1;     // exit status; -1 if it did not exit normally
    bool timed_out = false;
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs `argv` with the extra environment settings `env` (NAME, value; an
// empty value unsets NAME), killing it after `timeout_s` seconds.
Outcome run(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& env = {},
            double timeout_s = 20);

// For a child between fork() and exec() that will open a canvas: in a
// sanitized build, preloads the system's GL (libGL, libGLX_mesa and Mesa's
// software driver, VORN_SOFTWARE_DRI) into the program it starts, which
// keeps them loaded past SDL's shutdown as keep_gl_driver_loaded() (frame.h)
// does in-process. Does nothing in other builds.
void preload_gl_driver();

// For a child between fork() and exec(): applies the extra environment
// settings `env` as run() takes them (NAME, value; an empty value unsets
// NAME).
void set_environment(const std::vector<std::pair<std::string, std::string>>& env);

// A program running beside the test, its standard output read line by line
// (its standard error is the test's). Killed when the object goes, if it
// still runs.
class Child {
public:
    // With `piped_input`, its standard input is a pipe from the test that
    // stays open until end_input(), so that a child reading it to its end
    // waits for the test; and it starts with SIGINT and SIGTERM at their
    // default action whatever the test's are, as a shell's background job
    // under job control does.
    explicit Child(const std::vector<std::string>& argv, bool piped_input = false);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Closes its standard input (with `piped_input`).
    void end_input();

    // The next line it writes, without the newline; "" if none comes within
    // timeout_s or its output ends.
    std::string read_line(double timeout_s);

    // Waits up to timeout_s for it to end. Its exit status; -1 if a signal
    // ended it or it was not started, -2 if it still runs.
    int wait(double timeout_s);

    // The same, its status as a shell reports it: the exit status, or 128
    // plus the number of the signal that ended it.
    int shell_status(double timeout_s);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    int status_ = -1;
    int shell_status_ = -1;
    std::string buffer_;
};

}  // namespace vt

#endif
