// Fuzz target: vorn-view's reader of XYZ point lists (view/xyz.h), on any bytes
// (fuzz_reader.h says what is checked): with the columns guessed or named by
// the file, and as --columns names them.
#include "xyz.h"

#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    view::xyz_columns().clear();
    fz::read_and_check(view::read_xyz, data, size, "intensity");
    for (const char* columns : {"x,y,z,i", "-,z,y,x,r,g,b,intensity"}) {
        view::parse_columns(columns, view::xyz_columns());
        fz::read_and_check(view::read_xyz, data, size, "intensity");
    }
    view::xyz_columns().clear();
    return 0;
}
