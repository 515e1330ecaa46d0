// paths.h: what the program reads from a file's path: its folder, its
// name's ending.
#ifndef VORN_VIEW_PATHS_H
#define VORN_VIEW_PATHS_H

#include <string>

namespace view {

// The folder that holds the file: "." for a bare name, "/" for one at the
// root.
std::string folder_of(const std::string& path);

// Whether the file name ends in `ext` (lower case, with its dot), in any case.
bool has_extension(const std::string& path, const char* ext);

}  // namespace view

#endif
