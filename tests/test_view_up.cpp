// vorn-view's up axis on real models Debian ships (glmark2-data and
// assimp-testmodels) whose upright pose is plain: animals, people, vehicles,
// teapots. For each, the picture vorn-view makes by itself equals the one
// made with the axis the model stands on named by --up; that axis was read
// off the pictures of all six by eye, once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame.h"
#include "view_program.h"

namespace {

const std::string glmark2 = "/usr/share/glmark2/models/";
const std::string assimp = "/usr/share/assimp/models/";

TEST(ViewUp, ModelsStandOnTheirFeet)
{
    ASSERT_FALSE(vt::view_program().empty()) << "VORN_VIEW does not name vorn-view";
    const std::string dir = vt::scratch_dir("view-up");
    struct Case {
        std::string file;
        const char* up;  // the axis that is up in the model, as --up takes it
    };
    const std::vector<Case> cases = {
        {glmark2 + "bunny.obj", "y"},
        // 3DS: the files hold y up; the loader turns them as if z were.
        {glmark2 + "cat.3ds", "-z"},
        {glmark2 + "horse.3ds", "-z"},
        {assimp + "Collada/duck.dae", "y"},
        {assimp + "Collada/human.zae", "y"},
        {assimp + "Collada/teapots.DAE", "y"},
        {assimp + "OBJ/spider.obj", "y"},
        {assimp + "FBX/spider.fbx", "y"},
        {assimp + "MD2/faerie.md2", "y"},
        {assimp + "MD2/sydney.md2", "y"},
        {assimp + "MS3D/jeep1.ms3d", "y"},
        {assimp + "OBJ/WusonOBJ.obj", "y"},
        {assimp + "B3D/WusonBlitz.b3d", "y"},
        {assimp + "MS3D/Wuson.ms3d", "y"},
        {assimp + "SMD/WusonSMD.smd", "z"},
        {assimp + "BLEND/HUMAN.blend", "z"},
    };
    for (const Case& c : cases) {
        const std::string name = c.file.substr(c.file.rfind('/') + 1);
        SCOPED_TRACE(name);
        const std::string own = dir + "/" + name + ".png", named = dir + "/" + name + "-up.png";
        const vt::Outcome a = vt::view_run({"-q", c.file, "--size", "160x120", "--output", own});
        ASSERT_EQ(a.status, 0) << a.err << " (assimp-testmodels or glmark2-data missing?)";
        const vt::Outcome b =
            vt::view_run({"-q", c.file, "--size", "160x120", std::string("--up=") + c.up, "--output", named});
        ASSERT_EQ(b.status, 0) << b.err;
        const vt::Frame f = vt::load_png(own), g = vt::load_png(named);
        ASSERT_EQ(f.width, 160);
        EXPECT_EQ(f.pixels, g.pixels) << "stands on --up=" << c.up << " (" << vt::keep(g, "up-" + name)
                                      << "), shown as " << vt::keep(f, "own-" + name);
    }
}

}  // namespace
