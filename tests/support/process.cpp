/*
 * Runs programs as child processes with their output on pipes. Both run() and Child go through
 * start(), which forks and executes. run() gathers both streams until they close or time runs out,
 * then reaps the child; Child stays attached, so a test can read lines, end the input and wait.
 * Once Child or still_running() has reaped a process its id becomes -1, so that a number the
 * system may reuse is not waited for or signalled again.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace vt {

double now()
{
    timespec ts;
    // The monotonic clock does not jump when the system time is set; only differences between
    // readings mean anything.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool still_running(pid_t& pid, int& status)
{
    if (pid <= 0)
        return false;
    int s = 0;
    if (waitpid(pid, &s, WNOHANG) != pid)
        return true;
    // Later calls then return false at once and leave `status` as it is.
    pid = -1;
    status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return false;
}

namespace {

// Starts `argv` (looked up in PATH) in a child process with the extra
// environment settings `env` (NAME, value; an empty value unsets NAME), its
// standard output the write end of the pipe `out` and, when `err` is given,
// its standard error that of `err`. Closes the pipes' write ends here and
// all their ends in the child; the read ends are the caller's. When `in` is
// given, its read end becomes the child's standard input (and is closed
// here; the write end is the caller's), and the child starts with SIGINT
// and SIGTERM at their default action. The child's process id, -1 if
// fork() failed.
pid_t start(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& env, const int out[2],
            const int err[2], const int in[2] = nullptr)
{
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        if (err)
            dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        if (err) {
            close(err[0]);
            close(err[1]);
        }
        if (in) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            // An ignored signal stays ignored across exec, so the child could otherwise inherit
            // that from this process.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
        }
        set_environment(env);
        std::vector<char*> args;
        // execvp() takes pointers to non-const char; `copy` provides them and must not change once
        // they are taken.
        std::vector<std::string> copy = argv;
        for (auto& a : copy)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if execvp() failed. _exit() skips the exit handlers and stdio buffers
        // inherited from the parent; 127 is what a shell reports for a command not found.
        _exit(127);
    }
    // While a write end stays open here, reading the pipe never reaches end of file.
    close(out[1]);
    if (err)
        close(err[1]);
    if (in)
        close(in[0]);
    return pid;
}

}  // namespace

void set_environment(const std::vector<std::pair<std::string, std::string>>& env)
{
    for (const auto& e : env) {
        if (e.second.empty())
            unsetenv(e.first.c_str());
        else
            setenv(e.first.c_str(), e.second.c_str(), 1);
    }
}

void preload_gl_driver()
{
#if defined(__SANITIZE_ADDRESS__) && defined(VORN_SOFTWARE_DRI)
    if (access(VORN_SOFTWARE_DRI, R_OK) != 0)
        return;
    const char* preload = std::getenv("LD_PRELOAD");
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string gl = std::string("libGL.so.1:libGLX_mesa.so.0:") + VORN_SOFTWARE_DRI;
    // The loader reads this when a program starts, so it affects later children, not this process.
    // An existing list is kept in front.
    setenv("LD_PRELOAD", (preload && *preload ? std::string(preload) + ":" + gl : gl).c_str(), 1);
    // AddressSanitizer otherwise refuses to start when preloaded libraries come before its
    // runtime.
    setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":verify_asan_link_order=0").c_str(), 1);
#endif
}

Outcome run(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& env, double timeout_s)
{
    Outcome o;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return o;
    const pid_t pid = start(argv, env, out, err);
    const double deadline = now() + timeout_s;
    // Both pipes are watched together: a child blocked on a full error pipe would never finish its
    // output if that were drained first.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        const int left_ms = int((deadline - now()) * 1000);
        if (left_ms <= 0) {
            o.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // A timeout or an interrupting signal goes round again, where the deadline is tested.
        if (poll(fds, 2, left_ms) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll() skips negative descriptors, so the closed pipe drops out while the other
                // is still read.
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? o.out : o.err).append(buf, size_t(n));
            }
        }
    }
    for (auto& p : fds)
        if (p.fd >= 0)
            close(p.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed at the deadline did not exit by itself, so its status is -1.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

Child::Child(const std::vector<std::string>& argv, bool piped_input)
{
    int out[2], in[2];
    // Close-on-exec keeps these ends out of other children; one that inherited the write end of
    // this input would hold off its end of file. The copies dup2() makes in the child do not carry
    // the flag.
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    if (piped_input && pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    pid_ = start(argv, {}, out, nullptr, piped_input ? in : nullptr);
    out_ = out[0];
    if (piped_input)
        in_ = in[1];
}

Child::~Child()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Reaps the killed child so that no zombie remains.
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        close(out_);
    end_input();
}

void Child::end_input()
{
    if (in_ >= 0)
        close(in_);
    // Makes a second call harmless; the destructor calls this too.
    in_ = -1;
}

std::string Child::read_line(double timeout_s)
{
    const double deadline = now() + timeout_s;
    for (;;) {
        // Text after the newline waits for the next call: "a\nb" returns "a" and keeps "b". An
        // empty line, a timeout and end of file all return "".
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            const std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const int left_ms = int((deadline - now()) * 1000);
        pollfd p = {out_, POLLIN, 0};
        if (out_ < 0 || left_ms <= 0 || poll(&p, 1, left_ms) <= 0)
            return "";
        char buf[256];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            return "";
        buffer_.append(buf, size_t(n));
    }
}

int Child::wait(double timeout_s)
{
    // -2 can only mean a timeout, as real results are -1 or 0 to 255.
    return shell_status(timeout_s) == -2 ? -2 : status_;
}

int Child::shell_status(double timeout_s)
{
    const double deadline = now() + timeout_s;
    while (pid_ > 0) {
        int s = 0;
        if (waitpid(pid_, &s, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
            // Death by signal 9 gives 137 here and -1 in status_; a plain exit with 3 gives 3 in
            // both.
            shell_status_ = WIFEXITED(s) ? WEXITSTATUS(s) : WIFSIGNALED(s) ? 128 + WTERMSIG(s) : -1;
            break;
        }
        // Tested after waitpid(), so even a zero timeout collects a child that has already ended.
        if (now() > deadline)
            return -2;
        usleep(5000);
    }
    return shell_status_;
}

}  // namespace vt
