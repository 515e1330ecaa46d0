// gltf_check.h: the sizes a glTF file claims for its binary data, checked
// against the data before Open Asset Import reads any of it.
#ifndef VORN_VIEW_GLTF_CHECK_H
#define VORN_VIEW_GLTF_CHECK_H

#include <cstdint>
#include <string>

namespace view {

// Open Asset Import 5.2 trusts the offsets and lengths of a glTF file's
// buffer views and accessors, and reads past its buffers where they point
// outside. For a glTF file (`.gltf`, `.glb`, or JSON or GLB content with a
// glTF `asset`), checks every buffer against the bytes it really has (the
// GLB's binary chunk, a data URI, or the file it names beside the model),
// every buffer view against its buffer, and every accessor (sparse ones
// too) against its buffer view, in glTF 1.0 and 2.0. Returns "" when they
// all fit or the file is no glTF file, else the reason in a few words.
std::string check_gltf(const std::string& path);

// The same over bytes already read: the whole file, or of a GLB file at
// least its header, its JSON chunk and the next chunk's header; `file_size`
// is the whole file's, `folder` where the buffers it names by relative URI
// lie, and `named_gltf` whether its name ends in .gltf or .glb.
std::string check_gltf_bytes(const std::string& bytes, std::uint64_t file_size, const std::string& folder,
                             bool named_gltf);

}  // namespace view

#endif
