// Fuzz target: the check of a glTF file's offsets and lengths, over any
// bytes (JSON or GLB): it never reads outside its input, never throws and
// never overflows its arithmetic (the sanitizers watch each run).
#include <cstddef>
#include <cstdint>
#include <string>

#include "gltf_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The folder holds no files: every external buffer is unknown, and only
    // the file's own data (GLB body, data URIs) is measured.
    for (const bool named : {true, false})
        (void)view::check_gltf_bytes(bytes, size, "/nonexistent-folder", named);
    return 0;
}
