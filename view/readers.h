// readers.h: what the program's own readers (PLY, LAS, XYZ, PCD) share, and the
// reading of a file through a memory map on a thread of its own. Each reader
// is a plain function over the bytes of a whole file: it checks every count
// against the bytes left before it sets memory aside, never reads past the
// end, and fills the arrays that go to the canvas.
#ifndef VORN_VIEW_READERS_H
#define VORN_VIEW_READERS_H

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mesh.h"

namespace view {

// The names --columns gives the columns of XYZ text files (xyz.h), for
// every ReadOptions made after they are set; empty: the file's first line
// names them, or the reader guesses.
std::vector<std::string>& xyz_columns();

struct ReadOptions {
    Forced forced = Forced::none;
    std::string color_by;                  // the per-vertex value to keep, if the file has it
    // cppcheck-suppress redundantCopyLocalConst ; a member: each reader's options own their copy
    std::vector<std::string> columns = xyz_columns();  // XYZ: each column's name, "-" to skip it; or empty
    std::atomic<float>* share = nullptr;   // where the share read so far goes, 0..1
    // LAS and XYZ: the origin to take off the coordinates, in place of the
    // file's own choice, so that several files come out in one frame (as
    // the same points in one file would).
    bool origin_given = false;
    double origin[3] = {0, 0, 0};
    // LAS without RGB: the intensity is left in Mesh::grey, for the caller
    // to paint over a range it shares with other files, instead of painted
    // over the file's own.
    bool grey_later = false;
    // Called with an offset into the bytes: the reader has passed the bytes
    // before it and need not keep them (the map's owner lets them go, so
    // that the file and the arrays are not held whole together), and reads
    // on from there (the owner reads ahead). An offset before one given
    // earlier starts a new pass.
    std::function<void(std::size_t)> passed;
};

// Sets the share read so far, if anyone asked.
inline void report(const ReadOptions& options, double share)
{
    if (options.share)
        options.share->store(float(share), std::memory_order_relaxed);
}

// Says that the reader has passed the first `offset` bytes.
inline void pass(const ReadOptions& options, std::size_t offset)
{
    if (options.passed)
        options.passed(offset);
}

// For tests that must act while a file is read (cut it short, rewrite it,
// signal the program, look at its window) without racing the reader: with
// VORN_VIEW_HOLD set to "OFFSET:FIFO", the reader stops the first time it
// passes OFFSET bytes of the file (0: once it is mapped, before any is
// read; Open Asset Import's loader child stops before it starts, at 0 only)
// and goes on when a byte, or the end, comes through the FIFO. A path that
// is not a FIFO is ignored.
class Hold {
public:
    Hold();
    void reached(std::size_t offset);

private:
    std::size_t at_ = 0;
    std::string fifo_;
};

// The formats read here; `other` goes to Open Asset Import.
enum class Format { other, ply, las, laz, xyz, pcd };

// The reader for a file, by its first bytes ("ply", "LASF", a PCD header)
// or else by its name's ending (.las, .laz, .xyz, .pts, .txt, .csv, .pcd).
Format native_format(const std::string& path);

// The origin that one LAS file holding the points of all the LAS files
// among `paths` would take off its coordinates: the centre of their
// headers' bounds put together, in whole units. False when there is no LAS
// file, or one whose header has no usable bounds (its points' own box then
// decides, and that is known only once they are read).
bool shared_las_origin(const std::vector<std::string>& paths, double origin[3]);

// Maps the file and reads it with the reader for `format`. Returns "" or the
// reason, in a few words; `mesh` is then empty.
std::string read_native(const std::string& path, Format format, const ReadOptions& options, Mesh& mesh);

// The arrays of a mesh whose vertex count is known: vertices, and colours
// in `grey` unless `coloured` (the reader fills them then).
void size_vertices(Mesh& mesh, std::size_t vertices);

// Asks for huge pages for the whole 2 MB pages inside [p, p + bytes). Most
// of the cost of filling fresh memory is the kernel's first touch of every
// page; asking for huge pages first (the kernel gives them only on request
// here) cuts that by half or more.
inline void advise_huge(const void* p, std::size_t bytes)
{
    // Page arithmetic needs the addresses as numbers.
    const std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(p);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    const std::uintptr_t begin = (first + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (first + bytes) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
}

// Sizes a vector that holds nothing yet to n elements, with huge pages.
template <class T>
void size_fresh(std::vector<T>& v, std::size_t n)
{
    v.reserve(n);
    advise_huge(v.data(), n * sizeof(T));
    v.resize(n);
}

}  // namespace view

#endif
