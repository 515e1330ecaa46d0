// mapped_file.h: a file's bytes through a memory map, read safely while
// another process may cut the file short or rewrite it.
//
// A mapped page past a file's new end raises SIGBUS when read, which would
// end the process. While a MappedFile is open, a handler (installed once,
// for the whole process) turns such a fault inside one of its maps into a
// page of zeros and marks the map as changed; the reader goes on over bytes
// that are merely wrong, which it checks as it checks any file's, and
// changed() tells the caller to drop what it read. A SIGBUS anywhere else
// goes to the action the process had before.
#ifndef VORN_VIEW_MAPPED_FILE_H
#define VORN_VIEW_MAPPED_FILE_H

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace view {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { close(); }

    // Maps a regular file with data, read-only. Returns "" or the reason in
    // a few words.
    std::string open(const std::string& path);
    void close();

    [[nodiscard]] const char* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }

    // Whether the file was cut short under the map (a read hit a page past
    // its end), or its size or modification time is no longer what it was
    // when it was mapped: what was read from it may be a mix of two files.
    [[nodiscard]] bool changed() const;

private:
    int fd_ = -1;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;  // in the SIGBUS handler's table
    struct stat stat_ {};
};

// The words the readers' callers give when changed() holds.
extern const char* const file_changed;

}  // namespace view

#endif
