// Fuzz target: vorn-view's reader of PCD files, ASCII, binary and compressed
// binary (view/pcd.h), on any bytes (fuzz_reader.h says what is checked).
#include "pcd.h"

#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Compressed data (LZF) unpacks to at most 88 times its bytes, and a
    // point may take 3 of them (x, y and z of one byte): 28 bytes of arrays
    // (and the value coloured by) a point.
    fz::read_and_check(view::read_pcd, data, size, "intensity", 28 * 88 / 3 + 32);
    return 0;
}
