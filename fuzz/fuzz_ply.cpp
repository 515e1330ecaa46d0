// Fuzz target: vorn-view's reader of PLY files, ASCII and binary (view/ply.h), on any bytes
// (fuzz_reader.h says what is checked).
#include "ply.h"

#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fz::read_and_check(view::read_ply, data, size, "intensity");
    return 0;
}
