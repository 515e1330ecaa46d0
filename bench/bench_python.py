#!/usr/bin/env python3
"""The Python module against a plain C++ program of the canvas, on the same
arrays: 1M points and 1M triangles set as the scene and drawn offscreen
into a 640 x 480 picture, once each: the C++ program writes it as a PNG
(save_png), the module returns it from render() and the child writes its
bytes to the same file.

Each run is a child process, timed from its start to its end, with its
peak memory (ru_maxrss); the C++ side is python/tests/png_of_arrays from
the same build, which reads the arrays from the same files. Prints the
medians and their ratios (Python / C++), runs alternating, and the cost
of starting the interpreter with numpy and the module alone; the memory
ratio also without what the interpreter with numpy holds before any array.

    python3 bench/bench_python.py BUILD_DIR [RUNS]

BUILD_DIR is a build with the module (BUILD_DIR/python/vorn*.so) and the
tests (BUILD_DIR/python/vorn_png_of_arrays).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

PYTHON_CHILD = """
import sys, time
import numpy as np
import vorn
t0 = time.perf_counter()
mode, v, c, i, out = sys.argv[1:]
vorn.open_offscreen(640, 480)
# The arrays go straight in, as the C++ program's do: nothing keeps them.
vorn.set_vertices(np.fromfile(v, np.float32).reshape(-1, 3), np.fromfile(c, np.float32).reshape(-1, 3),
                  np.fromfile(i, np.uint32).reshape(-1, 3) if i != "-" else None, mode)
t1 = time.perf_counter()
picture = vorn.render(640, 480)
t2 = time.perf_counter()
picture.tofile(out)
print(f"{(t1 - t0) * 1000:.1f} {(t2 - t1) * 1000:.1f}")
"""


def scenes(folder):
    rng = np.random.default_rng(1)
    points = rng.random((1_000_000, 3), np.float32) - 0.5
    points[:, 2] -= 3
    # a 501 x 1001 grid of vertices: 1,000,000 triangles
    ys, xs = np.mgrid[0:501, 0:1001]
    grid = np.c_[xs.ravel() / 1000 - 0.5, ys.ravel() / 1000 - 0.25,
                 np.full(xs.size, -2.0)].astype(np.float32)
    quad = (ys[:-1, :-1] * 1001 + xs[:-1, :-1]).ravel()
    tris = np.r_[np.c_[quad, quad + 1, quad + 1002], np.c_[quad, quad + 1002, quad + 1001]].astype(np.uint32)
    out = {}
    for name, mode, v, i in (("points", "points", points, None),
                             ("triangles", "triangles", grid, tris)):
        files = [os.path.join(folder, f"{name}.{k}") for k in "vci"]
        v.tofile(files[0])
        (v - v.min(0)) .astype(np.float32).tofile(files[1])
        if i is None:
            files[2] = "-"
        else:
            i.tofile(files[2])
        out[name] = (mode, files)
    return out


def run(argv, env):
    t0 = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, text=True)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - t0
    out = proc.stdout.read()
    proc.stdout.close()
    assert os.waitstatus_to_exitcode(status) == 0, argv
    return seconds * 1000, usage.ru_maxrss / 1024, out


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"), LIBGL_ALWAYS_SOFTWARE="1")
    env.pop("DISPLAY", None)
    program = os.path.join(build, "python", "vorn_png_of_arrays")
    modes = {"points": "0", "triangles": "2"}
    # The interpreter with numpy and the module imported, doing nothing: the
    # part of the Python runs that no C++ program has.
    start = [run([sys.executable, "-c", "import numpy, vorn"], env) for _ in range(runs)]
    print(f"python3 -c 'import numpy, vorn': {statistics.median(r[0] for r in start):.0f} ms "
          f"{statistics.median(r[1] for r in start):.0f} MB")
    # The interpreter with numpy alone: what a Python program holds before
    # it has any array (the module's libraries, GL's among them, the C++
    # program loads too).
    bare = statistics.median(run([sys.executable, "-c", "import numpy"], env)[1] for _ in range(runs))
    print(f"python3 -c 'import numpy': {bare:.0f} MB")
    with tempfile.TemporaryDirectory() as folder:
        for name, (mode, files) in scenes(folder).items():
            png = os.path.join(folder, "out.png")
            cpp, py, inner = [], [], []
            for _ in range(runs):
                cpp.append(run([program, "640", "480", modes[mode], *files, png], env))
                py.append(run([sys.executable, "-c", PYTHON_CHILD, mode, *files, png], env))
                inner.append([float(x) for x in py[-1][2].split()])
            c_ms = statistics.median(r[0] for r in cpp)
            p_ms = statistics.median(r[0] for r in py)
            c_mb = statistics.median(r[1] for r in cpp)
            p_mb = statistics.median(r[1] for r in py)
            print(f"{name}: C++ {c_ms:.0f} ms {c_mb:.0f} MB, Python {p_ms:.0f} ms {p_mb:.0f} MB; "
                  f"ratio time {p_ms / c_ms:.3f}, memory {p_mb / c_mb:.3f} "
                  f"({(p_mb - bare) / c_mb:.3f} beyond the interpreter with numpy); inside Python: "
                  f"load and set_vertices {statistics.median(i[0] for i in inner):.0f} ms, "
                  f"render {statistics.median(i[1] for i in inner):.0f} ms")


if __name__ == "__main__":
    main()
