// OpenGL_lib.h: a small canvas for putting coloured geometry on screen and
// exploring it with the mouse.
//
// One double-buffered OpenGL window, opened through SDL 1.2 and drawn with the
// fixed-function pipeline from client-side arrays. There is exactly one
// canvas; it exists (and SDL is initialised) before main() starts, and every
// program reaches it through the global `glout`. Where SDL would start on
// X11 (DISPLAY set), it starts at the first operation that needs it: a
// program that only draws offscreen never connects to the X server.
//
//     #include "OpenGL_lib.h"
//     using namespace vorn;
//
//     int main() {
//         std::vector<float>    xyz = {0,0,0,  1,0,0,  0,1,0};
//         std::vector<float>    rgb = {1,0,0,  0,1,0,  0,0,1};
//         std::vector<unsigned> tri = {0, 1, 2};
//         glout.open(640, 480);
//         glout.setVertices(xyz, rgb, tri, DRAW_TRIANGLES);
//         glout.show();            // returns when the window is closed
//         return 0;
//     }
//
// Geometry arrays are flat: three floats (x, y, z) per vertex, a parallel
// array of three floats (red, green, blue, 0..1) per vertex, and 32-bit
// vertex numbers (vertex k lives at floats 3k..3k+2). Triangles are index
// triples, line segments index pairs.
//
// Controls inside show(): left drag turns the scene about its origin, middle
// drag rolls it, right drag pans, left+right drag looks around, the wheel
// moves the scene nearer or farther, `l` toggles lighting, `w` toggles
// between solid and wireframe drawing. Closing the window ends show().
//
// Pictures: save_png() writes the scene as a PNG file. open_offscreen() sets
// the canvas up without a window, drawing through EGL where no display server
// runs at all (DISPLAY unset), for pictures on servers and in CI.
//
// Angles are in degrees, distances in scene units, window positions in pixels
// with y growing downwards. Set-up failures print one line on standard error
// and end the process with exit status 1 (on_fatal() lets a program word
// that line, or throw in place of the end); nothing else here throws. Call
// the canvas from the thread that runs main() only.
//
// Signals: SIGINT and SIGTERM keep the action the program gave them (by
// default, they end the process) until a window opens; from then on, where
// the program left them at their default, they end the event stream as
// closing the window does. An offscreen canvas leaves them alone. A
// program whose own handler ends the process removes png_temporary() there.
//
// Building: after `cmake --install`, a CMake project calls
// find_package(vorn) and links the target vorn::OpenGL_lib; a Makefile uses
// `pkg-config --cflags --static --libs vorn`. The program runs on SDL 1.2.15
// and on the SDL 1.2 interface on top of SDL 2 (sdl12-compat) alike.
#ifndef VORN_OPENGL_LIB_H
#define VORN_OPENGL_LIB_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vorn {

// Where the view starts: show() moves the scene `home_distance` units in
// front of the viewer, and open() sets a projection of `field_of_view`
// degrees vertically, with its near and far planes at `near_plane` and
// `far_plane` units from the viewer. A program that fits a scene to the
// window (or places its own view) reads them here.
const float home_distance = 6.0f;
const float field_of_view = 45.0f;
const double near_plane = 0.1;
const double far_plane = 1000.0;

// What kind of input an `event` record carries.
enum event_type {
    ev_key = 1,    // a key was pressed or released
    ev_mouse = 2,  // a mouse button was pressed or released, or the mouse moved
    ev_timer = 3,  // the periodic timer started by GLcanvas::timer() fired
    ev_start = 4,  // show(handler) only: its first call, the scene placed and no frame drawn yet
    ev_resize = 5,  // show(handler) only: the window's new size in pos_x, pos_y; its frame comes next
    ev_click = 6    // show(handler) only: a left click at pos_x, pos_y, after its release; `pick` says what is there
};

// Mouse button numbers (SDL 1.2's). A wheel step arrives as a press and a
// release of btn_wheelup (away from the user) or btn_wheeldown (towards).
enum button_t {
    btn_left = 1,
    btn_middle = 2,
    btn_right = 3,
    btn_wheelup = 4,
    btn_wheeldown = 5
};

// Key symbols as event::keycode carries them (SDL 1.2's numbers, negated on
// release). A letter or digit key is its lower-case ASCII code: key_q == 'q'.
enum key_symbol {
    key_backspace = 8, key_tab = 9, key_return = 13, key_escape = 27, key_space = 32,
    key_0 = '0', key_1, key_2, key_3, key_4, key_5, key_6, key_7, key_8, key_9,
    key_a = 'a', key_b, key_c, key_d, key_e, key_f, key_g, key_h, key_i, key_j, key_k, key_l,
    key_m, key_n, key_o, key_p, key_q, key_r, key_s, key_t, key_u, key_v, key_w, key_x, key_y,
    key_z,
    key_delete = 127,
    key_up = 273, key_down, key_right, key_left, key_insert, key_home, key_end, key_page_up,
    key_page_down,
    key_f1 = 282, key_f2, key_f3, key_f4, key_f5, key_f6, key_f7, key_f8, key_f9, key_f10,
    key_f11, key_f12
};

// What a handler given to show(handler) did with an event.
enum class handled {
    pass,  // not taken: the viewer handles the event as show() does
    used,  // taken: the viewer leaves the event alone, and redraws
    quit   // show(handler) returns at once, drawing nothing more
};

struct picked;

// One input event. Fields an event kind does not set are 0. Positions stay
// inside the window of open(Width, Height): a drag that leaves it is
// reported on the edge.
struct event {
    int32_t keycode;  // ev_key: SDL 1.2 key symbol (`l` = 108), negated on release
    int32_t pos_x;    // ev_mouse: pointer x in window pixels from the left edge, 0..Width-1
    int32_t pos_y;    // ev_mouse: pointer y in window pixels from the top edge, 0..Height-1
    int32_t button;   // ev_mouse: button_t number, negated on release; 0 for motion
    int32_t time;     // ev_timer: SDL tick count (ms since start-up) when the timer fired
    int32_t type;     // event_type; 0 in the record of the read that ended the stream
    int32_t rel_x;    // ev_mouse motion: pixels moved right since the last motion
    int32_t rel_y;    // ev_mouse motion: pixels moved down since the last motion
    const picked* pick;  // ev_click: pick()'s answer at pos_x, pos_y, valid during the call; else null
};

// How setVertices() interprets the arrays and how refresh() draws them.
// Any other int value is kept as given and treated as DRAW_POINTS.
enum DrawModeType : int {
    DRAW_POINTS = 0,     // one point per vertex; the index array is ignored
    DRAW_LINES = 1,      // index pairs are line segments
    DRAW_TRIANGLES = 2,  // index triples are lit, double-sided triangles
    DRAW_WIREFRAME = 3   // index triples drawn as edges, hidden edges removed
};
typedef DrawModeType DrawMode;

// Colour (red, green, blue) given to a vertex whose colour array entry is
// missing or incomplete: the colour array was shorter than the vertex array.
const float missing_color[3] = {1.0f, 0.0f, 1.0f};

// The unit normal of the triangle a, b, c (three floats each) as the canvas
// lights it: (b - a) x (c - b) scaled to length 1, facing the side from
// which a, b, c run counter-clockwise. Zero for a degenerate triangle and
// for one with a corner that is not finite. Works without open().
void face_normal(const float* a, const float* b, const float* c, float normal[3]);

// What is drawn at one pixel of the full frame (GLcanvas::pick()): the
// front-most point, segment or triangle, numbered as the caller's arrays
// number it, and where it was hit.
struct picked {
    bool hit = false;        // false: the pixel shows the background (a wireframe's faces too)
    std::string object;      // the object's name (set_object()); "" for setVertices()'s scene
    DrawMode mode = DRAW_POINTS;  // how that scene or object is drawn
    std::size_t element = 0; // a point's vertex number; a segment's or triangle's number in
                             // the index array (the first of its indices is at 2 * element
                             // or 3 * element)
    unsigned vertex[3] = {0, 0, 0};  // its vertex numbers: 1 for a point, 2 for a segment, 3 for a triangle
    int vertices = 0;        // how many of vertex[] count
    double point[3] = {0, 0, 0};  // where, in the arrays' coordinates: a point's own vertex, or
                                  // the spot of the segment or triangle under the pixel's centre
};

namespace detail {
// The canvas's own: a stored scene's coarse copy, which frames on a budget
// draw (budget()), and a full frame drawn in pieces.
struct coarse_mesh {
    std::vector<float> vertices;  // 9 floats a triangle, the caller's winding
    std::vector<float> colors;
    std::vector<float> normals;
};
// The caller's numbers for a stored scene's segments or triangles, which
// picks answer in (pick.cpp): those the canvas left out (an index past the
// vertices) and each stored triangle's vertex numbers, packed in 8 bytes.
struct element_numbers {
    std::vector<std::size_t> dropped;     // the caller's numbers of the elements left out, ascending
    std::vector<std::uint64_t> corners;   // triangles: vertex numbers, packed (pick.cpp)
    std::vector<std::uint64_t> wide;      // triangles whose vertex numbers do not pack: stored number, then the three
    unsigned bits = 0;                    // bits a packed vertex number takes
};
struct pieces;
}  // namespace detail

struct canvas_probe;  // test-only window onto the canvas's private state

// The canvas: the window, its GL context and state, the draw buffers, the
// view and the input stream. Reach it through `glout`.
class GLcanvas {
public:
    // The one canvas, created on first use (during static initialisation).
    static GLcanvas& instance();

    // Opens a plain Width x Height window with an OpenGL context and sets up
    // the projection (45 degrees vertical field of view, near 0.1, far 1000),
    // depth test, light 1 and colour material. Resets the view to identity.
    // Needed before any operation that draws or moves the scene. Both sizes
    // must be positive and at most 65535; a size outside that, a window SDL
    // cannot open, or one that comes out of another size (larger than GL
    // can draw), prints one line on standard error and exits with status 1,
    // as does a DISPLAY that names an X server that does not answer (the
    // line names it; the canvas never falls back to a text console).
    void open(int Width, int Height);

    // Whether the next open() makes a window that the user and the window
    // manager may resize (maximise, tiling); off by default, the window then
    // keeps its size. On a resize the event stream changes the viewport,
    // projection, the pixel scales of the mouse navigation and save_png()'s
    // size to the new size, keeps the view, and redraws at once (inside
    // show() the frame shown, elsewhere with refresh()); it delivers no
    // event for it, except to a handler of show(handler) (ev_resize), which
    // may change the view for the new shape before the frame is drawn.
    // Offscreen it changes nothing.
    void resizable(bool on);

    // The canvas's size in pixels: the window's, after any resize, or the
    // offscreen canvas's; 0 before open() or open_offscreen().
    int width() const;   // NOLINT(modernize-use-nodiscard): C++14
    int height() const;  // NOLINT(modernize-use-nodiscard): C++14

    // Sets the canvas up exactly as open() does (same projection, light and
    // GL state; every later operation behaves the same) but draws into an
    // offscreen buffer through EGL, with no window and no display server:
    // DISPLAY may be unset, and a display it names is never connected to
    // (unless the timer or the event stream came first). refresh() draws
    // without showing anything, show() places the scene, draws one frame
    // and returns, and wait_event() ends the stream at once unless a timer
    // runs. Use save_png() to see the result. Calling it again changes the
    // size and keeps the GL state, as a second open() does. Both sizes must
    // be positive and within what GL draws (16384 on Mesa). EGL's
    // surfaceless platform is tried first, then its device platform;
    // VORN_EGL_PLATFORM=surfaceless or =device in the environment tries that
    // one only. A canvas that has a window cannot go
    // offscreen, nor an offscreen one open a window: either call prints one
    // line and exits with status 1, as does any failure to set up (a line
    // starting "Couldn't").
    void open_offscreen(int Width, int Height);

    // Draws the scene as refresh() would and writes it to `path` as an 8-bit
    // RGB PNG of the canvas's size, top row first. The window does not show
    // this frame, and the view, mode and lighting stay as they were. Returns
    // true on success. A file that cannot be written (missing folder, no
    // permission, disk full) prints one line naming the path and the reason
    // on standard error and returns false; no partial file is left under
    // that name. A symbolic link is followed (the file it names is written,
    // the link stays); a device, FIFO or socket already at `path` is written
    // into, never replaced (/dev/null swallows the picture). Needs open() or
    // open_offscreen().
    bool save_png(const std::string& path);

    // The same, written to an open stream (standard output, a pipe) instead
    // of a named file; the stream is flushed, not closed. False, and one line
    // on standard error, when it cannot be written.
    bool save_png(std::FILE* out);

    // Both, saying why in `reason` instead of on standard error: true with
    // `reason` empty, or false with the reason in a few words ("No space
    // left on device"), for a program to print in a line of its own.
    bool save_png(const std::string& path, std::string& reason);
    bool save_png(std::FILE* out, std::string& reason);

    // The temporary file that save_png(path) is writing beside the file it
    // replaces, or null while none exists. A signal that ends the process
    // in the middle of save_png() would leave it behind: a handler that
    // ends the process unlinks it first. Safe to call in a signal handler.
    static const char* png_temporary();

    // Where the line of a failure that ends the process goes: those of
    // open(), open_offscreen() and a window that cannot be resized, and the
    // X server lost while the window is open. Null, the default: standard
    // error (Xlib's own report for the lost server). A function: it gets the
    // line, without its line end, in place of standard error, to print in
    // words of its own; the process then ends with status 1 as ever. A
    // failure to start SDL before main() always goes to standard error (on
    // X11 SDL starts with open(), whose failure it then is). Works without
    // open().
    // The function may instead throw: the exception leaves open() or
    // open_offscreen() (or show(), for a window that cannot be resized)
    // in place of the end, the canvas as the failed call left it, so that
    // a host such as the Python module reports the line and carries on.
    // A lost X server still ends the process, whatever the function does.
    void on_fatal(void (*report)(const char* line));

    // Sets the window's title (UTF-8). Null or "" restores the default, the
    // program's file name. May be called before open() (the window opens
    // with it); offscreen there is no title to show.
    void title(const char* text);
    void title(const std::string& text);

    // Replaces the scene. Vertices and colours hold three floats per vertex,
    // indices are vertex numbers. The canvas keeps its own copies (move the
    // arrays in to save the copy). Triangle modes expand every triangle into
    // two, one per winding, each with its face normal (its vertices' normals
    // after smooth(true)), so both sides show and are lit. Points mode
    // numbers the vertices itself.
    // Bad input is safe: a triangle or segment naming a vertex without a
    // complete position is left out, a vertex without a complete colour is
    // drawn in `missing_color`, and trailing floats or indices that make no
    // whole vertex, triangle or segment are not drawn. A scene too big for
    // the memory left prints one line on standard error saying how many
    // triangles (or vertices) could not be stored and leaves the scene empty.
    // Switches face culling and lighting to suit the mode. Needs open().
    // scene_size() tells whether the scene was stored.
    void setVertices(std::vector<float> InputVertices, std::vector<float> InputColors,
                     std::vector<unsigned> InputIndices, DrawMode InputMode);

    // How many points, segments or triangles the canvas holds, as the last
    // setVertices() stored them (a triangle counts once, though it is drawn
    // from both sides), together with every object's (object_size()). 0
    // before any setVertices(), for an empty scene, and after a scene too
    // big for the memory left.
    std::size_t scene_size() const;  // NOLINT(modernize-use-nodiscard): C++14

    // Objects: named scenes beside the one setVertices() stores, each
    // stored, shown and replaced on its own, so that a mesh, its point
    // cloud and its normals as lines can be looked at together and one of
    // them changed without storing the others again. Every frame (refresh(),
    // show(), save_png()) draws the scene and the visible objects together,
    // depth-tested against each other, each in its own mode and lit as a
    // scene of that mode is; navigation moves them all. Names are any
    // non-empty text. setVertices() removes every object. These work
    // without open().

    // Stores the arrays as the object `name`, in mode `mode`, exactly as
    // setVertices() stores a scene (the same bad input is as safe; smooth()
    // as set now decides its normals), replacing the object of that name
    // if there is one (its visibility and point size stay) and touching
    // nothing else: the cost is the object's alone. A new object is visible.
    // Where the memory left is too small, one line on standard error says
    // so, the object of that name is removed, the scene and the other
    // objects stay, and it returns false. An empty name prints one line
    // and returns false.
    bool set_object(const std::string& name, std::vector<float> vertices, std::vector<float> colors,
                    std::vector<unsigned> indices, DrawMode mode);
    // Removes the object `name`; false when there is none.
    bool remove_object(const std::string& name);
    // Shows (true) or hides the object `name`: a hidden object is kept but
    // not drawn, nor counted in a frame's budget. False when there is none.
    bool show_object(const std::string& name, bool visible);
    // The size of the object's points in DRAW_POINTS, as point_size() sets
    // it for the scene; 0 (the default) follows point_size(). False when
    // there is none.
    bool object_point_size(const std::string& name, float pixels);
    // How many points, segments or triangles the object `name` holds,
    // counted as scene_size() counts them; 0 when there is none.
    std::size_t object_size(const std::string& name) const;  // NOLINT(modernize-use-nodiscard): C++14
    // The objects' names, in the order they were first stored.
    std::vector<std::string> objects() const;  // NOLINT(modernize-use-nodiscard): C++14

    // Picking: what the full frame shows at the window pixel x, y (from the
    // left and top edges, as events give them): the front-most point,
    // segment or triangle of the scene and the visible objects, exactly as
    // refresh() draws it (any point size, lit or not; a wireframe's edges,
    // but its faces show the background), whatever frame a budget has on
    // screen; numbered as the caller's arrays number it (see picked). A
    // pixel outside the window, or showing the background, answers no hit.
    // It looks at the stored positions on the CPU, then has GL draw the few
    // elements near the pixel into that pixel alone, each in a colour of
    // its own: a fraction of a frame's time, and 8 bytes a triangle kept
    // when it is stored (segments and points: nothing), with 8 bytes for
    // each one left out for a bad index. The frame on screen stays. Needs
    // open() or open_offscreen(): before either, prints one line on
    // standard error and answers no hit.
    picked pick(int x, int y);

    // Overlays: text and pictures over the scene, in window pixels (x from
    // the left edge, y from the top, the item's top-left corner), drawn
    // last in every frame (refresh(), show(), save_png()) in the order they
    // were added, never turned or lit, never picked, and cut off at the
    // window's edges. They stay until clear_overlays(). Work without open().

    // Text in DejaVu Sans (Debian's fonts-dejavu-core), anti-aliased, in
    // red, green and blue from 0 to 1 (clamped), `size` pixels to the em
    // (1 to 256, clamped; 11 to 13 reads well at 320 x 240). UTF-8: bytes
    // that are not are drawn as U+FFFD, control characters as nothing;
    // empty text is nothing. Without the font (or FreeType), one line on
    // standard error, once, and no label is drawn (pictures and the axes
    // still are).
    void label(int x, int y, const std::string& text, float red, float green, float blue, int size = 13);
    // The pixels a label of `text` would take across, and from its top to
    // its lowest pixel (the font's ascent and descent: one height for any
    // text); 0 without the font.
    int text_width(const std::string& text, int size = 13) const;  // NOLINT(modernize-use-nodiscard): C++14
    int text_height(int size = 13) const;                           // NOLINT(modernize-use-nodiscard): C++14
    // A picture of width x height pixels, 8-bit RGB rows from the top
    // (bytes past width * height * 3 are not used). A size below 1, or a
    // shorter array, prints one line on standard error and stores nothing.
    void overlay_image(int x, int y, int width, int height, std::vector<unsigned char> rgb);
    // Removes every label and picture (the axes cross stays as set).
    void clear_overlays();
    // A small axes cross in the window's bottom-left corner: the scene's x,
    // y and z axes (red, green, blue, each with its letter) as the view
    // turns them, arms that point away from the viewer dimmer and under
    // the others; off by default. Drawn in every frame and picture while on.
    void axes(bool on);

    // Turns a mouse event into navigation: left drag turns the scene about
    // its origin, middle drag rolls it, right drag pans, left+right drag
    // looks around, wheel steps move the scene one unit nearer or farther.
    // Other event types are ignored. Does not redraw. Needs open().
    void mouseEventHandler(const event& ev);

    // Draws the scene in the current mode and shows the frame (offscreen it
    // only draws). Needs open() or open_offscreen().
    void refresh();

    // The ready-made viewer: places the scene home_distance units in front
    // of the viewer, then redraws after input until the window is closed.
    // Mouse events go to mouseEventHandler(); `l` toggles lighting, `w`
    // switches the scene, and every object of triangles, between
    // DRAW_TRIANGLES and DRAW_WIREFRAME. Input that changes nothing on
    // screen (the pointer moving with no button held, a button pressed or
    // released, a key it does not use, a timer tick) draws nothing: the
    // window keeps the frame it shows. When events arrive faster than
    // frames are drawn, every event still takes effect but only the newest
    // state is drawn (see budget() for big scenes). A window that was
    // covered or iconified is painted again with the frame it showed. Each
    // call moves the scene another home_distance units away; once the
    // window has been closed, a call draws one frame and returns. Needs
    // open() or open_offscreen(): before either, prints one line on
    // standard error and returns.
    void show();

    // show() with a handler of your own: after placing the scene, show()
    // calls it once with an ev_start event (set the view up there: the
    // first frame comes next), then with every event of the stream, timer
    // ticks included, before the viewer's own handling. Its answer says
    // what happens next: handled::pass, the viewer handles the event as
    // show() does; handled::used, it leaves it alone; either way the
    // newest state is then drawn, if it differs from the frame shown (a new
    // scene, the view, lighting, the draw mode, point size, background,
    // eye-dome lighting or the overlays).
    // handled::quit ends show(handler) at
    // once, the window still open and the stream going on. A left click (a
    // press and a release with no motion between) comes as the release's
    // ev_mouse event, then an ev_click event at the release's position that
    // carries pick()'s answer there; show() itself does nothing with it. After a resize
    // it gets an ev_resize event with the new size, and the frame at that
    // size follows whatever it answers. The handler may
    // change the scene (setVertices, lighting, navigation, the timer). An
    // empty handler makes it show().
    void show(const std::function<handled(const event&)>& handler);

    // Keeps show() fluid on big scenes, trading detail while the scene
    // moves: a frame drawn after input holds at most `count` points,
    // segments or triangles. Points and segments: one from each count-th
    // stretch of the arrays (so every part of the scene shows), each drawn
    // bigger to cover the gaps. Triangles (and wireframe): a coarse version
    // of the model, its vertices merged on a grid, made when the scene is
    // stored (by setVertices(), or here for a scene already stored) and lit
    // as the scene is; it keeps the model's outline to a pixel or two
    // whatever its triangles are like. It holds at most `count` triangles
    // and at most a tenth of the scene's memory; a scene within the budget
    // has none, and where there is no memory for one the frame holds a
    // subset as for points. Once no input waits, show() draws the full
    // frame and shows it unless a key, the mouse or a close comes
    // meanwhile, which is served first: the settled picture is exactly
    // refresh()'s. The first frame and repaints go the same way. 0 (the
    // default) draws every frame in full; refresh() and save_png() always
    // do. With objects, the visible ones and the scene share the budget in
    // proportion to their sizes; an object of triangles has its coarse copy
    // made for its share when it is stored, and a call with a new count
    // makes every copy anew for the shares of the moment. Works without
    // open().
    void budget(std::size_t count);

    // Starts a timer that delivers an ev_timer event every `wait`
    // milliseconds, replacing any running one; `wait` <= 0 just stops it.
    // While the program does not read (a long frame), at most 8 ticks wait;
    // those that fall due meanwhile are dropped. Works without open(). A
    // timer SDL cannot start prints "err:" and SDL's reason on standard
    // output, and no ticks come.
    void timer(int wait);

    // Records whether the scene should be lit; applied at once in
    // DRAW_TRIANGLES, otherwise when that mode is next entered. Objects in
    // DRAW_TRIANGLES follow it from the next frame.
    void lighting(bool on);

    // Smooth shading of triangles, off by default. When on, the next
    // setVertices() gives each corner of a triangle the normal of its vertex:
    // the unit sum of the face normals of every triangle that names that
    // vertex number, each weighted by its angle at the vertex. Each copy of
    // the double-sided pair turns that normal to its own face's side, so
    // both sides still light. Vertices are shared only through their
    // numbers: a mesh that repeats a position under several numbers stays
    // faceted there. A smooth scene in mesh order keeps 16 bytes a vertex of
    // working storage, so that a scene replacing it is taken in sooner; a
    // scene without smooth shading gives it back. Works without open();
    // takes effect at the next setVertices() or set_object().
    void smooth(bool on);

    // The size of every point in DRAW_POINTS, in pixels (1 by default): a
    // square of that many whole pixels a side, up to GL's own largest (255
    // on Mesa). Sizes below 1, and NaN, draw 1-pixel points. Other modes are
    // not affected. Works without open(); takes effect at the next frame.
    void point_size(float pixels);

    // The colour every frame is cleared to, red, green and blue from 0 to 1
    // (black by default); values outside that range are clamped, NaN counts
    // as 0, and either prints one line on standard error (background(51,
    // 51, 51) is white, not dark grey: 0 to 255 is not the scale here).
    // The wireframe's faces are filled with it, so hidden edges stay hidden
    // against it. Applies to the window, the offscreen canvas and
    // save_png() alike. Works without open(); takes effect at the next
    // frame.
    void background(float red, float green, float blue);

    // Eye-dome lighting: shades the scene by its own depth, so that a scan
    // without colours or normals shows its relief and edges. Each pixel of
    // a full frame is darkened by how much its 8 neighbours stand in front
    // of it: its colour times exp(-strength * the sum of max(0, log2(its
    // eye distance / a neighbour's))). At strength 1, a surface's edge
    // behind one 15% nearer comes out about half as bright. A surface
    // facing the viewer and the background keep their colours exactly.
    // Strength 0 (off, the default) to 10; values outside clamped, NaN is
    // 0. Applies to refresh(), save_png() and show()'s full frames; frames
    // on a budget, drawn while the scene moves, go without it. Works
    // without open(); takes effect at the next frame.
    void eye_dome(float strength);

    // Null once the event stream has ended (the window was closed), so that
    // `while (glout >> ev) { ... }` reads until then.
    operator const void*() const { return quit ? nullptr : this; }

    // Navigation. Each moves the scene relative to the viewer by changing the
    // modelview matrix, keeps its inverse in step, and does not redraw.
    // All need open() and the modelview matrix mode (which open() leaves).

    // Turns the scene about its origin, x then y then z degrees about axes
    // parallel to the viewer's x (right), y (up) and z (towards the viewer);
    // seen from the viewer the z turn comes first, then y, then x.
    void rotate_abs_OC(float x, float y, float z);
    // Turns the scene about the viewer's position and axes (the viewer looks
    // around); same order as rotate_abs_OC.
    void rotate_abs_Viewer(float x, float y, float z);
    // rotate_abs_Viewer with x counted in window rows (about the viewer's x
    // axis) and y in window columns (about its y axis); never rolls.
    void rotate_abs_Viewer_pixel(float x, float y);
    // Turns the scene about its own x, then y, then z axis, in degrees.
    void rotate_rel_OC(float x, float y, float z);
    // Moves the scene along its own axes, in scene units.
    void translate_rel(float x, float y, float z);
    // Moves the scene along the viewer's axes (right, up, towards the viewer).
    void translate_abs(float x, float y, float z);
    // Moves the scene x pixels right and y pixels up on screen, measured at
    // the depth of the scene's origin (no move when that depth is 0).
    void translate_abs_pixel(float x, float y);

    // The view: the modelview matrix, 16 floats in GL's column-major order
    // (the scene's axes and origin as the viewer sees them). Needs open().
    void get_view(float m[16]) const;
    // Sets the view to `m` and its inverse to match, as if navigation had
    // led there; returns false and changes nothing when `m` has no inverse
    // or holds a number that is not finite. Does not redraw. Needs open().
    bool set_view(const float m[16]);

    // Blocks until the next key, mouse or timer event and fills `ev`. Other
    // SDL events are skipped. When the window is closed, or destroyed
    // without a close (a crashed window manager), or waiting fails, the
    // stream ends: `ev` is all zeros, the canvas tests false, and every
    // later read returns at once. Works without open().
    GLcanvas& wait_event(event& ev);

    GLcanvas(const GLcanvas&) = delete;
    GLcanvas& operator=(const GLcanvas&) = delete;

private:
    struct layer;  // a stored scene: setVertices()'s or an object's (below)
    GLcanvas();
    void setup_opengl();
    void setup_projection();    // viewport, projection and pixel scales for Width x Height
    // What show() has the event stream call back while it reads
    // (canvas_detail.h); empty for wait_event().
    struct stream_hooks;
    // wait_event() with show()'s callbacks for exposes and resizes.
    GLcanvas& read_event(event& ev, const stream_hooks& hooks);
    // The window's new size, from the event stream.
    void resize(int width, int height, const stream_hooks& hooks);
    void viewer_input(const event& ev, bool& light);  // show()'s own handling of one event
    // Tells show(handler)'s handler of a click, with pick()'s answer at the
    // release's position; returns what it answered.
    handled tell_click(const std::function<handled(const event&)>& handler, const event& release);
    void draw(detail::pieces* pieces = nullptr);  // refresh() without showing the frame; in pieces if given
    void load_view() const;     // hands the view to GL's modelview matrix, once there is a canvas
    // Draws the scene and reads it back into `rgb` for save_png(); "", or
    // the reason when there is no canvas or no memory.
    std::string read_picture(std::vector<unsigned char>& rgb);
    // Hands `line` to on_fatal()'s function, or prints it, and ends the
    // process with status 1.
    [[noreturn]] static void fatal(const char* line);
    bool draw_subset();         // a frame on budget; false (nothing drawn) when the scene fits it
    // One layer of a frame: in full (in pieces if given), or on a budget of
    // `share` elements (budget.cpp); GL's state set for its mode first.
    void draw_layer(const layer& l, detail::pieces* pieces) const;
    void draw_layer_subset(const layer& l, std::size_t share) const;
    void mode_state(DrawMode mode) const;  // culling and lighting for a layer's mode
    // Stores the arrays into `l` as setVertices() does (draw.cpp); throws
    // std::bad_alloc, `l` then emptied, when memory runs out.
    void store(layer& l, std::vector<float>& vertices, std::vector<float>& colors,
               std::vector<unsigned>& indices, DrawMode mode) const;
    std::size_t visible_size() const;  // NOLINT(modernize-use-nodiscard): elements of the scene and visible objects
    // The share of the budget a layer of `n` elements gets among `all`.
    std::size_t budget_share(std::size_t n, std::size_t all) const;  // NOLINT(modernize-use-nodiscard)
    layer* find_object(const std::string& name);                  // NOLINT(modernize-use-nodiscard)
    const layer* find_object(const std::string& name) const;      // NOLINT(modernize-use-nodiscard)
    // show()'s frame: on budget then in full, or in full. False when input
    // came before the full frame was done: the frame on budget stays shown.
    bool present();

    friend struct canvas_probe;

    float fovx;                 // degrees: horizontal pixel-to-angle scale
    float fovy;                 // degrees: vertical field of view (45)
    float DistancePerPixel;     // scene units per pixel at distance 1
    float View[16];             // the view: the modelview matrix, column-major (view_math.h)
    float InvProjMat[16];       // its inverse
    bool LeftButtonHeldDown;
    bool MiddleButtonHeldDown;
    bool RightButtonHeldDown;
    bool Lighting;              // lighting as last requested by lighting()
    int32_t Width;
    int32_t Height;
    // One stored scene, as a frame draws it: setVertices()'s, or an object.
    struct layer {
        std::vector<float> vertices;   // three floats per drawn vertex
        std::vector<float> colors;     // three floats per drawn vertex
        std::vector<unsigned> indices; // points and lines modes
        std::vector<float> normals;    // triangle modes, parallel to vertices
        detail::coarse_mesh coarse;    // triangle modes over a budget: the coarse copy
        detail::element_numbers numbers;  // segments and triangles: the caller's numbering
        DrawMode mode = DRAW_POINTS;
        bool long_triangles = false;   // triangle modes: long against the scene (draw() lets GL catch up)
        bool smooth = false;           // the triangles have vertex normals (budget() remakes the coarse copy)
        bool visible = true;           // show_object()
        float point_size = 0;          // object_point_size(); 0: point_size()'s
        std::string name;              // objects only
    };
    static std::size_t size_of(const layer& l);  // its points, segments or triangles
    layer Scene;                   // setVertices()'s
    std::vector<layer> Objects;    // set_object()'s, in the order first stored
    bool quit;                  // the event stream has ended
    bool Offscreen;             // open_offscreen() drew the canvas into an EGL buffer
    std::string Title;          // set by title(); empty: the program's name
    bool Resizable;             // set by resizable(): the next window may be resized
    bool Smooth = false;        // smooth(): vertex normals for the next setVertices()
    float PointSize = 1.0f;     // point_size(), in pixels
    float Background[3] = {0, 0, 0};  // background(): the colour frames are cleared to
    float EyeDome = 0;          // eye_dome(): its strength, 0 to 10; 0 is off
    std::size_t Budget;         // set by budget(); 0: every frame in full
    std::uint64_t Scenes = 0;   // changes to the stored scenes so far (setVertices(), objects, eye_dome())
};

// The canvas. Use it for every call: glout.open(...), glout >> ev, ...
extern GLcanvas& glout;

// Reads one event: `while (glout >> ev) { ... }`.
inline GLcanvas& operator>>(GLcanvas& inp, event& ev) { return inp.wait_event(ev); }

}  // namespace vorn

#endif
