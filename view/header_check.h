// header_check.h: the checks a file passes before any reader sees it.
#ifndef VORN_VIEW_HEADER_CHECK_H
#define VORN_VIEW_HEADER_CHECK_H

#include <string>

namespace view {

// Checks that `path` names a readable, non-empty regular file. Returns ""
// or the reason.
std::string check_file(const std::string& path);

// Checks the element counts that a PLY or OFF header claims against the
// bytes left in the file to hold them (a header can claim billions, and the
// loader would set memory aside for them all). Returns "" when the counts
// fit or the file is of another format, else the reason.
std::string check_claimed_counts(const std::string& path);

}  // namespace view

#endif
