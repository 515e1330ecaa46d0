// edl.cpp: eye-dome lighting: a full frame's pixels darkened where their
// neighbours stand in front of them, from the frame's own depth buffer, so
// that a cloud without colours or normals shows its relief and edges.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <exception>
#include <thread>
#include <vector>

#include <SDL_opengl.h>

#include "edl.h"

namespace vorn {

namespace detail {

namespace {

// The strongest strength eye_dome() takes.
const float strongest = 10.0f;

// What a frame keeps between frames: its depth and colours as read back;
// the nearness image (below), with a border of one pixel at the far plane
// so that no neighbour is ever off the image; and a row of shades for each
// band.
struct edl_scratch {
    std::vector<float> depth;
    std::vector<unsigned char> pixels;
    std::vector<float> nearness;
    std::vector<float> rows;
};
edl_scratch scratch;
bool said_no_memory = false;  // the line about no memory is printed once a run of failures

const int most_bands = 8;

// How many row bands a frame of `rows` rows is cut into: one for each
// processor, at most 8; small frames are not worth a thread.
int band_count(int rows)
{
    const unsigned processors = std::thread::hardware_concurrency();
    const int bands = int(std::min(unsigned(most_bands), std::max(1u, processors)));
    return std::max(1, std::min(bands, rows / 16));
}

// Runs work(band, first, end) over `bands` row bands of [0, rows): the
// first on this thread, the others on threads of their own; a band whose
// thread cannot start runs here too.
template <class Work>
void in_bands(int rows, int bands, const Work& work)
{
    std::thread threads[most_bands];
    int started = 0;
    for (int b = 1; b < bands; ++b) {
        const int first = int(long(rows) * b / bands);
        const int end = int(long(rows) * (b + 1) / bands);
        try {
            threads[started] = std::thread([&work, b, first, end] { work(b, first, end); });
            ++started;
        } catch (const std::exception&) {  // no thread (std::system_error) or no memory for one
            work(b, first, end);
        }
    }
    work(0, 0, int(long(rows) / bands));
    for (int t = 0; t < started; ++t)
        threads[t].join();
}

// Four floats at a time, in GCC's and Clang's vector types (SSE on x86,
// NEON on ARM, plain code elsewhere): the shading's arithmetic is the
// frame's longest loop, and the compiler does not vectorise it by itself.
typedef float lanes __attribute__((vector_size(16)));
typedef std::int32_t masks __attribute__((vector_size(16)));  // a comparison's: all ones where true
const int lane_count = 4;

inline lanes load(const float* p)
{
    lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline masks bits_of(lanes v)
{
    masks m;
    std::memcpy(&m, &v, sizeof m);
    return m;
}
inline lanes lanes_of(masks m)
{
    lanes v;
    std::memcpy(&v, &m, sizeof v);
    return v;
}
inline lanes all(float f) { return lanes{f, f, f, f}; }

// log2(p) for normal p >= 1, to about 1e-7: p = m 2^e with m in
// [0.71, 1.42), and log2(m) = 2 atanh(z) / ln 2 for z = (m - 1) / (m + 1),
// |z| < 0.18, whose series is cut after z^7. Exactly 0 for p = 1.
inline lanes log2_from_one(lanes p)
{
    const masks u = bits_of(p);
    lanes e = __builtin_convertvector((u >> 23) - 127, lanes);
    lanes m = lanes_of((u & 0x7fffff) | 0x3f800000);  // [1, 2)
    const masks high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    e = high ? e + 1.0f : e;
    const lanes z = (m - 1.0f) / (m + 1.0f);
    const lanes z2 = z * z;
    const lanes series = z * (1.0f + z2 * (1.0f / 3 + z2 * (1.0f / 5 + z2 * (1.0f / 7))));
    return e + 2.88539008f * series;  // 2 / ln 2
}

// 2^x for x <= 0, to about 3e-6 relative (a hundredth of a colour step);
// 0 below -126. 2^x = 2^i 2^f for the nearest whole i (adding and taking
// away 1.5 * 2^23 rounds it), |f| <= 1/2, 2^f from the series of
// exp(f ln 2) to f^5. Exactly 1 for x = 0.
inline lanes exp2_to_one(lanes x)
{
    const masks in_range = x > -126.0f;
    x = in_range ? x : all(-126.0f);
    const lanes i = (x + 12582912.0f) - 12582912.0f;
    const lanes g = (x - i) * 0.693147181f;  // ln 2
    const lanes poly = 1.0f + g * (1.0f + g * (1.0f / 2 + g * (1.0f / 6 + g * (1.0f / 24 + g * (1.0f / 120)))));
    const lanes power_of_two = lanes_of((__builtin_convertvector(i, masks) + 127) << 23);
    return in_range ? poly * power_of_two : all(0.0f);
}

}  // namespace

float eye_dome_strength(float strength)
{
    if (!(strength > 0))  // NaN too
        return 0;
    return std::min(strength, strongest);
}

bool eye_dome_shade(const float* depth, int w, int h, float strength, double near, double far,
                    unsigned char* rgb)
{
    return eye_dome_shade(depth, w, h, strength, near, far, rgb, 3);
}

namespace {

// The nearness of one row of w depths into t[0 .. w+2), its border pixels
// at the far plane (`farthest`).
void nearness_row(const float* d, int w, double far, double span, float farthest, float* t)
{
    t[0] = farthest;
    t[w + 1] = farthest;
    for (int x = 0; x < w; ++x)
        t[x + 1] = float(far - span * double(std::min(d[x], 1.0f)));
}

// The shade of each pixel of a row, the background's too, four at a time
// (past the row's end into the slack), from its row of the nearness image
// `t` (rows `s` floats apart): 2^(power log2(product)). A neighbour as near
// as the pixel may give a factor a bit over 1 (t times the inverse of t),
// and its shade is then under 1 by far less than rounding to a byte takes
// away. Each factor is kept below 2^15 (32768 times nearer) so that the
// product of 8 stays within a float; exp(-15) is black already at
// strength 1.
void shade_row(const float* t, std::ptrdiff_t s, int w, float power, float* shade)
{
    const lanes one = all(1.0f);
    const lanes cap = all(32768.0f);
    for (int x = 0; x < w; x += lane_count) {
        const lanes inverse = 1.0f / load(t + x);
        lanes p = one;
        for (const std::ptrdiff_t n : {-s - 1, -s, -s + 1, std::ptrdiff_t(-1), std::ptrdiff_t(1), s - 1, s, s + 1}) {
            lanes ratio = load(t + x + n) * inverse;
            ratio = ratio > one ? ratio : one;
            p *= ratio < cap ? ratio : cap;
        }
        const lanes out = exp2_to_one(power * log2_from_one(p));
        std::memcpy(shade + x, &out, sizeof out);
    }
}

// Multiplies the colours of a row's pixels by their shades, rounded to
// the nearest byte; the background and the pixels of shade 1 stay.
void apply_row(const float* d, const float* shade, int w, int pixel_bytes, unsigned char* c)
{
    for (int x = 0; x < w; ++x) {
        if (!(d[x] < 1.0f) || !(shade[x] < 1.0f))
            continue;
        unsigned char* q = c + std::size_t(pixel_bytes) * std::size_t(x);
        for (int k = 0; k < 3; ++k)
            // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, so adding a half rounds
            q[k] = static_cast<unsigned char>(float(q[k]) * shade[x] + 0.5f);
    }
}

}  // namespace

bool eye_dome_shade(const float* depth, int w, int h, float strength, double near, double far,
                    unsigned char* pixels, int pixel_bytes)
{
    strength = eye_dome_strength(strength);
    if (strength <= 0 || w <= 0 || h <= 0)
        return true;
    const std::size_t stride = std::size_t(w) + 2;  // a row of the nearness image, its border included
    const int bands = band_count(h);
    const std::size_t row_room = std::size_t(w) + lane_count;  // a band's row of shades, with slack
    try {
        scratch.nearness.resize(stride * (std::size_t(h) + 2) + lane_count);
        scratch.rows.resize(std::size_t(bands) * row_room);
    } catch (const std::bad_alloc&) {
        release_eye_dome_scratch();
        return false;
    }
    // No logarithm per neighbour: the eye distance is far * near / t for
    // t = far - (far - near) * depth, the nearness, so that the sum of
    // log2(d / d_n) over the nearer neighbours is log2 of the product of
    // t_n / t, one logarithm a pixel. t is worked out in double: near the
    // far plane the depth differs from 1 by little, and the subtraction
    // would lose most of a float's bits. Equal depths give equal t, factors
    // of exactly 1, a product of 1 and a shade of exactly 1: a surface
    // facing the viewer keeps its colours. The background's t is near's,
    // the least, and the image has a border of it.
    float* const nearness = scratch.nearness.data();
    const auto farthest = float(near);
    const double span = far - near;
    std::fill(nearness, nearness + stride, farthest);
    std::fill(nearness + stride * (std::size_t(h) + 1), nearness + scratch.nearness.size(), farthest);
    in_bands(h, bands, [&](int, int first, int end) {
        for (int y = first; y < end; ++y)
            nearness_row(depth + std::size_t(y) * std::size_t(w), w, far, span, farthest,
                         nearness + stride * (std::size_t(y) + 1));
    });
    const float power = -strength * eye_dome_k / 0.693147181f;  // exp(-a r) = 2^(-a r / ln 2)
    in_bands(h, bands, [&](int band, int first, int end) {
        float* const shade = scratch.rows.data() + std::size_t(band) * row_room;
        for (int y = first; y < end; ++y) {
            shade_row(nearness + stride * (std::size_t(y) + 1) + 1, std::ptrdiff_t(stride), w, power, shade);
            apply_row(depth + std::size_t(y) * std::size_t(w), shade, w, pixel_bytes,
                      pixels + std::size_t(y) * std::size_t(w) * std::size_t(pixel_bytes));
        }
    });
    return true;
}

void release_eye_dome_scratch()
{
    std::vector<float>().swap(scratch.depth);
    std::vector<unsigned char>().swap(scratch.pixels);
    std::vector<float>().swap(scratch.nearness);
    std::vector<float>().swap(scratch.rows);
}

void eye_dome_frame(float strength)
{
    strength = eye_dome_strength(strength);
    if (strength <= 0)
        return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int w = viewport[2];
    const int h = viewport[3];
    if (w <= 0 || h <= 0)
        return;
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    bool stored = true;
    try {
        scratch.depth.resize(pixels);
        scratch.pixels.resize(4 * pixels);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    // Everything changed below is put back by the pops at the end: the
    // enables, the read buffer, the raster position, both matrices and the
    // pixel-store modes.
    glPushAttrib(GL_ENABLE_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Read where the frame was drawn: a window's back buffer, a pbuffer, or
    // the framebuffer object of the SDL 1.2 interface on SDL 2.
    GLint drawn_to = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawn_to);
    glReadBuffer(GLenum(drawn_to));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (stored) {
        glReadPixels(viewport[0], viewport[1], w, h, GL_DEPTH_COMPONENT, GL_FLOAT, scratch.depth.data());
        glReadPixels(viewport[0], viewport[1], w, h, GL_BGRA, GL_UNSIGNED_BYTE, scratch.pixels.data());
        stored = eye_dome_shade(scratch.depth.data(), w, h, strength, near_plane, far_plane, scratch.pixels.data(), 4);
    }
    if (stored) {
        said_no_memory = false;
        // The colours go back through an identity projection: the raster
        // position (-1, -1) is the viewport's lower left corner exactly.
        // Without the depth test, drawing them leaves the depth buffer alone;
        // nothing else may touch them on the way.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        for (const GLenum cap : {GL_DEPTH_TEST, GL_DITHER, GL_BLEND, GL_ALPHA_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                                 GL_TEXTURE_2D, GL_FOG, GL_COLOR_LOGIC_OP})
            glDisable(cap);
        glRasterPos2f(-1, -1);
        glDrawPixels(w, h, GL_BGRA, GL_UNSIGNED_BYTE, scratch.pixels.data());
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
    } else {
        release_eye_dome_scratch();
        if (!said_no_memory)
            std::fprintf(stderr, "Couldn't shade a %d x %d frame with eye-dome lighting: out of memory\n", w, h);
        said_no_memory = true;
    }
    glPopClientAttrib();
    glPopAttrib();
}

}  // namespace detail

void GLcanvas::eye_dome(float strength)
{
    const float kept = detail::eye_dome_strength(strength);
    if (kept != EyeDome)
        ++Scenes;  // show() draws the frame anew
    EyeDome = kept;
}

}  // namespace vorn
