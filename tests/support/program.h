// A program under test with a window, run beside the test: its standard
// output and error kept in files, its window found by its process id.
#ifndef VORN_TEST_PROGRAM_H
#define VORN_TEST_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace vt {

class Program {
public:
    // Starts `argv` (a path, not looked up); its output goes to files in
    // `dir`, which must exist. Killed when the object goes, if it still runs.
    Program(const std::vector<std::string>& argv, const std::string& dir);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Its visible window (the one carrying its process id); 0 if none shows
    // within `patience_s`.
    unsigned long window(double patience_s);

    // Waits up to `timeout_s` for it to end: its exit status, -1 after a
    // signal, -2 if it still runs.
    int wait(double timeout_s);

    // All it has written so far.
    std::string out() const;
    std::string err() const;

private:
    std::string out_, err_;
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace vt

#endif
