// A scene bigger than the memory left: each case runs scene_child, which
// limits its own address space and then hands the canvas the scene. The
// program must go on: one line on standard error saying what could not be
// stored, an empty scene in the mode asked for (the scene before it gone
// too), a later scene drawn, exit status 0. A scene whose triangles mostly
// name vertices that do not exist takes room for the rest only.
#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace {

const std::string child = SCENE_CHILD;

TEST(OutOfMemory, SceneThatCannotBeStoredLeavesAnEmptyCanvas)
{
    struct Case {
        const char* what;
        const char* mode;
        const char* kind;
        const char* count;
        std::string err;
        std::string stored;
        bool frame_lit;
    } cases[] = {
        // 2M triangles: 24 MB of indices, 432 MB of draw buffers.
        {"triangles", "2", "triangles", "2000000",
         "Couldn't store 2000000 triangles: out of memory; the scene is empty\n",
         "mode 2, 0 vertex floats, 0 colour floats, 0 normal floats, 0 indices", false},
        {"wireframe", "3", "triangles", "2000000",
         "Couldn't store 2000000 triangles: out of memory; the scene is empty\n",
         "mode 3, 0 vertex floats, 0 colour floats, 0 normal floats, 0 indices", false},
        // 2,000 of them exist: 432 KB.
        {"mostly missing vertices", "2", "sparse", "2000000", "",
         "mode 2, 36000 vertex floats, 36000 colour floats, 36000 normal floats, 0 indices",
         true},
        // 6M vertices (72 MB) without colours: as much again for colours.
        {"points", "0", "vertices", "6000000",
         "Couldn't store 6000000 vertices: out of memory; the scene is empty\n",
         "mode 0, 0 vertex floats, 0 colour floats, 0 normal floats, 0 indices", false},
        {"lines", "1", "vertices", "6000000",
         "Couldn't store 6000000 vertices: out of memory; the scene is empty\n",
         "mode 1, 0 vertex floats, 0 colour floats, 0 normal floats, 0 indices", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Under AddressSanitizer a failed allocation must come back as null
        // (see scene_child); the option means nothing to a plain build.
        const vt::Outcome o =
            vt::run({child, c.mode, c.kind, c.count},
                    {{"ASAN_OPTIONS", "intercept_tls_get_addr=0:allocator_may_return_null=1"}}, 60);
        ASSERT_FALSE(o.timed_out);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, c.err);
        EXPECT_NE(o.out.find("stored: " + c.stored + "\n"), std::string::npos) << o.out;
        if (c.frame_lit)
            EXPECT_EQ(o.out.find("frame: 0 lit\n"), std::string::npos) << o.out;
        else
            EXPECT_NE(o.out.find("frame: 0 lit\n"), std::string::npos) << o.out;
        const std::size_t later = o.out.find("later scene: ");
        ASSERT_NE(later, std::string::npos) << o.out;
        EXPECT_GT(std::atoi(o.out.c_str() + later + 13), 200) << o.out;
    }
}

// An object too big for the memory left: one line says so, that object is
// not kept, and the scene and the other objects are drawn as before.
TEST(OutOfMemory, ObjectThatCannotBeStoredLeavesTheOthers)
{
    struct Case {
        const char* what;
        const char* mode;
        const char* count;
        std::string err;
    } cases[] = {
        {"triangles", "2", "2000000",
         "Couldn't store the object \"big\" (2000000 triangles): out of memory; it is removed\n"},
        {"points", "0", "6000000",
         "Couldn't store the object \"big\" (6000000 vertices): out of memory; it is removed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vt::Outcome o = vt::run({child, c.mode, c.mode[0] == '2' ? "triangles" : "vertices", c.count, "object"},
                                      {{"ASAN_OPTIONS", "intercept_tls_get_addr=0:allocator_may_return_null=1"}}, 60);
        ASSERT_FALSE(o.timed_out);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, c.err);
        // The scene's triangle and the small object's point: 1 + 1.
        EXPECT_NE(o.out.find("object: stored 0, size 0, objects 1, scene size 2\n"), std::string::npos) << o.out;
        const std::size_t frame = o.out.find("frame: ");
        ASSERT_NE(frame, std::string::npos) << o.out;
        EXPECT_GT(std::atoi(o.out.c_str() + frame + 7), 200) << o.out;
    }
}

}  // namespace
