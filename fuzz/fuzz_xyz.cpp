// Fuzz target: vorn-view's reader of XYZ point lists (view/xyz.h), on any bytes
// (fuzz_reader.h says what is checked).
#include "xyz.h"

#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fz::read_and_check(view::read_xyz, data, size, "intensity");
    return 0;
}
