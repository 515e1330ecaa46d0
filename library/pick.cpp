// pick.cpp: pick(), what the full frame shows at one pixel. The stored
// positions are looked at on the CPU (pick_math.h) for the few elements
// that may reach the pixel; GL then draws just those, into that pixel
// alone (a scissor), each in a colour that numbers it, in the frame's own
// order and state, and the colour left there names the one that shows.
// So the answer is GL's own, depth ties and all, at any size.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <SDL.h>
#include <SDL_opengl.h>

#include "canvas_detail.h"
#include "pick_math.h"
#include "platform.h"

namespace vorn {

namespace {

// Elements GL draws between two read-backs: bounds the scratch arrays
// (6 corners a triangle) however many elements crowd the pixel.
const std::size_t chunk_elements = std::size_t(1) << 16;

// One pick's drawing: the pixel, the colours that number elements, the
// chunk of elements waiting to be drawn, and the answer so far.
struct id_pass {
    detail::pick_frame frame;
    GLint px = 0, py = 0;        // the pixel in GL window coordinates
    int bits = 8;                // per colour channel
    std::size_t fill_id = 0;     // all ones: a wireframe's face, which shows the background
    std::size_t chunk = 0;       // elements a chunk holds: no more than the colours number
    std::vector<float> vertices;
    std::vector<float> colors;
    std::vector<std::size_t> elements;  // the stored number of each element in the chunk
    GLenum primitive = GL_POINTS;
    int corners = 1;                    // per element, as GL draws it
    bool filling = false;               // a wireframe's faces, numbered fill_id
    // The answer so far: the layer (0: the scene, i: object i - 1) and its
    // stored element, or nothing.
    bool hit = false;
    std::size_t layer = 0;
    std::size_t element = 0;
    std::size_t current_layer = 0;
};

void id_color(const id_pass& p, std::size_t id, float rgb[3])
{
    const std::size_t top = (std::size_t(1) << p.bits) - 1;
    for (int c = 0; c < 3; ++c)
        rgb[c] = float(id >> (p.bits * (2 - c)) & top) / float(top);
}

std::size_t read_id(const id_pass& p)
{
    unsigned char rgb[4] = {0, 0, 0, 0};
    glReadPixels(p.px, p.py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    const std::size_t top = (std::size_t(1) << p.bits) - 1;
    std::size_t id = 0;
    for (int c = 0; c < 3; ++c)
        id = id << p.bits | (std::size_t(rgb[c]) * top + 127) / 255;
    return id;
}

// Draws the chunk into the pixel and notes what shows there now.
void flush(id_pass& p)
{
    if (p.elements.empty())
        return;
    glClear(GL_COLOR_BUFFER_BIT);
    glVertexPointer(3, GL_FLOAT, 0, p.vertices.data());
    glColorPointer(3, GL_FLOAT, 0, p.colors.data());
    glDrawArrays(p.primitive, 0, GLsizei(p.vertices.size() / 3));
    const std::size_t id = read_id(p);
    if (id == p.fill_id) {
        p.hit = false;  // a face in front of all before it: the background shows
    } else if (id != 0 && id <= p.elements.size()) {
        p.hit = true;
        p.layer = p.current_layer;
        p.element = p.elements[id - 1];
    }
    p.vertices.clear();
    p.colors.clear();
    p.elements.clear();
}

// Adds stored element `e`, whose corners as GL draws them are at `corner`
// (p.corners of them, three floats each), to the chunk.
void add(id_pass& p, std::size_t e, const float* corner)
{
    float rgb[3];
    id_color(p, p.filling ? p.fill_id : p.elements.size() + 1, rgb);
    p.elements.push_back(e);
    p.vertices.insert(p.vertices.end(), corner, corner + std::ptrdiff_t(3) * p.corners);
    for (int c = 0; c < p.corners; ++c)
        p.colors.insert(p.colors.end(), rgb, rgb + 3);
    if (p.elements.size() == p.chunk)
        flush(p);
}

// Runs scan(first, last, found) over [0, n) on every core, and hands
// take() what is found, in order. Each part but the first collects at most
// a chunk's worth while the parts run; one that has more is scanned on
// from there once the parts before it are taken, so that memory stays
// bounded however many elements crowd the pixel.
template <class Scan, class Take>
void scan_all(std::size_t n, const Scan& scan, const Take& take)
{
    const std::size_t least_part = std::size_t(1) << 18;
    const std::size_t cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
    const std::size_t parts = std::min(cores, std::max<std::size_t>(1, n / least_part));
    struct part {
        std::size_t first = 0, last = 0;
        std::size_t resume = 0;  // where the scan stopped full; `last` when it did not
        std::vector<std::size_t> found;
    };
    std::vector<part> part_of(parts);
    for (std::size_t k = 0; k < parts; ++k) {
        part_of[k].first = n * k / parts;
        part_of[k].last = n * (k + 1) / parts;
        part_of[k].resume = part_of[k].first;  // not scanned yet
    }
    const auto collect = [&scan](part& q) {
        scan(q.first, q.last, [&q](std::size_t i) {
            if (q.found.size() == chunk_elements) {
                q.resume = i;
                return false;
            }
            q.found.push_back(i);
            return true;
        });
        if (q.resume == q.first && q.found.size() < chunk_elements)
            q.resume = q.last;
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t k = 1; k < parts; ++k) {
            part_of[k].found.reserve(64);
            helpers.emplace_back(collect, std::ref(part_of[k]));
        }
    } catch (const std::system_error&) {
        // No thread to be had: the parts left are scanned here, in turn.
    }
    const auto take_all = [&take](std::size_t i) {
        take(i);
        return true;
    };
    scan(part_of[0].first, part_of[0].last, take_all);
    for (std::thread& t : helpers)
        t.join();
    for (std::size_t k = 1; k < parts; ++k) {
        part& q = part_of[k];
        std::for_each(q.found.begin(), q.found.end(), take);
        if (k > helpers.size())
            scan(q.first, q.last, take_all);  // never started
        else if (q.resume < q.last)
            scan(q.resume, q.last, take_all);
    }
}

// Every element of the layer's arrays that may reach the pixel, drawn
// with its number, in the frame's order.
void draw_near(id_pass& p, DrawMode mode, const std::vector<float>& vertices, const std::vector<unsigned>& indices,
               float point_size)
{
    const float* v = vertices.data();
    const detail::pick_frame& f = p.frame;
    switch (mode) {
    case DRAW_TRIANGLES:
    case DRAW_WIREFRAME: {
        // Both windings, as the frame draws them; culling keeps one.
        p.primitive = GL_TRIANGLES;
        p.corners = 6;
        const float reach = mode == DRAW_WIREFRAME ? 1.5f : 1.0f;
        scan_all(
            vertices.size() / 18,
            [&f, v, reach](std::size_t first, std::size_t last, const std::function<bool(std::size_t)>& found) {
                detail::scan_triangles(f, v, first, last, reach, found);
            },
            [&p, v](std::size_t t) { add(p, t, v + 18 * t); });
        break;
    }
    case DRAW_LINES: {
        p.primitive = GL_LINES;
        p.corners = 2;
        const std::size_t n = indices.size() / 2;
        float ends[6];
        for (std::size_t s = 0; s < n; ++s) {
            const float* a = v + 3 * std::size_t(indices[2 * s]);
            const float* b = v + 3 * std::size_t(indices[2 * s + 1]);
            if ((detail::off_pixel(f, a, 1.5f) & detail::off_pixel(f, b, 1.5f)) == 0 &&
                detail::segment_near(f, a, b, 1.5f)) {
                std::copy(a, a + 3, ends);
                std::copy(b, b + 3, ends + 3);
                add(p, s, ends);
            }
        }
        break;
    }
    default:
        p.primitive = GL_POINTS;
        p.corners = 1;
        const float reach = point_size / 2 + 1.0f;
        scan_all(
            std::min(indices.size(), vertices.size() / 3),
            [&f, v, reach](std::size_t first, std::size_t last, const std::function<bool(std::size_t)>& found) {
                detail::scan_points(f, v, first, last, reach, found);
            },
            [&p, v](std::size_t i) { add(p, i, v + 3 * i); });
        break;
    }
    flush(p);
}

// The frame's GL state for as long as a pick draws, but every colour
// exact (no lighting, no dithering, one colour across each element) and
// only the pixel touched; all of it put back after.
class pick_state {
public:
    pick_state(GLint x, GLint y) : dither_(glIsEnabled(GL_DITHER) == GL_TRUE)
    {
        glGetIntegerv(GL_SHADE_MODEL, &shade_);
        glGetIntegerv(GL_READ_BUFFER, &read_from_);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment_);
        glDisable(GL_DITHER);
        glShadeModel(GL_FLAT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, 1, 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Read where the canvas draws (a window's back buffer, a pbuffer,
        // or the framebuffer object SDL 2's SDL 1.2 interface draws into).
        GLint drawn_to = GL_BACK;
        glGetIntegerv(GL_DRAW_BUFFER, &drawn_to);
        glReadBuffer(GLenum(drawn_to));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
    }
    ~pick_state()
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDepthFunc(GL_LESS);
        glPixelStorei(GL_PACK_ALIGNMENT, alignment_);
        glReadBuffer(GLenum(read_from_));
        glDisable(GL_SCISSOR_TEST);
        glShadeModel(GLenum(shade_));
        if (dither_)
            glEnable(GL_DITHER);
    }
    pick_state(const pick_state&) = delete;
    pick_state& operator=(const pick_state&) = delete;

private:
    GLint shade_ = GL_SMOOTH;
    bool dither_;
    GLint read_from_ = GL_BACK;
    GLint alignment_ = 4;
};

}  // namespace

picked GLcanvas::pick(int x, int y)
{
    picked answer;
    if (Width <= 0) {
        std::fputs("Couldn't pick: open() must come first\n", stderr);
        return answer;
    }
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return answer;

    id_pass p;
    p.frame = detail::make_pick_frame(View, InvProjMat, Width, Height, x, y);
    p.px = x;
    p.py = Height - 1 - y;
    GLint red = 8;
    GLint green = 8;
    GLint blue = 8;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    p.bits = std::max(1, std::min({red, green, blue, GLint(8)}));
    p.fill_id = (std::size_t(1) << (3 * p.bits)) - 1;
    // 0 is the background, fill_id a face: the ids between number a chunk.
    p.chunk = std::min(chunk_elements, p.fill_id - 1);

    const auto draw_layer_ids = [&](const layer& l, std::size_t number) {
        if (size_of(l) == 0)
            return;
        p.current_layer = number;
        mode_state(l.mode);
        detail::set_lighting(false);
        if (l.mode == DRAW_WIREFRAME) {
            // The faces first, pushed back, then the edges, as the frame does.
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(1, 1);
            p.filling = true;
            draw_near(p, l.mode, l.vertices, l.indices, 0);
            p.filling = false;
            glDisable(GL_POLYGON_OFFSET_FILL);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glDepthFunc(GL_LEQUAL);
            draw_near(p, l.mode, l.vertices, l.indices, 0);
            glDepthFunc(GL_LESS);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        } else {
            const float size = l.point_size > 0 ? l.point_size : PointSize;
            if (l.mode != DRAW_TRIANGLES && l.mode != DRAW_LINES)
                glPointSize(size);
            draw_near(p, l.mode, l.vertices, l.indices, size);
        }
    };
    try {
        const pick_state state(p.px, p.py);
        load_view();
        draw_layer_ids(Scene, 0);
        for (std::size_t i = 0; i < Objects.size(); ++i)
            if (Objects[i].visible)
                draw_layer_ids(Objects[i], i + 1);
    } catch (const std::bad_alloc&) {
        std::fputs("Couldn't pick: out of memory\n", stderr);
        p.hit = false;
    }
    mode_state(Scene.mode);

    if (!p.hit)
        return answer;
    const layer& l = p.layer == 0 ? Scene : Objects[p.layer - 1];
    answer.hit = true;
    try {
        answer.object = l.name;
    } catch (const std::bad_alloc&) {
        std::fputs("Couldn't pick: out of memory\n", stderr);
        return {};
    }
    answer.mode = l.mode;
    const std::size_t e = p.element;
    switch (l.mode) {
    case DRAW_TRIANGLES:
    case DRAW_WIREFRAME: {
        const float* c = l.vertices.data() + 18 * e;
        answer.element = detail::caller_number(l.numbers, e);
        detail::triangle_vertices(l.numbers, e, answer.vertex);
        answer.vertices = 3;
        detail::ray_on_triangle(p.frame, c, c + 3, c + 6, answer.point);
        break;
    }
    case DRAW_LINES: {
        answer.vertex[0] = l.indices[2 * e];
        answer.vertex[1] = l.indices[2 * e + 1];
        answer.vertices = 2;
        answer.element = detail::caller_number(l.numbers, e);
        detail::ray_on_segment(p.frame, l.vertices.data() + 3 * std::size_t(answer.vertex[0]),
                               l.vertices.data() + 3 * std::size_t(answer.vertex[1]), answer.point);
        break;
    }
    default:
        answer.element = e;
        answer.vertex[0] = unsigned(e);
        answer.vertices = 1;
        std::copy(l.vertices.data() + 3 * e, l.vertices.data() + 3 * e + 3, answer.point);
        break;
    }
    return answer;
}

}  // namespace vorn
