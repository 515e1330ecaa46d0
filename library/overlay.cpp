// overlay.cpp: text and pictures over the scene, and the axes cross, drawn
// last in every frame with GL's pixel operations (glDrawPixels) in a pixel
// projection of their own. Text comes from FreeType: DejaVu Sans, each
// glyph rendered once with 256 levels of coverage and kept, a label put
// together from its glyphs for the part of it inside the window and
// blended over the frame.
#include "OpenGL_lib.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <utility>

#include <SDL_opengl.h>
#include <ft2build.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include "overlay.h"

namespace vorn {

namespace {

const char* const default_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const int largest_size = 256;        // label sizes above are drawn at this size
const int axes_letter_size = 11;
const float arm_length = 40;         // the axes cross's arms, in pixels
const float cross_inset = 35;        // its centre, in from the left and bottom edges
// The glyphs kept: past this many bytes of coverage they all go and are
// rendered again as they are needed.
const std::size_t glyph_bytes = std::size_t(8) << 20;

// One glyph as FreeType rendered it: its coverage rows, top row first, and
// where they go relative to the pen on the baseline.
struct glyph {
    int left = 0;     // pixels right of the pen
    int top = 0;      // rows above the baseline
    int width = 0;
    int rows = 0;
    int advance = 0;  // pixels the pen moves
    std::vector<unsigned char> coverage;
};

// The font, loaded on first use, and the glyphs rendered so far.
struct font_state {
    std::string path = default_font;
    bool tried = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int size = 0;  // the pixel size the face is set to
    std::map<std::uint64_t, glyph> glyphs;  // by size << 32 | code point
    std::size_t bytes = 0;
};

font_state& fonts()
{
    static font_state f;
    return f;
}

// The face, loaded on the first call; null (and one line on standard error,
// once) when FreeType or the font cannot be had.
FT_Face face()
{
    font_state& f = fonts();
    if (f.face != nullptr || f.tried)
        return f.face;
    f.tried = true;
    if (f.library == nullptr && FT_Init_FreeType(&f.library) != 0) {
        f.library = nullptr;
        std::fputs("Couldn't start FreeType; labels are not drawn\n", stderr);
        return nullptr;
    }
    // The file's own reason (missing, no permission) says more than
    // FreeType's error number.
    if (access(f.path.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "Couldn't load the font %s: %s; labels are not drawn\n", f.path.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    const FT_Error error = FT_New_Face(f.library, f.path.c_str(), 0, &f.face);
    if (error != 0) {
        f.face = nullptr;
        std::fprintf(stderr, "Couldn't load the font %s: FreeType error %d; labels are not drawn\n",
                     f.path.c_str(), int(error));
        return nullptr;
    }
    f.size = 0;
    return f.face;
}

int clamped_size(int size) { return std::max(1, std::min(size, largest_size)); }

// Sets the face to `size` pixels (already clamped); false when FreeType
// will not.
bool set_size(FT_Face ft, int size)
{
    font_state& f = fonts();
    if (f.size == size)
        return true;
    if (FT_Set_Pixel_Sizes(ft, 0, FT_UInt(size)) != 0)
        return false;
    f.size = size;
    return true;
}

// Rows from a label's top to its baseline, and below the baseline, at the
// face's current size: the font's own ascender and descender, which every
// glyph of the label's scripts stays within.
int ascent(FT_Face ft) { return int(ft->size->metrics.ascender >> 6); }
int descent(FT_Face ft) { return int(-(ft->size->metrics.descender >> 6)); }

// The glyph of code point `c` at the face's current size, rendered on
// first use. Throws std::bad_alloc.
const glyph& glyph_of(FT_Face ft, std::uint32_t c)
{
    font_state& f = fonts();
    const std::uint64_t key = std::uint64_t(f.size) << 32 | c;
    const auto found = f.glyphs.find(key);
    if (found != f.glyphs.end())
        return found->second;
    if (f.bytes > glyph_bytes) {
        f.glyphs.clear();
        f.bytes = 0;
    }
    glyph g;
    // A glyph FreeType cannot render takes no room and shows nothing.
    if (FT_Load_Char(ft, c, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlotRec& slot = *ft->glyph;
        const FT_Bitmap& b = slot.bitmap;
        g.advance = int((slot.advance.x + 32) >> 6);
        if (b.pixel_mode == FT_PIXEL_MODE_GRAY && b.buffer != nullptr) {
            g.left = slot.bitmap_left;
            g.top = slot.bitmap_top;
            g.width = int(b.width);
            g.rows = int(b.rows);
            g.coverage.resize(std::size_t(b.width) * b.rows);
            for (unsigned r = 0; r < b.rows; ++r)
                std::memcpy(&g.coverage[std::size_t(r) * b.width], b.buffer + std::ptrdiff_t(r) * b.pitch, b.width);
        }
    }
    f.bytes += g.coverage.size() + sizeof g;
    return f.glyphs.emplace(key, std::move(g)).first->second;
}

// Lays `text` out at the face's current size, calling put(glyph, x) for
// every glyph with x its pen's place from the label's left edge, until put
// answers false; returns the label's width: where the pen ends, or the
// last pixel of a glyph that reaches past it. Throws std::bad_alloc.
template <class Put>
long long lay_out(FT_Face ft, const std::string& text, Put put)
{
    long long pen = 0;
    long long width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::uint32_t c = detail::next_code_point(text, at);
        if (detail::control_character(c))
            continue;
        const glyph& g = glyph_of(ft, c);
        if (!put(g, pen))
            break;
        width = std::max(width, pen + g.left + g.width);
        pen += g.advance;
        width = std::max(width, pen);
    }
    return width;
}

// A label's width at `size` pixels; 0 without a font.
long long label_width(const std::string& text, int size)
{
    FT_Face ft = face();
    if (ft == nullptr || !set_size(ft, clamped_size(size)))
        return 0;
    return lay_out(ft, text, [](const glyph&, long long) { return true; });
}

int label_height(int size)
{
    FT_Face ft = face();
    if (ft == nullptr || !set_size(ft, clamped_size(size)))
        return 0;
    return ascent(ft) + descent(ft);
}

// What the overlays draw, in the order they were added.
struct item {
    bool text = false;
    int x = 0;
    int y = 0;
    std::string words;          // a label's
    float rgb[3] = {0, 0, 0};   // a label's colour
    int size = 0;               // a label's, clamped
    int width = 0;              // a picture's
    int height = 0;
    std::vector<unsigned char> pixels;  // a picture's, RGB rows from the top
};

struct overlay_state {
    std::vector<item> items;
    bool axes = false;
};

overlay_state& overlays()
{
    static overlay_state o;
    return o;
}

float unit(float v) { return v >= 0 ? std::min(v, 1.0f) : 0.0f; }  // NaN is 0

// The part of a box of w x h pixels at x, y (from the top) that lies
// inside a window of width x height: its corners, [x0, x1) x [y0, y1).
// GL would cut a picture at the window's edges itself; cut here, nothing
// past them is composed or handed over.
struct clip {
    int x0, y0, x1, y1;
};
bool empty(const clip& c) { return c.x0 >= c.x1 || c.y0 >= c.y1; }
int across(const clip& c) { return c.x1 - c.x0; }
int down(const clip& c) { return c.y1 - c.y0; }
clip clipped(long long x, long long y, long long w, long long h, int width, int height)
{
    return {int(std::max(x, 0LL)), int(std::max(y, 0LL)), int(std::min(x + w, (long long)width)),
            int(std::min(y + h, (long long)height))};
}

// Puts `pixels` (rows from the bottom up, across(c) wide) at the clip's place
// in a pixel projection with y up from the window's bottom edge.
void put_pixels(const clip& c, int height, GLenum format, const unsigned char* pixels)
{
    glRasterPos2i(c.x0, height - c.y1);
    glDrawPixels(across(c), down(c), format, GL_UNSIGNED_BYTE, pixels);
}

// Draws `text` with its top-left corner at x, y (window pixels from the
// top) in colour `rgb` at `size` pixels (clamped), blended by the glyphs'
// coverage, clipped to the window. `scratch` holds the composed pixels.
void draw_text(long long x, long long y, const std::string& text, const float rgb[3], int size, int width,
               int height, std::vector<unsigned char>& scratch)
{
    FT_Face ft = face();
    if (ft == nullptr || text.empty() || !set_size(ft, size))
        return;
    const int above = ascent(ft);
    const long long w = lay_out(ft, text, [](const glyph&, long long) { return true; });
    const clip c = clipped(x, y, w, above + descent(ft), width, height);
    if (empty(c))
        return;
    scratch.assign(std::size_t(across(c)) * std::size_t(down(c)) * 4, 0);
    const unsigned char colour[3] = {(unsigned char)std::lround(rgb[0] * 255),
                                     (unsigned char)std::lround(rgb[1] * 255),
                                     (unsigned char)std::lround(rgb[2] * 255)};
    for (std::size_t i = 0; i < scratch.size(); i += 4)
        std::memcpy(&scratch[i], colour, 3);
    lay_out(ft, text, [&](const glyph& g, long long pen) {
        const long long gx = x + pen + g.left;
        if (gx >= c.x1)
            return false;  // this glyph and the rest lie right of the window
        const long long gy = y + above - g.top;
        for (int r = 0; r < g.rows; ++r) {
            const long long py = gy + r;
            if (py < c.y0 || py >= c.y1)
                continue;
            unsigned char* row = &scratch[std::size_t(c.y1 - 1 - py) * std::size_t(across(c)) * 4];
            for (int k = 0; k < g.width; ++k) {
                const long long px = gx + k;
                if (px < c.x0 || px >= c.x1)
                    continue;
                unsigned char& a = row[std::size_t(px - c.x0) * 4 + 3];
                a = std::max(a, g.coverage[std::size_t(r) * std::size_t(g.width) + std::size_t(k)]);
            }
        }
        return true;
    });
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    put_pixels(c, height, GL_RGBA, scratch.data());
    glDisable(GL_BLEND);
}

void draw_picture(const item& p, int width, int height, std::vector<unsigned char>& scratch)
{
    const clip c = clipped(p.x, p.y, p.width, p.height, width, height);
    if (empty(c))
        return;
    const std::size_t row = std::size_t(across(c)) * 3;
    scratch.resize(row * std::size_t((c.y1 - c.y0)));
    for (int y = c.y0; y < c.y1; ++y)
        std::memcpy(&scratch[std::size_t(c.y1 - 1 - y) * row],
                    &p.pixels[(std::size_t(y - p.y) * std::size_t(p.width) + std::size_t(c.x0 - p.x)) * 3], row);
    put_pixels(c, height, GL_RGB, scratch.data());
}

// The axes cross: each arm from the centre along its axis's direction on
// screen, those pointing away from the viewer first and dimmer, so that
// the nearer ones cross over them; a dot at each arm's end shows an arm
// seen end-on, and its letter sits just past the end.
void draw_axes(const float view[16], int width, int height, std::vector<unsigned char>& scratch)
{
    static const float colours[3][3] = {{1, 0.25f, 0.25f}, {0.25f, 0.9f, 0.25f}, {0.35f, 0.55f, 1}};
    static const char* const letters[3] = {"x", "y", "z"};
    float d[3][3];
    int order[3] = {0, 1, 2};
    for (int a = 0; a < 3; ++a)
        detail::axis_direction(view, a, d[a]);
    std::stable_sort(order, order + 3, [&d](int a, int b) { return d[a][2] < d[b][2]; });
    // Window pixels with y up. The 2-pixel lines and 4-pixel dots are
    // centred on pixel corners, so that their edges fall between pixel
    // centres: every renderer covers the same pixels (a window's and an
    // offscreen canvas's pictures stay the same).
    const float cx = cross_inset;
    const float cy = cross_inset;
    glLineWidth(2);
    glPointSize(4);
    for (int a : order) {
        const float dim = d[a][2] < -0.05f ? 0.55f : 1.0f;
        glColor3f(colours[a][0] * dim, colours[a][1] * dim, colours[a][2] * dim);
        const float ex = std::round(cx + arm_length * d[a][0]);
        const float ey = std::round(cy + arm_length * d[a][1]);
        glBegin(GL_LINES);
        glVertex2f(cx, cy);
        glVertex2f(ex, ey);
        glEnd();
        glBegin(GL_POINTS);
        glVertex2f(ex, ey);
        glEnd();
    }
    const int w = int(label_width("x", axes_letter_size));
    const int h = label_height(axes_letter_size);
    for (int a : order) {
        // The letter's centre 10 pixels past the arm's end (to the
        // upper right of the centre for an arm seen end-on).
        const float reach = arm_length + 10;
        const bool end_on = d[a][0] * d[a][0] + d[a][1] * d[a][1] < 0.01f;
        const float lx = end_on ? cx + 10 : cx + reach * d[a][0];
        const float ly = end_on ? cy + 12 : cy + reach * d[a][1];
        const float dim = d[a][2] < -0.05f ? 0.55f : 1.0f;
        const float rgb[3] = {colours[a][0] * dim, colours[a][1] * dim, colours[a][2] * dim};
        draw_text(std::lround(lx - float(w) / 2), std::lround(float(height) - ly - float(h) / 2), letters[a], rgb,
                  axes_letter_size, width, height, scratch);
    }
}

}  // namespace

namespace detail {

std::uint32_t next_code_point(const std::string& text, std::size_t& at)
{
    const auto byte = [&text](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(text[i])); };
    const std::uint32_t replacement = 0xfffd;
    const std::uint32_t b0 = byte(at);
    if (b0 < 0x80) {
        ++at;
        return b0;
    }
    int more = 0;
    std::uint32_t c = 0;
    std::uint32_t least = 0;  // the smallest code point a sequence this long may carry
    if ((b0 & 0xe0) == 0xc0) {
        more = 1;
        c = b0 & 0x1f;
        least = 0x80;
    } else if ((b0 & 0xf0) == 0xe0) {
        more = 2;
        c = b0 & 0x0f;
        least = 0x800;
    } else if ((b0 & 0xf8) == 0xf0) {
        more = 3;
        c = b0 & 0x07;
        least = 0x10000;
    } else {
        ++at;
        return replacement;
    }
    if (text.size() - at <= std::size_t(more)) {
        ++at;
        return replacement;
    }
    for (int k = 1; k <= more; ++k) {
        const std::uint32_t b = byte(at + std::size_t(k));
        if ((b & 0xc0) != 0x80) {
            ++at;
            return replacement;
        }
        c = c << 6 | (b & 0x3f);
    }
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
        ++at;
        return replacement;
    }
    at += std::size_t(more) + 1;
    return c;
}

void axis_direction(const float view[16], int axis, float out[3])
{
    // Column `axis` of the view's turn: where the scene's axis points in
    // the viewer's axes.
    const float* column = view + std::ptrdiff_t(4) * axis;
    const double length = std::sqrt(double(column[0]) * column[0] + double(column[1]) * column[1] +
                                    double(column[2]) * column[2]);
    for (int k = 0; k < 3; ++k)
        out[k] = length > 1e-12 && std::isfinite(length) ? float(column[k] / length) : 0.0f;
}

void use_font(const char* path)
{
    font_state& f = fonts();
    if (f.face != nullptr)
        FT_Done_Face(f.face);
    f.face = nullptr;
    f.tried = false;
    f.size = 0;
    f.glyphs.clear();
    f.bytes = 0;
    f.path = path != nullptr ? path : default_font;
}

void draw_overlays(const float view[16], int width, int height)
{
    const overlay_state& o = overlays();
    if ((o.items.empty() && !o.axes) || width <= 0 || height <= 0)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_POINT_BIT |
                 GL_PIXEL_MODE_BIT | GL_TRANSFORM_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glShadeModel(GL_FLAT);
    glPixelZoom(1, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);  // NOLINT(readability-suspicious-call-argument): left, right, bottom, top
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    try {
        std::vector<unsigned char> scratch;
        for (const item& i : o.items) {
            if (i.text)
                draw_text(i.x, i.y, i.words, i.rgb, i.size, width, height, scratch);
            else
                draw_picture(i, width, height, scratch);
        }
        if (o.axes)
            draw_axes(view, width, height, scratch);
    } catch (const std::bad_alloc&) {
        std::fputs("Couldn't draw the overlays: out of memory\n", stderr);
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();  // the matrix mode too
}

}  // namespace detail

void GLcanvas::label(int x, int y, const std::string& text, float red, float green, float blue, int size)
{
    if (text.empty())
        return;
    try {
        item i;
        i.text = true;
        i.x = x;
        i.y = y;
        i.words = text;
        i.rgb[0] = unit(red);
        i.rgb[1] = unit(green);
        i.rgb[2] = unit(blue);
        i.size = clamped_size(size);
        overlays().items.push_back(std::move(i));
        ++Scenes;  // show() draws the frame anew
    } catch (const std::bad_alloc&) {
        std::fputs("Couldn't keep the label: out of memory\n", stderr);
    }
}

int GLcanvas::text_width(const std::string& text, int size) const
{
    try {
        return int(std::min(label_width(text, size), (long long)std::numeric_limits<int>::max()));
    } catch (const std::bad_alloc&) {
        std::fputs("Couldn't measure the label: out of memory\n", stderr);
        return 0;
    }
}

int GLcanvas::text_height(int size) const { return label_height(size); }

void GLcanvas::overlay_image(int x, int y, int width, int height, std::vector<unsigned char> rgb)
{
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "overlay_image: a picture of %d x %d pixels; nothing is drawn\n", width, height);
        return;
    }
    const std::size_t needed = std::size_t(width) * std::size_t(height) * 3;
    if (rgb.size() < needed) {
        std::fprintf(stderr, "overlay_image: %zu bytes for a %d x %d picture, which needs %zu; nothing is drawn\n",
                     rgb.size(), width, height, needed);
        return;
    }
    try {
        rgb.resize(needed);
        item i;
        i.x = x;
        i.y = y;
        i.width = width;
        i.height = height;
        i.pixels = std::move(rgb);
        overlays().items.push_back(std::move(i));
        ++Scenes;
    } catch (const std::bad_alloc&) {
        std::fputs("Couldn't keep the picture: out of memory\n", stderr);
    }
}

void GLcanvas::clear_overlays()
{
    if (overlays().items.empty())
        return;
    std::vector<item>().swap(overlays().items);
    ++Scenes;
}

void GLcanvas::axes(bool on)
{
    if (overlays().axes != on)
        ++Scenes;
    overlays().axes = on;
}

}  // namespace vorn
