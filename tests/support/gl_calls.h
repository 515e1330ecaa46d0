// Every glDrawArrays and glDrawElements of the program, as GL receives it:
// the calls are interposed (as frame.cpp interposes the swap), checked
// against the memory they may read and passed on to GL.
//
// AddressSanitizer cannot see the GL driver read past a client array, and a
// count GL rejects draws nothing without a word; this sees both. A call is
// at fault when its count is negative, GL reports an error for it, an
// enabled array is not three tightly packed floats, its index array or any
// vertex it reads (in any enabled array: positions, colours, normals) lies
// outside the memory allowed for that array, or it reads at a byte offset of
// 2^31 or more from an array's start (where Mesa's vertex fetch fails).
#ifndef VORN_TEST_GL_CALLS_H
#define VORN_TEST_GL_CALLS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vt {

struct draw_record {
    unsigned mode = 0;       // GL_POINTS, GL_LINES, GL_TRIANGLES, ...
    bool indexed = false;    // glDrawElements
    long long first = 0;     // glDrawArrays' first
    long long count = 0;
    std::size_t lowest = 0;  // vertices read, counted from the arrays' start
    std::size_t highest = 0; //   (count > 0 only)
    const void* vertices = nullptr;  // enabled arrays' pointers; null when disabled
    const void* colors = nullptr;
    const void* normals = nullptr;
    const void* indices = nullptr;   // glDrawElements' index array
    std::string fault;       // what is wrong with the call; empty when nothing
};

const std::vector<draw_record>& draw_calls();
void forget_draw_calls();

// Memory one kind of array may be read from: any of these blocks.
struct block {
    const void* begin;
    std::size_t bytes;
};
struct allowed_memory {
    std::vector<block> vertices, colors, normals, indices;
};

// Where the arrays of each call may lie, asked at every call. By default:
// the canvas's own buffers and the scratch arrays that refresh and a frame
// on budget gather into.
void allow(std::function<allowed_memory()> fn);
allowed_memory canvas_memory();

// Called at every call with a fault, after it is recorded.
void on_fault(std::function<void(const draw_record&)> fn);

// Called at every call, after it is recorded (and drawn); an empty `fn`
// removes it.
void on_draw(std::function<void(const draw_record&)> fn);

// The faults of the recorded calls, one line each ("" when none).
std::string faults();

}  // namespace vt

#endif
