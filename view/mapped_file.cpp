// mapped_file.cpp: the memory map of a file, and the SIGBUS handler that
// keeps a file cut short under it from ending the process.
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace view {

const char* const file_changed = "the file changed while it was read";

namespace {

// The maps open now, for the handler: a slot is taken while `used`, and
// seen by the handler once its start is set. Plain lock-free atomics, so
// that the handler may read them.
struct Slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> used{false};
    std::atomic<bool> hit{false};
};
Slot slots[16];
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the SIGBUS handler needs lock-free atomics");

std::uintptr_t page_size = 4096;
struct sigaction previous {};

// Inside a map of ours: a page of zeros where the file's page was, and the
// map marked; the read that faulted runs again and finds the zeros.
// Elsewhere: what the process would have done without us.
void on_sigbus(int sig, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    for (Slot& s : slots) {
        const std::uintptr_t begin = s.begin.load();
        if (begin == 0 || at < begin || at - begin >= s.length.load())
            continue;
        void* page = reinterpret_cast<void*>(at & ~(page_size - 1));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
        if (mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            s.hit.store(true);
            return;
        }
        break;
    }
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    // The default action: the faulting read runs again and ends the
    // process by SIGBUS, as it would have.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGBUS, &plain, nullptr);
}

void install_handler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        page_size = std::uintptr_t(sysconf(_SC_PAGESIZE));
        struct sigaction a {};
        a.sa_sigaction = on_sigbus;
        a.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&a.sa_mask);
        sigaction(SIGBUS, &a, &previous);
    });
}

int take_slot(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        Slot& s = slots[i];
        if (s.used.exchange(true))
            continue;
        s.length.store(size);
        s.hit.store(false);
        s.begin.store(reinterpret_cast<std::uintptr_t>(data));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        return int(i);
    }
    return -1;
}

}  // namespace

std::string MappedFile::open(const std::string& path)
{
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return std::strerror(errno);
    if (fstat(fd_, &stat_) != 0 || !S_ISREG(stat_.st_mode) || stat_.st_size <= 0) {
        close();
        return "not a regular file with data";
    }
    size_ = std::size_t(stat_.st_size);
    install_handler();
    void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map == MAP_FAILED) {
        std::string reason = std::string("cannot map it: ") + std::strerror(errno);
        close();
        return reason;
    }
    data_ = static_cast<char*>(map);
    slot_ = take_slot(data_, size_);
    if (slot_ < 0) {
        close();
        return "too many files open at once";
    }
    return "";
}

void MappedFile::close()
{
    if (slot_ >= 0) {
        slots[slot_].begin.store(0);
        slots[slot_].used.store(false);
        slot_ = -1;
    }
    if (data_)
        munmap(data_, size_);
    if (fd_ >= 0)
        ::close(fd_);
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
}

bool MappedFile::changed() const
{
    if (slot_ >= 0 && slots[slot_].hit.load())
        return true;
    struct stat now {};
    return fd_ >= 0 && (fstat(fd_, &now) != 0 || now.st_size != stat_.st_size ||
                        now.st_mtim.tv_sec != stat_.st_mtim.tv_sec || now.st_mtim.tv_nsec != stat_.st_mtim.tv_nsec);
}

}  // namespace view
