// An X display that never answers, and counts who tried it: for the tests
// of programs that must not connect to an X server at all, whatever
// DISPLAY says.
#ifndef VORN_TEST_SILENT_DISPLAY_H
#define VORN_TEST_SILENT_DISPLAY_H

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

namespace vt {

// Listens where Xlib looks first for display :N (the abstract socket
// "/tmp/.X11-unix/XN"; no file is made), for the first N from 150 that no
// one else holds. Every connection is counted and closed at once, so that a
// client fails as with no server there instead of waiting for an answer. A
// connection is queued by the kernel when connect() returns, so once the
// program under test has ended, connections() has them all.
class SilentDisplay {
public:
    SilentDisplay()
    {
        for (int n = 150; n < 250 && fd_ < 0; ++n) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un at {};
            at.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(at.sun_path + 1, path.data(), path.size());  // sun_path[0] = 0: abstract
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&at), length) == 0 && listen(fd, 64) == 0) {
                fd_ = fd;
                number_ = n;
            } else if (fd >= 0) {
                close(fd);
            }
        }
        if (fd_ >= 0 && pipe2(stop_, O_CLOEXEC) == 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~SilentDisplay()
    {
        finish();
        if (fd_ >= 0)
            close(fd_);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    [[nodiscard]] bool listening() const { return thread_.joinable(); }
    // DISPLAY's value for it.
    [[nodiscard]] std::string name() const { return ":" + std::to_string(number_); }

    // The connections made so far; call once the program under test has
    // ended. Stops listening.
    int connections()
    {
        finish();
        return count_;
    }

private:
    void serve()
    {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (poll(fds, 2, -1) >= 0 && !(fds[1].revents & POLLIN))
            take();
    }
    void take()
    {
        int c = -1;
        while ((c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            ++count_;
            close(c);
        }
    }
    void finish()
    {
        if (thread_.joinable()) {
            const bool sent = write(stop_[1], "x", 1) == 1;
            (void)sent;
            thread_.join();
            close(stop_[0]);
            close(stop_[1]);
        }
        if (fd_ >= 0)
            take();  // any queued since the thread last looked
    }

    int fd_ = -1;
    int number_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<int> count_{0};
    std::thread thread_;
};

}  // namespace vt

#endif
