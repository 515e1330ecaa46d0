/*
 * Defines glDrawArrays and glDrawElements so that the program's calls bind here before GL's own.
 * Each call fills a draw_record, which check() compares with the blocks g_allow returns. The call
 * is then forwarded through real() if no fault was found or if the count is negative. Last,
 * record() adds GL's own error, stores the record and runs the hooks. The stored calls and the
 * hooks are file-level state used without a lock.
 */
#include "gl_calls.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <SDL_opengl.h>

#include "canvas_detail.h"
#include "canvas_probe.h"

namespace vt {

namespace {

std::vector<draw_record> g_calls;
// Unlike the two hooks below, this is called without a test for empty, so it must hold a callable.
std::function<allowed_memory()> g_allow = canvas_memory;
std::function<void(const draw_record&)> g_on_fault;
std::function<void(const draw_record&)> g_on_draw;

template <class T>
block whole(const std::vector<T>& v)
{
    // Counts size(), not capacity(), so reserved but unfilled elements are out of bounds.
    return {v.data(), v.size() * sizeof(T)};
}

// The whole range must lie in one block; neighbouring blocks are not joined. With a block of 48
// bytes at 1000, 12 bytes at 1036 pass (36 <= 48 and 12 <= 48 - 36), and 13 bytes do not.
// Subtracting rather than adding keeps a huge `bytes` from wrapping round.
bool inside(const std::vector<block>& blocks, const void* p, std::size_t bytes)
{
    // Compared as integers because ordering pointers into different objects is unspecified.
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    for (const block& b : blocks) {
        const auto begin = reinterpret_cast<std::uintptr_t>(b.begin);
        if (b.begin != nullptr && at >= begin && at - begin <= b.bytes && bytes <= b.bytes - (at - begin))
            return true;
    }
    return false;
}

// A fault for the array of `kind` enabled as `cap`, reading vertices
// lowest..highest; its pointer goes into `where`.
std::string check_array(GLenum cap, GLenum pointer_name, GLenum size_name, GLenum type_name,
                        GLenum stride_name, int components, const char* kind,
                        const std::vector<block>& allowed, const draw_record& r,
                        const void*& where)
{
    // GL does not read a disabled array; leaving before `where` is set keeps the record's pointer
    // null.
    if (!glIsEnabled(cap))
        return "";
    GLvoid* p = nullptr;
    glGetPointerv(pointer_name, &p);
    where = p;
    // Normals have no size query, so their caller passes 0 and the preset 3 satisfies the
    // component test.
    GLint size = 3, type = 0, stride = 0;
    if (size_name != 0)
        glGetIntegerv(size_name, &size);
    glGetIntegerv(type_name, &type);
    glGetIntegerv(stride_name, &stride);
    if (size != components || type != GL_FLOAT || stride != 0)
        return std::string(kind) + " array is not " + std::to_string(components) +
               " packed floats";
    // The layout is checked even for an empty draw, but lowest and highest mean nothing then.
    if (r.count <= 0)
        return "";
    const std::size_t vertex_bytes = std::size_t(components) * sizeof(float);
    // Measured from the array's start, not from the lowest vertex: vertices 10..19 of 12 bytes
    // give end 240, while the block test below covers the 120 bytes from offset 120.
    const std::size_t end = (r.highest + 1) * vertex_bytes;
    if (end > (std::size_t(1) << 31))
        return std::string(kind) + " array read up to byte " + std::to_string(end) +
               ", past 2^31";
    const char* start = static_cast<const char*>(p) + r.lowest * vertex_bytes;
    if (!inside(allowed, start, end - r.lowest * vertex_bytes))
        return std::string(kind) + " array read outside its memory (vertices " +
               std::to_string(r.lowest) + ".." + std::to_string(r.highest) + ")";
    return "";
}

void check(draw_record& r)
{
    const allowed_memory allowed = g_allow();
    std::string fault;
    if (r.count < 0) {
        fault = "negative count " + std::to_string(r.count);
    } else if (r.indexed && r.count > 0) {
        // Must come before the scan below, which reads every index itself. The element size is
        // fixed because glDrawElements calls check() only for 32-bit indices.
        if (!inside(allowed.indices, r.indices, std::size_t(r.count) * sizeof(unsigned))) {
            fault = "index array outside its memory";
        } else {
            const auto* idx = static_cast<const unsigned*>(r.indices);
            // Indices 4, 2, 7 give 2..7; the whole span must be allowed, including vertices that
            // no index names.
            const auto range = std::minmax_element(idx, idx + r.count);
            r.lowest = *range.first;
            r.highest = *range.second;
        }
    } else if (r.count > 0) {
        if (r.first < 0)
            fault = "negative first";
        r.lowest = std::size_t(r.first);
        // First 5 and count 3 read vertices 5..7.
        r.highest = std::size_t(r.first + r.count - 1);
    }
    // All three run before a fault is chosen, so the record gets every enabled array's pointer. A
    // fault found above wins, then the first in the order vertex, colour, normal.
    const std::string arrays[3] = {
        check_array(GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_POINTER, GL_VERTEX_ARRAY_SIZE,
                    GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE, 3, "vertex", allowed.vertices,
                    r, r.vertices),
        check_array(GL_COLOR_ARRAY, GL_COLOR_ARRAY_POINTER, GL_COLOR_ARRAY_SIZE,
                    GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE, 3, "colour", allowed.colors, r,
                    r.colors),
        check_array(GL_NORMAL_ARRAY, GL_NORMAL_ARRAY_POINTER, 0, GL_NORMAL_ARRAY_TYPE,
                    GL_NORMAL_ARRAY_STRIDE, 3, "normal", allowed.normals, r, r.normals)};
    if (fault.empty())
        for (const std::string& a : arrays)
            if (!a.empty()) {
                fault = a;
                break;
            }
    r.fault = fault;
}

template <class Fn>
Fn real(const char* name)
{
    // RTLD_NEXT searches only the objects after this one; a default lookup could find the function
    // defined here and recurse. Callers keep the result in a static, so the lookup is done once
    // for each function.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void record(draw_record& r, bool drawn)
{
    if (drawn) {
        // Asked only when the call reached GL. The query clears the flag it returns, so a later
        // glGetError() in the program does not see that error. A fault from check() is kept in
        // preference to GL's.
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR && r.fault.empty()) {
            char text[32];
            std::snprintf(text, sizeof text, "GL error 0x%x", error);
            r.fault = text;
        }
    }
    // Stored before the hooks run, so they find this call in draw_calls(). They are handed the
    // caller's record, not the stored element, so a hook may clear the list.
    g_calls.push_back(r);
    if (!r.fault.empty() && g_on_fault)
        g_on_fault(r);
    if (g_on_draw)
        g_on_draw(r);
}

}  // namespace

const std::vector<draw_record>& draw_calls() { return g_calls; }
void forget_draw_calls() { g_calls.clear(); }
void allow(std::function<allowed_memory()> fn) { g_allow = std::move(fn); }
void on_fault(std::function<void(const draw_record&)> fn) { g_on_fault = std::move(fn); }
void on_draw(std::function<void(const draw_record&)> fn) { g_on_draw = std::move(fn); }

// Built afresh on each request, since a vector that has grown may have moved its data.
allowed_memory canvas_memory()
{
    using vorn::canvas_probe;
    using vorn::detail::segment_scratch;
    using vorn::detail::subset_arrays;
    allowed_memory m;
    m.vertices = {{segment_scratch.vertices, sizeof segment_scratch.vertices},
                  {subset_arrays.vertices, sizeof subset_arrays.vertices}};
    m.colors = {{segment_scratch.colors, sizeof segment_scratch.colors},
                {subset_arrays.colors, sizeof subset_arrays.colors}};
    m.normals = {{subset_arrays.normals, sizeof subset_arrays.normals}};
    // Every stored scene's arrays, and the coarse copy a budgeted frame of
    // triangles draws.
    canvas_probe::each_layer([&m](const std::vector<float>& vertices, const std::vector<float>& colors,
                                  const std::vector<float>& normals, const std::vector<unsigned>& indices,
                                  const vorn::detail::coarse_mesh& coarse) {
        m.vertices.insert(m.vertices.end(), {whole(vertices), whole(coarse.vertices)});
        m.colors.insert(m.colors.end(), {whole(colors), whole(coarse.colors)});
        m.normals.insert(m.normals.end(), {whole(normals), whole(coarse.normals)});
        // The coarse mesh adds no index block; only the stored indices are allowed.
        m.indices.push_back(whole(indices));
    });
    return m;
}

std::string faults()
{
    std::string out;
    for (std::size_t i = 0; i < g_calls.size(); ++i)
        if (!g_calls[i].fault.empty())
            out += "call " + std::to_string(i) + ": " + g_calls[i].fault + "\n";
    return out;
}

}  // namespace vt

// The interposed calls: checked and recorded, then drawn unless checking
// found that GL would read outside the allowed memory.
extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    vt::draw_record r;
    r.mode = mode;
    r.first = first;
    r.count = count;
    vt::check(r);
    // GL rejects a negative count without reading any array, so that call may go through even
    // though it is at fault.
    const bool draw = r.fault.empty() || r.count < 0;
    if (draw) {
        static const auto fn = vt::real<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
        fn(mode, first, count);
    }
    vt::record(r, draw);
}

extern "C" void glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)
{
    vt::draw_record r;
    r.mode = mode;
    r.indexed = true;
    r.count = count;
    r.indices = indices;
    // check() is skipped here, so the record's range and array pointers stay at their defaults.
    if (type != GL_UNSIGNED_INT)
        r.fault = "indices are not 32-bit";
    else
        vt::check(r);
    const bool draw = r.fault.empty() || r.count < 0;
    if (draw) {
        static const auto fn =
            vt::real<void (*)(GLenum, GLsizei, GLenum, const GLvoid*)>("glDrawElements");
        fn(mode, count, type, indices);
    }
    vt::record(r, draw);
}
