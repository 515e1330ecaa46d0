// confined_io.cpp: the loader reads the model and the files beside it,
// nothing else.
#include "confined_io.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "paths.h"

namespace view {

namespace {

// The absolute path with every link resolved; "" if it does not exist.
std::string resolved(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> p(realpath(path.c_str(), nullptr), &std::free);
    return p ? std::string(p.get()) : std::string();
}

}  // namespace

Confinement::Confinement(const std::string& model) : model_(model), root_(resolved(folder_of(model))) {}

std::string Confinement::check(const std::string& path) const
{
    const std::string real = resolved(path);
    struct stat st {};
    // Nothing there, or a folder (importers look for them): nothing to read.
    if (real.empty() || stat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return "";
    const bool inside = path == model_ || (!root_.empty() && (root_ == "/" || (real.size() > root_.size() &&
                                                                               real.compare(0, root_.size(), root_) == 0 &&
                                                                               real[root_.size()] == '/')));
    if (!inside)
        return "it refers to " + path + ", outside the model's folder";
    if (!S_ISREG(st.st_mode))
        return "it refers to " + path + ", which is not a regular file";
    return "";
}

bool ConfinedIO::allowed(const char* file) const
{
    const std::string why = confinement_.check(file ? file : "");
    if (why.empty())
        return true;
    if (refused_.empty())
        refused_ = why;
    return false;
}

bool ConfinedIO::Exists(const char* file) const
{
    return allowed(file) && DefaultIOSystem::Exists(file);
}

Assimp::IOStream* ConfinedIO::Open(const char* file, const char* mode)
{
    return allowed(file) ? DefaultIOSystem::Open(file, mode) : nullptr;
}

}  // namespace view
