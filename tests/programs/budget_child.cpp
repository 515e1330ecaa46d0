// The program that test_budget_window drives with real X input: show() on a
// big scene with a budget, every frame it shows reported, and the frames
// kept for the test to look at.
//
//   budget_child SCENE BUDGET DIR
//
// SCENE is cloud (100,000 points in scan order), lines (300,000 such points,
// each joined to the next of its scan line) or mesh (a height field of
// 200,000 triangles): a 200 x 150 window holds several elements a pixel. It opens the window, writes "window ID",
// then at every swap "frame N A B KIND" (N from 0; A and B the modelview
// matrix's entries 0 and 8, which a turn about the vertical axis changes;
// KIND "budget" for a frame drawn from the budget's subset, else "full").
// When show()
// returns (the window was closed), it draws one frame with refresh() and
// writes, as PNG files in DIR, the last two frames show() showed
// (shown-2.png, shown-1.png) and refresh()'s (refresh.png), then "done".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL_opengl.h>

#include "OpenGL_lib.h"
#include "big_scenes.h"
#include "canvas_detail.h"
#include "frame.h"
#include "canvas_probe.h"
#include "gl_calls.h"
#include "xwin.h"

using vorn::glout;

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string scene = argv[1];
    const std::string dir = argv[3];

    glout.open(200, 150);
    std::printf("window %lu\n", vt::canvas_window());
    std::fflush(stdout);

    if (scene == "mesh") {
        bench::Field f = bench::height_field(200000);
        glout.setVertices(std::move(f.xyz), std::move(f.rgb), std::move(f.tri), vorn::DRAW_TRIANGLES);
    } else {
        bench::Cloud c = bench::scan_cloud(scene == "lines" ? 300000 : 100000);
        std::vector<unsigned> segments;
        if (scene == "lines") {
            // Each point joined to the next one of its scan line.
            const std::size_t n = c.xyz.size() / 3;
            for (std::size_t i = 0; i + 1 < n; ++i)
                if (c.xyz[3 * i + 3] > c.xyz[3 * i])
                    segments.insert(segments.end(), {unsigned(i), unsigned(i + 1)});
        }
        glout.setVertices(std::move(c.xyz), std::move(c.rgb), std::move(segments),
                          scene == "lines" ? vorn::DRAW_LINES : vorn::DRAW_POINTS);
    }
    glout.budget(std::size_t(std::atol(argv[2])));

    // A frame on budget draws from the subset's scratch arrays, or from the
    // coarse copy of a mesh.
    bool on_budget = false;
    vt::on_draw([&on_budget](const vt::draw_record& r) {
        const auto* p = static_cast<const char*>(r.vertices);
        const auto* subset = reinterpret_cast<const char*>(vorn::detail::subset_arrays.vertices);
        const std::vector<float>& coarse = vorn::canvas_probe::coarse().vertices;
        const auto* copy = reinterpret_cast<const char*>(coarse.data());
        on_budget = on_budget || (p >= subset && p < subset + sizeof vorn::detail::subset_arrays.vertices) ||
                    (!coarse.empty() && p >= copy && p < copy + coarse.size() * sizeof(float));
    });
    std::vector<vt::Frame> last(2);
    int swaps = 0;
    vt::on_swap([&] {
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        std::printf("frame %d %.5f %.5f %s\n", swaps++, double(m[0]), double(m[8]), on_budget ? "budget" : "full");
        on_budget = false;
        std::fflush(stdout);
        last[0] = last[1];
        last[1] = vt::last_frame();
    });
    glout.show();
    vt::on_swap(nullptr);
    vt::on_draw(nullptr);
    glout.refresh();
    vt::save_png(last[0], dir + "/shown-2.png");
    vt::save_png(last[1], dir + "/shown-1.png");
    vt::save_png(vt::last_frame(), dir + "/refresh.png");
    std::puts("done");
    return 0;
}
