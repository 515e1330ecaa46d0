/*
 * Starts a program as a child with its output sent to two files, and follows it by process id
 * until it ends. window(), wait() and the destructor all ask still_running(), which on the child's
 * end sets pid_ to -1 and keeps the exit status in status_, so a later wait() still returns it.
 */
#include "program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "process.h"

namespace vt {

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Program::Program(const std::vector<std::string>& argv, const std::string& dir)
    : out_(dir + "/out"), err_(dir + "/err")
{
    pid_ = fork();
    if (pid_ == 0) {
        preload_gl_driver();
        dup2(open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        std::vector<char*> args;
        std::vector<std::string> copy = argv;
        for (auto& a : copy)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
}

Program::~Program()
{
    if (still_running(pid_, status_)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

unsigned long Program::window(double patience_s)
{
    for (const double end = now() + patience_s; now() < end && still_running(pid_, status_);) {
        const Outcome o = run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)});
        // With several matches xdotool prints one id a line; stoul() stops at the first newline,
        // so the first one is taken.
        if (o.status == 0 && !o.out.empty())
            return std::stoul(o.out);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

int Program::wait(double timeout_s)
{
    for (const double end = now() + timeout_s; now() < end;) {
        if (!still_running(pid_, status_))
            return status_;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look after the deadline: with a timeout of 0 the loop body never runs, and this
    // line alone gives the answer.
    return still_running(pid_, status_) ? -2 : status_;
}

std::string Program::out() const { return slurp(out_); }
std::string Program::err() const { return slurp(err_); }

}  // namespace vt
