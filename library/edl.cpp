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
// and the nearness image (below), with a border of one pixel at the far
// plane so that no neighbour is ever off the image.
struct edl_scratch {
    std::vector<float> depth;
    std::vector<unsigned char> pixels;
    std::vector<float> nearness;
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

// Several floats at a time, in GCC's and Clang's vector types: the
// shading's arithmetic is the frame's longest loop, and the compiler does
// not vectorise it by itself. Four (SSE on x86, NEON on ARM, plain code
// elsewhere), or eight on x86 processors with AVX2, chosen when the frame
// is shaded: both give the same bits, lane by lane.
#pragma GCC diagnostic ignored "-Wpsabi"  // no vector crosses a call: see below
typedef float narrow_lanes __attribute__((vector_size(16)));
typedef float wide_lanes __attribute__((vector_size(32)));
const int most_lanes = 8;  // the slack every row keeps for the widest

// A comparison's result for lanes L: all ones where true.
template <class L>
using masks = decltype(L() < L());

// The helpers below are always inlined: then each shading loop is built
// for its own instruction set, and no vector crosses a call.
#define VORN_LANE_HELPER template <class L> inline __attribute__((always_inline))

VORN_LANE_HELPER L load(const float* p)
{
    L v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
VORN_LANE_HELPER masks<L> bits_of(L v)
{
    masks<L> m;
    std::memcpy(&m, &v, sizeof m);
    return m;
}
VORN_LANE_HELPER L lanes_of(masks<L> m)
{
    L v;
    std::memcpy(&v, &m, sizeof v);
    return v;
}
VORN_LANE_HELPER L all(float f) { return L() + f; }

// log2(p) for normal p >= 1, to about 1e-7: p = m 2^e with m in
// [0.71, 1.42), and log2(m) = 2 atanh(z) / ln 2 for z = (m - 1) / (m + 1),
// |z| < 0.18, whose series is cut after z^7. Exactly 0 for p = 1.
VORN_LANE_HELPER L log2_from_one(L p)
{
    const masks<L> u = bits_of(p);
    L e = __builtin_convertvector((u >> 23) - 127, L);
    L m = lanes_of<L>((u & 0x7fffff) | 0x3f800000);  // [1, 2)
    const masks<L> high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    e = high ? e + 1.0f : e;
    const L z = (m - 1.0f) / (m + 1.0f);
    const L z2 = z * z;
    const L series = z * (1.0f + z2 * (1.0f / 3 + z2 * (1.0f / 5 + z2 * (1.0f / 7))));
    return e + 2.88539008f * series;  // 2 / ln 2
}

// 2^x for x <= 0, to about 3e-6 relative (a hundredth of a colour step);
// 0 below -126. 2^x = 2^i 2^f for the nearest whole i (adding and taking
// away 1.5 * 2^23 rounds it), |f| <= 1/2, 2^f from the series of
// exp(f ln 2) to f^5. Exactly 1 for x = 0.
VORN_LANE_HELPER L exp2_to_one(L x)
{
    const masks<L> in_range = x > -126.0f;
    x = in_range ? x : all<L>(-126.0f);
    const L i = (x + 12582912.0f) - 12582912.0f;
    const L g = (x - i) * 0.693147181f;  // ln 2
    const L poly = 1.0f + g * (1.0f + g * (1.0f / 2 + g * (1.0f / 6 + g * (1.0f / 24 + g * (1.0f / 120)))));
    const L power_of_two = lanes_of<L>((__builtin_convertvector(i, masks<L>) + 127) << 23);
    return in_range ? poly * power_of_two : all<L>(0.0f);
}

// A neighbour's factor: how many times nearer it is than the pixel (its
// nearness times the pixel's inverse), at least 1. Each factor is kept
// below 2^15 (32768 times nearer) so that the product of 8 stays within a
// float; exp(-15) is black already at strength 1.
VORN_LANE_HELPER L factor(const float* neighbour, L inverse)
{
    const L ratio = load<L>(neighbour) * inverse;
    const L at_least_one = ratio > 1.0f ? ratio : all<L>(1.0f);
    return at_least_one < 32768.0f ? at_least_one : all<L>(32768.0f);
}

// The nearness of one row of w depths into t[0 .. w+2), its border pixels
// at the far plane (`farthest`, as a depth of 1 gives): far - span depth,
// worked out in doubles D, as many as the floats L.
template <class L, class D>
inline __attribute__((always_inline)) void nearness_lanes(const float* d, int w, double far, double span,
                                                          float farthest, float* t)
{
    const int count = int(sizeof(L) / sizeof(float));
    t[0] = farthest;
    t[w + 1] = farthest;
    int x = 0;
    for (; x + count <= w; x += count) {
        const L depth = load<L>(d + x);
        const D wide = __builtin_convertvector(depth < 1.0f ? depth : all<L>(1.0f), D);
        const L out = __builtin_convertvector(far - span * wide, L);
        std::memcpy(t + x + 1, &out, sizeof out);
    }
    for (; x < w; ++x)
        t[x + 1] = float(far - span * double(std::min(d[x], 1.0f)));
}

// Shades one row of pixels (`pixel_bytes` apart, the first three their
// colour), a vector of lanes at a time, from its row of the nearness image
// `t` (rows `s` floats apart, read past the row's end into the slack): each
// colour times 2^(power log2(product)), rounded to the nearest byte. A
// neighbour as near as the pixel may give a factor a bit over 1 (t times
// the inverse of t), and its shade is then under 1 by far less than
// rounding to a byte takes away. The background (nearness `farthest`) is
// never shaded, and a shade of exactly 1 leaves a colour as it is.
template <class L>
inline __attribute__((always_inline)) void shade_lanes(const float* t, std::ptrdiff_t s, int w, float power,
                                                       float farthest, int pixel_bytes, unsigned char* pixels)
{
    const int count = int(sizeof(L) / sizeof(float));
    const L one = all<L>(1.0f);
    for (int x = 0; x < w; x += count) {
        const float* c = t + x;
        const L centre = load<L>(c);
        const masks<L> seen = centre != farthest;
        bool any = false;
        for (int k = 0; k < count; ++k)
            any = any || seen[k] != 0;
        if (!any)
            continue;
        const L inverse = 1.0f / centre;
        const L p = factor(c - s - 1, inverse) * factor(c - s, inverse) * factor(c - s + 1, inverse) *
                    factor(c - 1, inverse) * factor(c + 1, inverse) * factor(c + s - 1, inverse) *
                    factor(c + s, inverse) * factor(c + s + 1, inverse);
        const L shade = seen ? exp2_to_one(power * log2_from_one(p)) : one;
        const int lanes_here = std::min(count, w - x);
        unsigned char* q = pixels + std::size_t(pixel_bytes) * std::size_t(x);
        if (pixel_bytes == 4 && lanes_here == count) {  // a frame's 32-bit pixels, all lanes at once
            masks<L> u;
            std::memcpy(&u, q, sizeof u);
            masks<L> out = u & std::int32_t(-16777216);  // the fourth byte stays
            for (int b = 0; b < 3; ++b) {
                const L colour = __builtin_convertvector((u >> (8 * b)) & 255, L);
                out |= __builtin_convertvector(colour * shade + 0.5f, masks<L>) << (8 * b);
            }
            std::memcpy(q, &out, sizeof out);
            continue;
        }
        for (int k = 0; k < lanes_here; ++k, q += pixel_bytes)
            for (int b = 0; b < 3; ++b)
                // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, so adding a half rounds
                q[b] = static_cast<unsigned char>(float(q[b]) * shade[k] + 0.5f);
    }
}
#undef VORN_LANE_HELPER

typedef double narrow_doubles __attribute__((vector_size(32)));  // as many as narrow_lanes
typedef double wide_doubles __attribute__((vector_size(64)));    // as many as wide_lanes

void nearness_row_narrow(const float* d, int w, double far, double span, float farthest, float* t)
{
    nearness_lanes<narrow_lanes, narrow_doubles>(d, w, far, span, farthest, t);
}
void shade_row_narrow(const float* t, std::ptrdiff_t s, int w, float power, float farthest, int pixel_bytes,
                      unsigned char* pixels)
{
    shade_lanes<narrow_lanes>(t, s, w, power, farthest, pixel_bytes, pixels);
}

// A frame's two row passes, in the widest lanes this processor has.
struct row_passes {
    void (*nearness)(const float* d, int w, double far, double span, float farthest, float* t);
    void (*shade)(const float* t, std::ptrdiff_t s, int w, float power, float farthest, int pixel_bytes,
                  unsigned char* pixels);
};

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void nearness_row_wide(const float* d, int w, double far, double span,
                                                       float farthest, float* t)
{
    nearness_lanes<wide_lanes, wide_doubles>(d, w, far, span, farthest, t);
}
__attribute__((target("avx2"))) void shade_row_wide(const float* t, std::ptrdiff_t s, int w, float power,
                                                    float farthest, int pixel_bytes, unsigned char* pixels)
{
    shade_lanes<wide_lanes>(t, s, w, power, farthest, pixel_bytes, pixels);
}
row_passes passes_here()
{
    if (__builtin_cpu_supports("avx2"))
        return {nearness_row_wide, shade_row_wide};
    return {nearness_row_narrow, shade_row_narrow};
}
#else
row_passes passes_here() { return {nearness_row_narrow, shade_row_narrow}; }
#endif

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

bool eye_dome_shade(const float* depth, int w, int h, float strength, double near, double far,
                    unsigned char* pixels, int pixel_bytes)
{
    strength = eye_dome_strength(strength);
    if (strength <= 0 || w <= 0 || h <= 0)
        return true;
    const std::size_t stride = std::size_t(w) + 2;  // a row of the nearness image, its border included
    const int bands = band_count(h);
    try {
        scratch.nearness.resize(stride * (std::size_t(h) + 2) + most_lanes);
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
    const double span = far - near;
    const auto farthest = float(far - span);  // as a depth of 1 gives it, bit for bit
    std::fill(nearness, nearness + stride, farthest);
    std::fill(nearness + stride * (std::size_t(h) + 1), nearness + scratch.nearness.size(), farthest);
    const row_passes passes = passes_here();
    in_bands(h, bands, [&](int, int first, int end) {
        for (int y = first; y < end; ++y)
            passes.nearness(depth + std::size_t(y) * std::size_t(w), w, far, span, farthest,
                         nearness + stride * (std::size_t(y) + 1));
    });
    const float power = -strength * eye_dome_k / 0.693147181f;  // exp(-a r) = 2^(-a r / ln 2)
    in_bands(h, bands, [&](int, int first, int end) {
        for (int y = first; y < end; ++y)
            passes.shade(nearness + stride * (std::size_t(y) + 1) + 1, std::ptrdiff_t(stride), w, power, farthest,
                      pixel_bytes, pixels + std::size_t(y) * std::size_t(w) * std::size_t(pixel_bytes));
    });
    return true;
}

void release_eye_dome_scratch()
{
    std::vector<float>().swap(scratch.depth);
    std::vector<unsigned char>().swap(scratch.pixels);
    std::vector<float>().swap(scratch.nearness);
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
