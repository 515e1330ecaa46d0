// vorn_module.cpp: the canvas as the Python module `vorn`, taking numpy
// arrays in and handing pictures and picks out as numpy arrays and dicts.
//
// The canvas is the library's one `glout`; every function here calls it.
// A set-up failure that would end a C++ program raises RuntimeError with
// the library's line (on_fatal()'s function throws), and bad arrays raise
// ValueError naming the argument before the canvas sees them.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OpenGL_lib.h"

namespace py = pybind11;
using vorn::glout;

namespace {

// What on_fatal() gets: the line becomes a C++ exception, which pybind11
// raises as RuntimeError.
void throw_line(const char* line) { throw std::runtime_error(line); }

// The period of the program's timer (timer()); 0 while none runs.
int user_timer = 0;
// show() is running: without the program's timer, its own looks for
// Control-C.
bool in_show = false;

// ---- arrays in -------------------------------------------------------

[[noreturn]] void refuse(const char* name, const std::string& why)
{
    // pybind11 turns py::value_error into Python's ValueError. The throw never returns, so code
    // after a call of refuse() can rely on the condition it checked.
    throw py::value_error(std::string(name) + ": " + why);
}

// Builds the shape the way Python prints a tuple, for error messages: a 5 x 3 array gives "(5,
// 3)", a one-dimensional array of 5 gives "(5,)" and an array without dimensions gives "()".
std::string shape_of(const py::array& a)
{
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        s += (i ? ", " : "") + std::to_string(a.shape(i));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// Accepts numpy arrays only: a list or a tuple is refused, not converted. The result is another
// reference to the caller's array, so no element is copied here.
py::array as_array(const py::handle& h, const char* name)
{
    if (!py::isinstance<py::array>(h))
        refuse(name, "must be a numpy array");
    return py::reinterpret_borrow<py::array>(h);
}

// Rows of `columns` values: checks the shape and returns the row count.
std::size_t rows_of(const py::array& a, const char* name, int columns, const char* wanted)
{
    // The dimension count is tested first, because shape(1) exists only for an array of two or
    // more dimensions. Zero rows pass, so an empty 0 x 3 array is accepted.
    if (a.ndim() != 2 || (columns > 0 && a.shape(1) != columns))
        refuse(name, std::string("must be ") + wanted + ", not " + shape_of(a));
    return std::size_t(a.shape(0));
}

// Copies an N x 3 array of type T into floats times `scale`, whatever its
// strides; a C-contiguous float32 array is one memcpy.
template <typename T>
void copy_rows(const py::array& a, std::vector<float>& out, float scale)
{
    // Callers must have checked that the array is N x 3 and that its element type is T: nothing
    // below tests either again, and the raw reads depend on both.
    const std::size_t n = std::size_t(a.shape(0));
    out.resize(n * 3);
    const char* base = static_cast<const char*>(a.data());
    // Strides are byte distances and may be negative: a float32 array reversed by rows has s0 =
    // -12, with base at its last stored row. They stay signed, as does the row number multiplied
    // by them below.
    const py::ssize_t s0 = a.strides(0);
    const py::ssize_t s1 = a.strides(1);
    // The block copy needs floats that take no scaling and lie without gaps: 4 bytes from column
    // to column and 12 from row to row. A transposed or sliced array fails the stride tests and
    // goes through the loop, which gives the same values.
    if (std::is_same<T, float>::value && scale == 1.0f && s1 == py::ssize_t(sizeof(float)) &&
        s0 == py::ssize_t(3 * sizeof(float))) {
        std::memcpy(out.data(), base, n * 3 * sizeof(float));
        return;
    }
    float* o = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        const char* row = base + py::ssize_t(i) * s0;
        for (int k = 0; k < 3; ++k) {
            T v;
            // The value is copied out byte by byte because a strided view, such as one field of a
            // packed record array, may put it at an address not aligned for T.
            std::memcpy(&v, row + k * s1, sizeof v);
            // Doubles are narrowed to float here. With the scale of 1/255 that colors_in() passes
            // for uint8, a byte of 51 becomes about 0.2 and 255 becomes about 1.
            o[3 * i + std::size_t(k)] = float(v) * scale;
        }
    }
}

// Returns the coordinates as one flat list, x, y, z for each vertex, and sets n to the row count.
// colors_in() and indices_in() check against that n, so this has to run before them.
std::vector<float> vertices_in(const py::handle& h, std::size_t& n)
{
    const py::array a = as_array(h, "vertices");
    n = rows_of(a, "vertices", 3, "an N x 3 array");
    std::vector<float> out;
    // The dtype is compared by identity with numpy's native float types. Integer arrays, and
    // floats in the other byte order, have a different dtype object and are refused rather than
    // read wrongly.
    const py::dtype t = a.dtype();
    if (t.is(py::dtype::of<float>()))
        copy_rows<float>(a, out, 1.0f);
    else if (t.is(py::dtype::of<double>()))
        copy_rows<double>(a, out, 1.0f);
    else
        refuse("vertices", "must be float32 or float64, not " + std::string(py::str(t.attr("name"))));
    return out;
}

// An empty result stands for "no colours given", which is what None yields. An array has to bring
// exactly one row per vertex, so with n = 100 a 99 x 3 array is refused with both counts in the
// message.
std::vector<float> colors_in(const py::handle& h, std::size_t n)
{
    std::vector<float> out;
    if (h.is_none())
        return out;
    const py::array a = as_array(h, "colors");
    if (rows_of(a, "colors", 3, "an N x 3 array") != n)
        refuse("colors", "has " + std::to_string(a.shape(0)) + " rows for " + std::to_string(n) +
                             " vertices");
    const py::dtype t = a.dtype();
    if (t.is(py::dtype::of<float>()))
        copy_rows<float>(a, out, 1.0f);
    else if (t.is(py::dtype::of<double>()))
        copy_rows<double>(a, out, 1.0f);
    else if (t.is(py::dtype::of<std::uint8_t>()))
        copy_rows<std::uint8_t>(a, out, 1.0f / 255.0f);
    else
        refuse("colors", "must be float32 or float64 (0 to 1) or uint8 (0 to 255), not " +
                             std::string(py::str(t.attr("name"))));
    return out;
}

// Flattens an M x C index array row by row into `out`, checking each number against the vertex
// count n as it goes. The caller picks T to match the array's kind and item size. A refusal midway
// leaves `out` partly filled, which does no harm because the exception discards it.
template <typename T>
void copy_indices(const py::array& a, std::vector<unsigned>& out, std::size_t n)
{
    const std::size_t m = std::size_t(a.shape(0));
    const std::size_t c = std::size_t(a.shape(1));
    // Sized once, so the loop can write by position: row i, column k lands at i * c + k. For
    // triangles, row 2 fills entries 6, 7 and 8.
    out.resize(m * c);
    const char* base = static_cast<const char*>(a.data());
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < c; ++k) {
            T v;
            std::memcpy(&v, base + py::ssize_t(i) * a.strides(0) + py::ssize_t(k) * a.strides(1),
                        sizeof v);
            // Negative numbers of a signed type fail the first test.
            if (v < T(0) || static_cast<std::uint64_t>(v) >= n)
                refuse("indices", "holds " + std::to_string(v) + ", not a vertex number below " +
                                      std::to_string(n));
            // int8 indices are numbers here, checked non-negative above.
            out[i * c + k] = unsigned(v);  // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
        }
}

// Matches the exact lower-case names; "Points" or an empty string raises ValueError. No return
// follows the last line because refuse() is declared noreturn.
vorn::DrawMode mode_in(const std::string& mode)
{
    if (mode == "points")
        return vorn::DRAW_POINTS;
    if (mode == "lines")
        return vorn::DRAW_LINES;
    if (mode == "triangles")
        return vorn::DRAW_TRIANGLES;
    if (mode == "wireframe")
        return vorn::DRAW_WIREFRAME;
    refuse("mode", R"(must be "points", "lines", "triangles" or "wireframe", not ")" + mode + "\"");
}

// Gives the indices as one flat list, or an empty one for None. The mode decides the row width, so
// an M x 3 array is refused for lines and an M x 2 array for triangles. Points mode does not get
// here: arrays_in() skips the call.
std::vector<unsigned> indices_in(const py::handle& h, std::size_t n, vorn::DrawMode mode)
{
    std::vector<unsigned> out;
    if (h.is_none())
        return out;
    const py::array a = as_array(h, "indices");
    const int columns = mode == vorn::DRAW_LINES ? 2 : 3;
    rows_of(a, "indices", columns, columns == 2 ? "an M x 2 array for lines" : "an M x 3 array");
    // The type is chosen by kind and size instead of by dtype identity, because numpy can have two
    // distinct integer types of one width, such as C's long and long long where both take 8 bytes.
    // Bool has a kind of its own and is refused.
    const char kind = a.dtype().kind();
    const std::size_t size = std::size_t(a.itemsize());
    if (kind == 'i' && size == 1)
        copy_indices<std::int8_t>(a, out, n);
    else if (kind == 'i' && size == 2)
        copy_indices<std::int16_t>(a, out, n);
    else if (kind == 'i' && size == 4)
        copy_indices<std::int32_t>(a, out, n);
    else if (kind == 'i' && size == 8)
        copy_indices<std::int64_t>(a, out, n);
    else if (kind == 'u' && size == 1)
        copy_indices<std::uint8_t>(a, out, n);
    else if (kind == 'u' && size == 2)
        copy_indices<std::uint16_t>(a, out, n);
    else if (kind == 'u' && size == 4)
        copy_indices<std::uint32_t>(a, out, n);
    else if (kind == 'u' && size == 8)
        copy_indices<std::uint64_t>(a, out, n);
    else
        refuse("indices", "must be an integer array, not " + std::string(py::str(a.dtype().attr("name"))));
    return out;
}

// The arrays of set_vertices() and set_object(), checked and converted.
struct arrays {
    // Flat lists, three floats to a vertex or colour. colors stays empty when None was passed, and
    // indices also stays empty in points mode.
    std::vector<float> vertices, colors;
    std::vector<unsigned> indices;
    vorn::DrawMode mode = vorn::DRAW_POINTS;
};

// Must run with the GIL held, as it reads Python objects throughout. The result holds only C++
// memory, so callers can release the GIL before handing it to the canvas. An exception from any
// check leaves the canvas as it was.
arrays arrays_in(const py::handle& v, const py::handle& c, const py::handle& i, const std::string& m)
{
    arrays a;
    a.mode = mode_in(m);
    std::size_t n = 0;
    // The vertices come first because they set n, the count the colours and indices are checked
    // against.
    a.vertices = vertices_in(v, n);
    a.colors = colors_in(c, n);
    // Points mode ignores the indices.
    if (a.mode != vorn::DRAW_POINTS)
        a.indices = indices_in(i, n, a.mode);
    return a;
}

// ---- pictures, picks and events out ----------------------------------

py::object pick_out(const vorn::picked& p)
{
    if (!p.hit)
        return py::none();
    // Indexed by p.mode, so the order has to follow the library's mode numbers. The names are the
    // ones mode_in() accepts, which lets a script pass a pick's mode back to set_vertices().
    static const char* const modes[] = {"points", "lines", "triangles", "wireframe"};
    py::dict d;
    d["object"] = p.object;
    d["mode"] = p.mode >= 0 && p.mode <= 3 ? modes[p.mode] : "points";
    d["element"] = p.element;
    py::list v;
    // p.vertices says how many entries of p.vertex are filled; the rest must not be read.
    for (int k = 0; k < p.vertices; ++k)
        v.append(p.vertex[k]);
    d["vertices"] = v;
    d["point"] = py::make_tuple(p.point[0], p.point[1], p.point[2]);
    return std::move(d);
}

py::dict event_out(const vorn::event& ev)
{
    // Indexed by ev.type, so the order must follow the library's event numbers: type 2 comes out
    // as "mouse". A number outside 0 to 6 becomes "other" instead of reading past the table.
    static const char* const types[] = {"end", "key", "mouse", "timer", "start", "resize", "click"};
    py::dict d;
    d["type"] = ev.type >= 0 && ev.type <= 6 ? types[ev.type] : "other";
    d["key"] = ev.keycode;
    d["x"] = ev.pos_x;
    d["y"] = ev.pos_y;
    d["button"] = ev.button;
    d["time"] = ev.time;
    d["rel_x"] = ev.rel_x;
    d["rel_y"] = ev.rel_y;
    // ev.pick is a pointer and may be null. Python sees None both then and when the pick hit
    // nothing, since pick_out() returns None for a miss.
    d["pick"] = ev.pick ? pick_out(*ev.pick) : py::none();
    return d;
}

// The frame refresh() draws, read back as save_png() reads it: H x W x 3,
// top row first.
py::array_t<std::uint8_t> picture()
{
    const int w = glout.width();
    const int h = glout.height();
    // Checked before the array is allocated and before any GL call. It also keeps h - 1 below from
    // wrapping round at zero.
    if (w <= 0 || h <= 0)
        throw std::runtime_error("Couldn't read the picture: open the canvas first");
    py::array_t<std::uint8_t> out({py::ssize_t(h), py::ssize_t(w), py::ssize_t(3)});
    std::uint8_t* data = out.mutable_data();
    {
        // Nothing in this block may touch a Python object, as other Python threads can run
        // meanwhile. The data pointer was taken beforehand, and `out` is not yet known to any
        // other thread. The GIL is back when the block ends, in time for the return.
        py::gil_scoped_release free;
        glout.refresh();
        GLint drawn_to = GL_BACK;
        // Reading follows whatever buffer GL draws to, which need not be the back buffer when a
        // framebuffer object is bound.
        glGetIntegerv(GL_DRAW_BUFFER, &drawn_to);
        glReadBuffer(GLenum(drawn_to));
        GLint align = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &align);
        // GL's default pads each row to a multiple of 4 bytes. At width 5 a row has 15 bytes, so
        // padding would shift the later rows and write past the end of the array. The earlier
        // setting is put back after the read.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, data);
        glPixelStorei(GL_PACK_ALIGNMENT, align);
        // GL's rows run bottom-up.
        const std::size_t row = std::size_t(w) * 3;
        std::vector<std::uint8_t> swap(row);
        // Swaps rows from the outside in, so one spare row is enough. With h = 3, rows 0 and 2
        // change places and the middle row stays.
        for (std::size_t top = 0, bottom = std::size_t(h) - 1; top < bottom; ++top, --bottom) {
            std::memcpy(swap.data(), data + top * row, row);
            std::memcpy(data + top * row, data + bottom * row, row);
            std::memcpy(data + bottom * row, swap.data(), row);
        }
    }
    return out;
}

// ---- signals ---------------------------------------------------------

// Python's SIGINT handler only notes the signal; show() looks for it as
// events arrive (PyErr_CheckSignals), on a timer of its own, this often,
// when the program runs none. The canvas leaves that handler in place
// with the window open: SDL's handlers come in only where the program
// left the signals at their default.
const int signal_check_ms = 100;

// Runs the viewer's loop without the GIL and takes it back for each event. A Python exception is
// not thrown through the library's loop: the callback stores it and answers quit, and it is raised
// after the loop has ended and the timer is settled.
void show(const py::object& handler)
{
    // Lives outside the block that releases the GIL, because destroying a stored Python exception
    // needs the GIL.
    std::unique_ptr<py::error_already_set> error;
    const auto each = [&](const vorn::event& ev) -> vorn::handled {
        py::gil_scoped_acquire held;
        // Runs any Python signal handler that is due. Control-C normally leaves KeyboardInterrupt
        // set, and the error_already_set built next takes it over from the interpreter.
        if (PyErr_CheckSignals() != 0) {
            error = std::make_unique<py::error_already_set>();
            return vorn::handled::quit;
        }
        // A tick of the signal timer has done its work once the check above has run, so the
        // handler does not see it. user_timer is read afresh each time, because the handler may
        // itself call timer().
        if (user_timer <= 0 && ev.type == vorn::ev_timer)
            return vorn::handled::used;
        if (handler.is_none())
            return vorn::handled::pass;
        try {
            const py::object answer = handler(event_out(ev));
            if (answer.is_none())
                return vorn::handled::pass;
            const std::string said = py::str(answer);
            if (said == "pass")
                return vorn::handled::pass;
            if (said == "used")
                return vorn::handled::used;
            if (said == "quit")
                return vorn::handled::quit;
            // Caught just below with the handler's own exceptions, so a wrong answer ends show()
            // by the same path.
            throw py::value_error(R"(handler: must return None, "pass", "used" or "quit", not )" +
                                  std::string(py::repr(answer)));
        } catch (py::error_already_set& e) {
            error = std::make_unique<py::error_already_set>(std::move(e));
        } catch (const py::value_error& e) {
            // A C++ value_error is not a Python exception yet. Setting it in the interpreter first
            // lets `error` hold either case as one type.
            PyErr_SetString(PyExc_ValueError, e.what());
            error = std::make_unique<py::error_already_set>();
        }
        return vorn::handled::quit;
    };
    {
        // A timer the program has set already brings regular events, and so regular signal checks.
        // A second one is started only when there is none.
        if (user_timer <= 0)
            glout.timer(signal_check_ms);
        in_show = true;
        try {
            // Declared inside the try, so unwinding takes the GIL back before the catch runs. The
            // exception, for instance the one throw_line() makes, then reaches pybind11 with the
            // GIL held.
            py::gil_scoped_release free;
            glout.show(each);
        } catch (...) {
            in_show = false;
            throw;
        }
    }
    in_show = false;
    // Tests user_timer again rather than remembering the earlier answer: if the handler started a
    // timer during show(), that timer is kept.
    if (user_timer <= 0)
        glout.timer(0);
    if (error)
        throw std::move(*error);
}

void set_object(const std::string& name, const py::object& vertices, const py::object& colors,
                const py::object& indices, const std::string& mode)
{
    if (name.empty())
        refuse("name", "must not be empty");
    // All checks and conversions happen before the GIL is released. The vectors are then moved
    // into the canvas, which saves a second copy of large arrays.
    arrays a = arrays_in(vertices, colors, indices, mode);
    bool stored = false;
    {
        py::gil_scoped_release free;
        stored = glout.set_object(name, std::move(a.vertices), std::move(a.colors), std::move(a.indices),
                                  a.mode);
    }
    if (!stored)
        throw std::runtime_error("Couldn't store the object " + name + ": no memory");
}

// Keeps user_timer in step with the canvas. Zero or a negative number stops the program's timer.
void timer(int ms)
{
    user_timer = ms > 0 ? ms : 0;
    // Stopping the timer inside show() must not stop the signal checks: timer(0) from a handler
    // sets 100 ms, while the same call outside show() passes 0 on. timer(50) passes 50 in both
    // places.
    glout.timer(user_timer > 0 || !in_show ? ms : signal_check_ms);
}

// GL's column-major view as the natural 4 x 4 matrix, and back.
py::array_t<double> get_view()
{
    float v[16];
    glout.get_view(v);
    py::array_t<double> out({4, 4});
    auto o = out.mutable_unchecked<2>();
    // Entry (r, c) is at c * 4 + r in GL's order, so the z translation, row 2 and column 3, comes
    // from v[14].
    for (py::ssize_t r = 0; r < 4; ++r)
        for (py::ssize_t c = 0; c < 4; ++c)
            o(r, c) = v[c * 4 + r];
    return out;
}

void set_view(const py::object& view)
{
    const py::array a = as_array(view, "view");
    if (a.ndim() != 2 || a.shape(0) != 4 || a.shape(1) != 4)
        refuse("view", "must be a 4 x 4 array, not " + shape_of(a));
    // forcecast converts other number types, such as an integer matrix or float32, to double. The
    // accessor below follows strides, so a transposed view is read correctly.
    const py::array_t<double, py::array::forcecast> d(a);
    const auto in = d.unchecked<2>();
    float v[16];
    for (py::ssize_t r = 0; r < 4; ++r)
        for (py::ssize_t c = 0; c < 4; ++c)
            v[c * 4 + r] = float(in(r, c));
    // The canvas itself judges the matrix, and its false becomes a ValueError.
    if (!glout.set_view(v))
        refuse("view", "has no inverse or holds a number that is not finite");
}

void save_png(const std::string& path)
{
    std::string reason;
    bool saved = false;
    {
        py::gil_scoped_release free;
        saved = glout.save_png(path, reason);
    }
    // Raised only after the block above has taken the GIL back, because setting a Python error
    // needs it. error_already_set picks up the OSError just set, with the reason the canvas filled
    // in.
    if (!saved) {
        PyErr_SetString(PyExc_OSError, ("Couldn't save " + path + ": " + reason).c_str());
        throw py::error_already_set();
    }
}

// Sets the canvas up only when the size differs, so repeated calls at one size just redraw.
// picture() allocates a numpy array and has to be entered with the GIL held, hence the inner
// block.
py::array_t<std::uint8_t> render(int width, int height)
{
    if (glout.width() != width || glout.height() != height) {
        py::gil_scoped_release free;
        glout.open_offscreen(width, height);
    }
    return picture();
}

}  // namespace

PYBIND11_MODULE(vorn, m)
{
    // Installed at import, before Python can call anything here, so the first failed set-up
    // already raises instead of ending the interpreter.
    glout.on_fatal(throw_line);
    m.doc() = R"(vorn: a small OpenGL canvas for meshes and point clouds, from numpy arrays.

There is one canvas; these functions all act on it. Give it geometry with
set_vertices() (and named objects with set_object()), then either look at
it in a window (open(), show()) or take pictures with no display server at
all (render(), or open_offscreen() and save_png()).

    import numpy as np, vorn
    xyz = np.random.rand(100000, 3).astype(np.float32) - 0.5
    vorn.set_vertices(xyz, colors=np.c_[xyz[:, 2:] + 0.5, 0.5 + 0 * xyz[:, :2]])
    vorn.open_offscreen(640, 480)
    view = np.eye(4)
    view[2, 3] = -3                      # the scene 3 units in front of the viewer
    vorn.set_view(view)
    picture = vorn.render(640, 480)      # H x W x 3 uint8

Arrays: vertices are N x 3 float32 or float64; colours N x 3, float from 0
to 1 or uint8 from 0 to 255; indices M x 3 (triangles, wireframe) or M x 2
(lines) of any integer type, each a vertex number below N. Any strides.
A bad array raises ValueError naming the argument; a canvas that cannot be
set up raises RuntimeError with the library's one-line reason.

Views are 4 x 4 numpy arrays in the usual row/column order: view[r, c] is
row r, column c, so view @ [x, y, z, 1] is where the viewer sees a scene
point (GL keeps the same matrix column-major; this is its transpose in
memory, not in meaning).

Window controls inside show(): left drag turns, middle drag rolls, right
drag pans, the wheel moves nearer or farther, `l` toggles lighting, `w`
wireframe. Control-C in the terminal ends show() with KeyboardInterrupt.
)";

    m.def(
        "open", [](int width, int height) { glout.open(width, height); },
        py::arg("width"), py::arg("height"),
        "open(width, height): opens a window of that size with an OpenGL canvas. RuntimeError when "
        "it cannot (no display, a bad size, an offscreen canvas).");
    m.def(
        "open_offscreen", [](int width, int height) { glout.open_offscreen(width, height); },
        py::arg("width"), py::arg("height"),
        "open_offscreen(width, height): sets the canvas up without a window, drawing through EGL "
        "with no display server. Called again, changes the size. RuntimeError when it cannot.");
    m.def(
        "set_vertices",
        [](const py::object& vertices, const py::object& colors, const py::object& indices,
           const std::string& mode) {
            // Conversion needs the GIL and comes first; the canvas then takes over the vectors
            // without it. If a check fails, the old scene is still there.
            arrays a = arrays_in(vertices, colors, indices, mode);
            py::gil_scoped_release free;
            glout.setVertices(std::move(a.vertices), std::move(a.colors), std::move(a.indices), a.mode);
        },
        py::arg("vertices"), py::arg("colors") = py::none(), py::arg("indices") = py::none(),
        py::arg("mode") = "points",
        "set_vertices(vertices, colors=None, indices=None, mode=\"points\"): replaces the scene "
        "(and removes every object). mode is \"points\", \"lines\", \"triangles\" or "
        "\"wireframe\"; points mode ignores indices. Without colours every vertex is magenta. The "
        "canvas keeps a copy: arrays nothing else keeps (passed straight in, or deleted after) are freed.");
    m.def(
        "set_object", &set_object,
        py::arg("name"), py::arg("vertices"), py::arg("colors") = py::none(),
        py::arg("indices") = py::none(), py::arg("mode") = "points",
        "set_object(name, vertices, colors=None, indices=None, mode=\"points\"): stores the arrays "
        "as the named object, drawn beside the scene, replacing the object of that name.");
    m.def("remove_object", [](const std::string& name) { return glout.remove_object(name); },
          py::arg("name"), "remove_object(name): removes the object; False when there is none.");
    m.def(
        "show_object", [](const std::string& name, bool visible) { return glout.show_object(name, visible); },
        py::arg("name"), py::arg("visible") = true,
        "show_object(name, visible=True): shows or hides the object; False when there is none.");
    m.def(
        "object_point_size",
        [](const std::string& name, float pixels) { return glout.object_point_size(name, pixels); },
        py::arg("name"), py::arg("pixels"),
        "object_point_size(name, pixels): the object's point size; 0 follows point_size(). False "
        "when there is none.");
    m.def("object_size", [](const std::string& name) { return glout.object_size(name); }, py::arg("name"),
          "object_size(name): the object's points, segments or triangles; 0 when there is none.");
    m.def("objects", []() { return glout.objects(); },
          "objects(): the objects' names, in the order they were first stored.");
    m.def("scene_size", []() { return glout.scene_size(); },
          "scene_size(): points, segments or triangles stored, the scene's and every object's.");
    m.def("show", &show, py::arg("handler") = py::none(),
          "show(handler=None): the viewer, until the window is closed. handler(event) sees every "
          "event first: a dict with type (\"start\", \"key\", \"mouse\", \"timer\", \"resize\", "
          "\"click\"), key (SDL key code, negative on release), x, y, button (negative on "
          "release), time, rel_x, rel_y, and pick (a click's pick() answer, else None). It "
          "returns None or \"pass\" (the viewer handles it), \"used\" (the viewer leaves it) or "
          "\"quit\" (show() returns). An exception in it ends show() and is raised from there.");
    // Bound to the function above and not straight to glout.timer(), since show() relies on
    // user_timer to tell the program's ticks from its own.
    m.def(
        "timer", &timer,
        py::arg("ms"), "timer(ms): a \"timer\" event every ms milliseconds in show(); 0 stops it.");
    m.def(
        "get_view", &get_view,
        "get_view(): the view, a 4 x 4 array: view[r, c] is row r, column c.");
    m.def(
        "set_view", &set_view,
        py::arg("view"), "set_view(view): sets the view from a 4 x 4 array (as get_view() gives).");
    m.def("lighting", [](bool on) { glout.lighting(on); }, py::arg("on"),
          "lighting(on): whether triangles are lit.");
    m.def("smooth", [](bool on) { glout.smooth(on); }, py::arg("on"),
          "smooth(on): smooth shading of triangles stored from now on.");
    m.def("point_size", [](float px) { glout.point_size(px); }, py::arg("pixels"),
          "point_size(pixels): the size of points, in whole pixels.");
    m.def("background", [](float r, float g, float b) { glout.background(r, g, b); }, py::arg("red"),
          py::arg("green"), py::arg("blue"), "background(red, green, blue): the colour behind, 0 to 1.");
    // The unsigned parameter makes pybind11 reject a negative count with TypeError before the
    // canvas is called.
    m.def("budget", [](std::size_t n) { glout.budget(n); }, py::arg("count"),
          "budget(count): at most count elements in frames drawn while the scene moves; 0: all.");
    m.def("eye_dome", [](float s) { glout.eye_dome(s); }, py::arg("strength"),
          "eye_dome(strength): eye-dome lighting, 0 (off) to 10.");
    m.def("axes", [](bool on) { glout.axes(on); }, py::arg("on"),
          "axes(on): a small axes cross in the bottom-left corner.");
    m.def(
        "label",
        [](int x, int y, const std::string& text, float r, float g, float b, int size) {
            glout.label(x, y, text, r, g, b, size);
        },
        py::arg("x"), py::arg("y"), py::arg("text"), py::arg("red") = 1.0f, py::arg("green") = 1.0f,
        py::arg("blue") = 1.0f, py::arg("size") = 13,
        "label(x, y, text, red=1, green=1, blue=1, size=13): text over the picture, its top-left "
        "corner at window pixel x, y.");
    m.def("clear_overlays", []() { glout.clear_overlays(); }, "clear_overlays(): removes every label.");
    m.def(
        "save_png", &save_png,
        py::arg("path"), "save_png(path): writes the scene as an RGB PNG of the canvas's size.");
    // The GIL stays held through the pick, as pick_out() builds Python objects from its result
    // straight away.
    m.def("pick", [](int x, int y) { return pick_out(glout.pick(x, y)); }, py::arg("x"), py::arg("y"),
          "pick(x, y): what is drawn at window pixel x, y: None, or a dict with object, mode, "
          "element, vertices (its vertex numbers) and point (x, y, z).");
    m.def(
        "render",
        &render,
        py::arg("width"), py::arg("height"),
        "render(width, height): the scene drawn offscreen (no display server needed) as an H x W x "
        "3 uint8 array, top row first: the pixels save_png() writes. Sets the canvas up offscreen "
        "at that size when it is not already.");
    m.def("title", [](const std::string& text) { glout.title(text); }, py::arg("text"),
          "title(text): the window's title; \"\" restores the default.");
    m.def("refresh", []() { glout.refresh(); }, "refresh(): draws the scene (and shows it in a window).");
}
