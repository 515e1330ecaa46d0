// Runs a program as a child process, for exit statuses and messages.
#ifndef VORN_TEST_PROCESS_H
#define VORN_TEST_PROCESS_H

#include <string>
#include <utility>
#include <vector>

namespace vt {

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

}  // namespace vt

#endif
