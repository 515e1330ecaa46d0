// Comparing and printing event records in test expectations.
#ifndef VORN_TEST_EVENT_EQ_H
#define VORN_TEST_EVENT_EQ_H

#include <cstring>
#include <ostream>

#include "OpenGL_lib.h"

namespace vorn {

// Events are equal only when their raw bytes match, including any padding, so zero a record before
// filling it in; failed expectations print the fields through PrintTo.
inline bool operator==(const event& a, const event& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// GoogleTest finds this by argument-dependent lookup, so it must stay in event's namespace.
inline void PrintTo(const event& e, std::ostream* os)
{
    *os << "{keycode " << e.keycode << ", pos " << e.pos_x << "," << e.pos_y << ", button " << e.button
        << ", time " << e.time << ", type " << e.type << ", rel " << e.rel_x << "," << e.rel_y << "}";
}

}  // namespace vorn

#endif
