// Fuzz target: setVertices + refresh in a real window (run it on Xvfb with
// LIBGL_ALWAYS_SOFTWARE=1), any mode value, float bit patterns and indices.
// Every draw call is interposed (tests/support/gl_calls.cpp) and checked
// against the canvas's own arrays: AddressSanitizer cannot see the GL driver
// read past a client array, nor a call GL refuses. The frame must draw every
// whole primitive the buffers hold, in calls within the draw-call limit, and
// leave no GL error.
//
// Input: mode (signed byte), a byte for the draw-call limit (below 128 the
// canvas's own; otherwise 3 to 66, so that small scenes go in batches), a
// byte of flags (bit 0: lighting, bit 1: tame floats, bit 2: a second frame
// turned about the scene's origin, bit 3: a budget of a quarter of the
// scene, and the frame on budget drawn too, bit 4: the arrays stored as an
// object beside an empty scene instead, bit 5: overlays, read next), vertex
// float count (u16, below 3072), colour float count (u16, below 3072), then
// the floats and indices (fuzz_input.h). The overlays (bit 5): a label at
// x, y (i16 each) of a size (i16) with a text of up to 255 bytes (its length
// a byte, then the bytes), and a picture at x, y (i16 each) of width and
// height (i8 each, so negative too) and a byte count (u16, below 4096);
// the axes cross on.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL_opengl.h>

#include "OpenGL_lib.h"
#include "canvas_detail.h"
#include "canvas_probe.h"
#include "fuzz_input.h"
#include "gl_calls.h"

using namespace vorn;

namespace {

const std::size_t own_limit = detail::draw_limit;

[[noreturn]] void fail(const char* what, std::size_t value)
{
    std::fprintf(stderr, "fuzz_draw: %s (%zu)\n", what, value);
    std::abort();
}

// The elements one frame draws from the canvas's buffers.
std::size_t elements_of_a_frame(DrawMode mode)
{
    const std::size_t triangle_vertices =
        detail::triangle_vertex_count(canvas_probe::vertices().size());
    switch (mode) {
    case DRAW_WIREFRAME: return 2 * triangle_vertices;
    case DRAW_TRIANGLES: return triangle_vertices;
    case DRAW_LINES: return canvas_probe::indices().size() / 2 * 2;
    default: return canvas_probe::indices().size();
    }
}

// The same for an object of `size` points, segments or triangles.
std::size_t elements_of_an_object(DrawMode mode, std::size_t size)
{
    switch (mode) {
    case DRAW_WIREFRAME: return 12 * size;  // both windings, filled then edged
    case DRAW_TRIANGLES: return 6 * size;
    case DRAW_LINES: return 2 * size;
    default: return size;
    }
}

void check_frame(std::size_t elements, std::size_t limit)
{
    std::size_t drawn = 0;
    for (const vt::draw_record& c : vt::draw_calls()) {
        if (std::size_t(c.count) > limit)
            fail("a call over the limit", std::size_t(c.count));
        if (c.count > 0 && c.highest >= limit)
            fail("a call reaching past the limit", c.highest);
        drawn += std::size_t(c.count);
    }
    if (drawn != elements)
        fail("elements drawn", drawn);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        fail("GL error", error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    glout.open(64, 48);
    glout.translate_abs(0, 0, -8);
    vt::on_fault([](const vt::draw_record& r) {
        std::fprintf(stderr, "fuzz_draw: %s\n", r.fault.c_str());
        std::abort();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fz::bytes in(data, size);
    const auto mode = DrawMode(int8_t(in.u8()));
    const uint8_t limit_byte = in.u8();
    const uint8_t flags = in.u8();
    const bool overlays = (flags & 32) != 0;
    if (overlays) {
        const auto x = int(int16_t(in.u16()));
        const auto y = int(int16_t(in.u16()));
        const auto text_size = int(int16_t(in.u16()));
        std::string text(in.u8(), ' ');
        for (char& c : text)
            c = char(in.u8());
        glout.label(x, y, text, 1, 1, 1, text_size);
        const auto px = int(int16_t(in.u16()));
        const auto py = int(int16_t(in.u16()));
        const auto pw = int(int8_t(in.u8()));
        const auto ph = int(int8_t(in.u8()));
        std::vector<unsigned char> rgb(in.u16() % 4096);
        for (std::size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t(i * 37);
        glout.overlay_image(px, py, pw, ph, std::move(rgb));
        glout.axes(true);
    }
    const std::size_t vertex_floats = in.u16() % 3072;
    const std::size_t color_floats = in.u16() % 3072;
    fz::scene s = fz::read_scene(in, vertex_floats, color_floats, (flags & 2) != 0);

    const std::size_t limit = limit_byte < 128 ? own_limit : std::size_t(limit_byte) - 125;
    detail::draw_limit = limit;
    glout.lighting((flags & 1) != 0);
    glout.budget(0);
    const bool object = (flags & 16) != 0;
    if (object) {
        glout.setVertices({}, {}, {}, DRAW_POINTS);
        glout.set_object("fuzzed", std::move(s.vertices), std::move(s.colors), std::move(s.indices), mode);
    } else {
        glout.setVertices(std::move(s.vertices), std::move(s.colors), std::move(s.indices), mode);
    }
    const std::size_t elements =
        object ? elements_of_an_object(mode, glout.object_size("fuzzed")) : elements_of_a_frame(mode);
    if ((flags & 8) != 0) {
        // The coarse copy of triangles is made here, and drawn on budget.
        glout.budget(std::max<std::size_t>(1, glout.scene_size() / 4));
        vt::forget_draw_calls();
        canvas_probe::draw_budgeted();
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            fail("GL error on budget", error);
    }
    vt::forget_draw_calls();
    glout.refresh();
    check_frame(elements, limit);
    if ((flags & 4) != 0) {
        glout.rotate_abs_OC(30, 40, 0);
        vt::forget_draw_calls();
        glout.refresh();
        check_frame(elements, limit);
        glout.rotate_abs_OC(0, -40, 0);
        glout.rotate_abs_OC(-30, 0, 0);
    }
    if (overlays) {
        glout.clear_overlays();
        glout.axes(false);
    }
    detail::draw_limit = own_limit;
    return 0;
}
