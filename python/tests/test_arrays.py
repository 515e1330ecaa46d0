# Every dtype and layout the module takes gives the same picture as the
# plain float32 arrays; every bad array is refused with ValueError naming
# the argument, and the scene stays as it was.
import numpy as np
import pytest

from conftest import cube, scene_view

V, C, T = cube()
INT_TYPES = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32, np.uint64]


def picture(vorn, vertices, colors, indices, mode="triangles"):
    vorn.open_offscreen(64, 48)
    vorn.set_view(scene_view())
    vorn.set_vertices(vertices, colors, indices, mode)
    return vorn.render(64, 48)


def fortran(a):
    return np.asfortranarray(a)


def strided(a):
    """The same values, every other row of a bigger array."""
    wide = np.zeros((a.shape[0] * 2, a.shape[1] + 2), a.dtype)
    wide[::2, 1:-1] = a
    return wide[::2, 1:-1]


ACCEPTED = [
    ("float64 vertices", V.astype(np.float64), C, T),
    ("float64 colours", V, C.astype(np.float64), T),
    ("uint8 colours", V, np.round(C * 255).astype(np.uint8), T),
    ("Fortran-order vertices", fortran(V), C, T),
    ("strided vertices, colours, indices", strided(V), strided(C), strided(T)),
    ("transposed vertices", np.ascontiguousarray(V.T).T, C, T),
    ("strided float64 vertices", strided(V.astype(np.float64)), C, T),
    ("reversed rows", V[::-1], C[::-1], (7 - T.astype(np.int64))),
] + [(f"{np.dtype(t).name} indices", V, C, T.astype(t)) for t in INT_TYPES]


@pytest.mark.parametrize("what,vertices,colors,indices", ACCEPTED, ids=[a[0] for a in ACCEPTED])
def test_accepted_arrays_draw_as_float32(vorn, what, vertices, colors, indices):
    expected = picture(vorn, V, C, T)
    assert expected.any()
    np.testing.assert_array_equal(picture(vorn, vertices, colors, indices), expected, err_msg=what)
    assert vorn.scene_size() == 12


def test_points_ignore_indices_and_lines_take_pairs(vorn):
    picture(vorn, V, C, np.array([[99, -1, 5]]), "points")
    assert vorn.scene_size() == 8
    picture(vorn, V, C, T[:, :2], "lines")
    assert vorn.scene_size() == 12


REFUSED = [
    ("vertices 2 columns", dict(vertices=V[:, :2]), "vertices: must be an N x 3 array, not (8, 2)"),
    ("vertices 1-D", dict(vertices=V.ravel()), "vertices: must be an N x 3 array, not (24,)"),
    ("vertices int", dict(vertices=V.astype(np.int32)), "vertices: must be float32 or float64, not int32"),
    ("vertices a list", dict(vertices=V.tolist()), "vertices: must be a numpy array"),
    ("colours rows", dict(colors=C[:5]), "colors: has 5 rows for 8 vertices"),
    ("colours 4 columns", dict(colors=np.ones((8, 4), np.float32)), "colors: must be an N x 3 array, not (8, 4)"),
    ("colours int32", dict(colors=C.astype(np.int32)), "colors: must be float32 or float64 (0 to 1) or uint8 (0 to 255), not int32"),
    ("index too big", dict(indices=np.array([[0, 1, 8]])), "indices: holds 8, not a vertex number below 8"),
    ("index negative", dict(indices=np.array([[0, -1, 2]], np.int8)), "indices: holds -1, not a vertex number below 8"),
    ("index beyond 32 bits", dict(indices=np.array([[0, 1, 2**32 + 1]], np.uint64)), "indices: holds 4294967297, not a vertex number below 8"),
    ("indices float", dict(indices=T.astype(np.float32)), "indices: must be an integer array, not float32"),
    ("indices pairs for triangles", dict(indices=T[:, :2]), "indices: must be an M x 3 array, not (12, 2)"),
    ("indices triples for lines", dict(indices=T, mode="lines"), "indices: must be an M x 2 array for lines, not (12, 3)"),
    ("mode", dict(mode="quads"), 'mode: must be "points", "lines", "triangles" or "wireframe", not "quads"'),
]


@pytest.mark.parametrize("what,change,message", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_arrays(vorn, what, change, message):
    vorn.open_offscreen(64, 48)
    vorn.set_vertices(V, C, T, "triangles")
    args = dict(vertices=V, colors=C, indices=T, mode="triangles")
    args.update(change)
    with pytest.raises(ValueError) as caught:
        vorn.set_vertices(**args)
    assert str(caught.value) == message, what
    with pytest.raises(ValueError) as caught:
        vorn.set_object("o", **args)
    assert str(caught.value) == message, what
    assert vorn.scene_size() == 12 and vorn.objects() == []


def test_objects(vorn):
    vorn.open_offscreen(64, 48)
    vorn.set_vertices(V, C, T, "triangles")
    vorn.set_object("cloud", V * 2, np.full((8, 3), 255, np.uint8))
    assert vorn.objects() == ["cloud"] and vorn.object_size("cloud") == 8
    assert vorn.scene_size() == 20
    assert vorn.show_object("cloud", False) and not vorn.show_object("none", False)
    assert vorn.object_point_size("cloud", 3)
    assert vorn.remove_object("cloud") and not vorn.remove_object("cloud")
    with pytest.raises(ValueError, match="name: must not be empty"):
        vorn.set_object("", V)
