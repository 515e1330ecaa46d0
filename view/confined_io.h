// confined_io.h: the files that a model file may make the loader read.
#ifndef VORN_VIEW_CONFINED_IO_H
#define VORN_VIEW_CONFINED_IO_H

#include <string>

#include <assimp/DefaultIOSystem.h>

namespace view {

// Where a model may send the loader: the model itself, and regular files
// in the model's folder or below it, symbolic links resolved. A model's
// file can name others (an OBJ's material library, a glTF buffer's URI):
// without this, /etc/passwd or ../../secret would be read and drawn, and a
// FIFO would block the loader for ever. Plain logic: testable alone.
class Confinement {
public:
    explicit Confinement(const std::string& model);

    // "" when `path` may be read or does not exist (nothing is read then),
    // else the reason, naming the path.
    std::string check(const std::string& path) const;  // NOLINT(modernize-use-nodiscard): C++14 callers

private:
    std::string model_;
    std::string root_;  // the model's folder, resolved; "" if it cannot be
};

// Open Asset Import's file access, confined. The first file it refuses is
// kept: the load then fails with that reason, whatever the importer makes
// of the missing file (OBJ goes on without its materials).
class ConfinedIO : public Assimp::DefaultIOSystem {
public:
    explicit ConfinedIO(const std::string& model) : confinement_(model) {}

    bool Exists(const char* file) const override;
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;

    // The first refusal, or "".
    const std::string& refused() const { return refused_; }

private:
    bool allowed(const char* file) const;

    Confinement confinement_;
    mutable std::string refused_;
};

}  // namespace view

#endif
