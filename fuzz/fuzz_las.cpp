// Fuzz target: vorn-view's reader of LAS files (view/las.h), on any bytes
// (fuzz_reader.h says what is checked).
#include "las.h"

#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fz::read_and_check(view::read_las, data, size, "classification");
    return 0;
}
