# render()'s pictures against the C++ canvas's own PNG of the same arrays,
# written by a separate C++ program (png_of_arrays) and by save_png().
import os
import subprocess

import numpy as np
import pytest

from conftest import cube, read_png, scene_view

MODES = {"points": 0, "lines": 1, "triangles": 2, "wireframe": 3}


def program_png(tmp_path, width, height, mode, vertices, colors, indices):
    files = []
    for name, array, dtype in (("v", vertices, np.float32), ("c", colors, np.float32),
                               ("i", indices, np.uint32)):
        path = tmp_path / name
        np.ascontiguousarray(array, dtype).tofile(path)
        files.append(str(path))
    out = tmp_path / "program.png"
    # The view is the program's own (identity): the arrays are moved in front of it.
    subprocess.run([os.environ["VORN_PNG_OF_ARRAYS"], str(width), str(height), str(MODES[mode])]
                   + files + [str(out)], check=True, env={k: v for k, v in os.environ.items()
                                                           if k != "DISPLAY"})
    return read_png(out)


@pytest.mark.parametrize("mode", ["points", "triangles", "wireframe", "lines"])
def test_render_is_the_cpp_programs_picture(vorn, tmp_path, mode):
    v, c, t = cube()
    v = v - np.float32([0, 0, 3])  # in front of the identity view
    indices = t if mode != "lines" else t[:, :2]
    vorn.open_offscreen(96, 72)
    vorn.set_view(np.eye(4))
    vorn.set_vertices(v, c, indices, mode)
    picture = vorn.render(96, 72)
    assert picture.shape == (72, 96, 3) and picture.dtype == np.uint8
    assert picture.any(), "the scene is in the picture"
    expected = program_png(tmp_path, 96, 72, mode, v, c, indices)
    np.testing.assert_array_equal(picture, expected)


def test_render_is_save_pngs_picture(vorn, tmp_path):
    v, c, t = cube()
    vorn.open_offscreen(80, 60)
    vorn.set_view(scene_view())
    vorn.set_vertices(v, c, t, "triangles")
    vorn.label(2, 2, "cube", 1, 1, 0)
    vorn.axes(True)
    try:
        vorn.save_png(str(tmp_path / "module.png"))
        np.testing.assert_array_equal(vorn.render(80, 60), read_png(tmp_path / "module.png"))
    finally:
        vorn.clear_overlays()
        vorn.axes(False)


def test_view_is_the_natural_matrix(vorn):
    v, c, t = cube()
    vorn.open_offscreen(80, 60)
    view = scene_view()
    vorn.set_view(view)
    np.testing.assert_allclose(vorn.get_view(), view, atol=1e-6)
    # the translation sits in the last column, where view @ [x, y, z, 1] puts it
    assert vorn.get_view()[2, 3] == pytest.approx(-3.0)
    vorn.set_vertices(v, c, t, "triangles")
    hit = vorn.pick(40, 30)
    assert hit is not None and hit["object"] == "" and len(hit["vertices"]) == 3
    # the picked spot, through the view, lies on the viewer's line of sight
    eye = view @ np.r_[hit["point"], 1.0]
    assert abs(eye[0]) < 0.05 and abs(eye[1]) < 0.05 and eye[2] < 0
    with pytest.raises(ValueError, match="view: has no inverse"):
        vorn.set_view(np.zeros((4, 4)))
    with pytest.raises(ValueError, match=r"view: must be a 4 x 4 array, not \(3, 3\)"):
        vorn.set_view(np.eye(3))
