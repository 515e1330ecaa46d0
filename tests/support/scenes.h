// Small scenes that picture tests draw in more than one process (a window on
// Xvfb, an offscreen canvas without a display) and compare.
#ifndef VORN_TEST_SCENES_H
#define VORN_TEST_SCENES_H

#include <string>
#include <vector>

#include "OpenGL_lib.h"

namespace vt {

// The picture scenes' canvas size.
const int picture_width = 200;
const int picture_height = 150;

// How many picture scenes there are: every draw mode, lit and unlit.
const int picture_scene_count = 8;

// Sets scene k on the opened canvas: its geometry and mode, its lighting and
// a further turn and move of the view. Scenes build on each other's view, so
// every process must walk them in order from a freshly opened canvas; the
// first one also places the scene in front of the viewer.
void set_picture_scene(int k);

// A name for scene k, for messages and file names.
std::string picture_scene_name(int k);

}  // namespace vt

#endif
