#include "frame.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <SDL_opengl.h>
#include <png.h>

// AddressSanitizer's build: g++ says so with __SANITIZE_ADDRESS__, clang
// (the fuzz targets) with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef VT_ADDRESS_SANITIZER
#define VT_ADDRESS_SANITIZER 0
#endif

namespace vt {

namespace {

Frame g_last;
std::atomic<int> g_swaps{0};  // read by threads that wait for frames
std::function<void()> g_on_swap;

#if VT_ADDRESS_SANITIZER
// The system's GL libraries that SDL loads with a window's context and
// unloads when it shuts down.
std::vector<const char*> gl_libraries()
{
    std::vector<const char*> libs = {"libGL.so.1", "libGLX_mesa.so.0"};
#if defined(VORN_SOFTWARE_DRI)
    libs.push_back(VORN_SOFTWARE_DRI);
#endif
    return libs;
}
#endif

uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x >> 24));
    v.push_back(uint8_t(x >> 16));
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

void chunk(FILE* out, const char* type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> buf;
    put32(buf, uint32_t(data.size()));
    buf.insert(buf.end(), type, type + 4);
    buf.insert(buf.end(), data.begin(), data.end());
    const uint32_t crc = crc32(buf.data() + 4, buf.size() - 4);
    put32(buf, crc);
    std::fwrite(buf.data(), 1, buf.size(), out);
}

// The build's test output folder ($VORN_TEST_OUTPUT, else test-output),
// made if it is missing.
std::string output_folder()
{
    const char* dir = std::getenv("VORN_TEST_OUTPUT");
    const std::string d = dir && *dir ? dir : "test-output";
    mkdir(d.c_str(), 0755);
    return d;
}

}  // namespace

rgb Frame::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {-1, -1, -1};
    const uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

const Frame& last_frame() { return g_last; }
int swap_count() { return g_swaps; }
void on_swap(std::function<void()> fn) { g_on_swap = std::move(fn); }

bool near(rgb a, rgb b, int tol)
{
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

int count(const Frame& f, rgb c, int tol, int x0, int y0, int x1, int y1)
{
    if (x1 < 0) x1 = f.width;
    if (y1 < 0) y1 = f.height;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += near(f.at(x, y), c, tol);
    return n;
}

int count_lit(const Frame& f, int x0, int y0, int x1, int y1)
{
    if (x1 < 0) x1 = f.width;
    if (y1 < 0) y1 = f.height;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const rgb c = f.at(x, y);
            n += (c.r | c.g | c.b) != 0;
        }
    return n;
}

std::string str(rgb c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

bool is_black(rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

bool same(const Frame& a, const Frame& b)
{
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

int differing(const Frame& a, const Frame& b, int tol)
{
    if (a.width != b.width || a.height != b.height)
        return std::max(a.width * a.height, b.width * b.height);
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            n += !near(a.at(x, y), b.at(x, y), tol);
    return n;
}

int shades(const Frame& f, int min_pixels)
{
    std::map<int, int> histogram;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const rgb p = f.at(x, y);
            if (!is_black(p))
                ++histogram[p.r * 65536 + p.g * 256 + p.b];
        }
    int n = 0;
    for (const auto& h : histogram)
        n += h.second >= min_pixels;
    return n;
}

// Stored (uncompressed) deflate blocks: a valid PNG without zlib.
void save_png(const Frame& f, const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return;
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::fwrite(sig, 1, 8, out);

    std::vector<uint8_t> ihdr;
    put32(ihdr, uint32_t(f.width));
    put32(ihdr, uint32_t(f.height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk(out, "IHDR", ihdr);

    std::vector<uint8_t> raw;
    for (int y = 0; y < f.height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), f.pixels.begin() + size_t(y) * f.width * 3,
                   f.pixels.begin() + size_t(y + 1) * f.width * 3);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n >= raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
        if (last)
            break;
    }
    put32(z, (b << 16) | a);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    std::fclose(out);
}

Frame load_png(const std::string& path, std::string* error)
{
    Frame f;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error)
            *error = image.message;
        return f;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        if (error)
            *error = image.message;
        png_image_free(&image);
        return f;
    }
    f.width = int(image.width);
    f.height = int(image.height);
    f.pixels = std::move(pixels);
    return f;
}

void keep_gl_driver_loaded()
{
#if VT_ADDRESS_SANITIZER
    // The GL that SDL loads: the dispatch library, its GLX vendor library and
    // Mesa's software driver. Loaded here first, each with RTLD_NODELETE, so
    // SDL's unloading at exit leaves them mapped.
    static const bool pinned = [] {
        for (const char* lib : gl_libraries())
            dlopen(lib, RTLD_NOW | RTLD_NODELETE);  // NOLINT: the handle is never closed, on purpose
        return true;
    }();
    (void)pinned;
#endif
}

std::string keep(const Frame& f, const std::string& name)
{
    const std::string path = output_folder() + "/" + name + ".png";
    save_png(f, path);
    return path;
}

std::string scratch_dir(const std::string& name)
{
    std::string pattern = output_folder() + "/" + name + "-XXXXXX";
    return mkdtemp(&pattern[0]) ? pattern : std::string();
}

Frame read_back()
{
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    Frame f;
    f.width = vp[2];
    f.height = vp[3];
    std::vector<uint8_t> flipped(size_t(f.width) * f.height * 3);
    // sdl12-compat draws into a framebuffer object of its own, where
    // GL_BACK is no valid read buffer; its colour attachment is read as is.
    GLint fbo = 0;
    glGetIntegerv(0x8CA6 /* GL_FRAMEBUFFER_BINDING */, &fbo);
    if (fbo == 0) {
        GLint drawn_to = GL_BACK;  // a window's back buffer, or an offscreen canvas's own
        glGetIntegerv(GL_DRAW_BUFFER, &drawn_to);
        glReadBuffer(GLenum(drawn_to));
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(vp[0], vp[1], f.width, f.height, GL_RGB, GL_UNSIGNED_BYTE, flipped.data());
    f.pixels.resize(flipped.size());
    const size_t row = size_t(f.width) * 3;
    for (int y = 0; y < f.height; ++y)
        std::copy(flipped.begin() + size_t(f.height - 1 - y) * row,
                  flipped.begin() + size_t(f.height - y) * row, f.pixels.begin() + size_t(y) * row);
    return f;
}

}  // namespace vt

// Interposes the program's swap: the library calls this one, which keeps the
// back buffer and then calls SDL's own.
extern "C" void SDL_GL_SwapBuffers(void)
{
    vt::g_last = vt::read_back();
    if (vt::g_on_swap)
        vt::g_on_swap();
    ++vt::g_swaps;

    using swap_fn = void (*)(void);
    static swap_fn real = reinterpret_cast<swap_fn>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    if (real)
        real();
}

// Every program that links the test support pins the GL libraries before
// main(), before any window opens (see frame.h).
namespace {
const bool gl_kept = (vt::keep_gl_driver_loaded(), true);
}  // namespace
