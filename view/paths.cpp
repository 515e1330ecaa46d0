// paths.cpp: a file's folder and name's ending, from its path alone.
#include "paths.h"

#include <cctype>
#include <cstring>

namespace view {

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool has_extension(const std::string& path, const char* ext)
{
    const std::size_t n = std::strlen(ext);
    if (path.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != ext[i])
            return false;
    return true;
}

}  // namespace view
