#!/usr/bin/env python3
"""Mutates real model files and runs vorn-view --output on each mutant.

Every mutant ends one of three ways:
  picture  status 0 and a PNG file
  refused  status 1 and one line on standard error, no PNG
  fault    anything else: a crash, a hang, more lines, output on standard
           output, a status 0 without a picture
The mutants come from real files the tests use (Debian's
assimp-testmodels), read by Open Asset Import in a child process, and from
point clouds made here for the program's own readers (PLY clouds in each
encoding, LAS in point formats 0 to 10, XYZ with and without column
names): bits flipped, the file cut short, the counts of a text header
inflated, bytes dropped or repeated. Faults are kept
in the output folder to replay. Exits 1 if there was any fault.

  scripts/mutate.py VORN_VIEW [--seconds 60] [--seed 1] [--out DIR]
"""
import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

MODELS = [
    "/usr/share/assimp/models/OBJ/box.obj",
    "/usr/share/assimp/models/OBJ/spider.obj",
    "/usr/share/assimp/models/PLY/cube.ply",
    "/usr/share/assimp/models/PLY/cube_binary.ply",
    "/usr/share/assimp/models/PLY/cube_uv.ply",
    "/usr/share/assimp/models/STL/Spider_ascii.stl",
    "/usr/share/assimp/models/STL/Spider_binary.stl",
    "/usr/share/assimp/models/OFF/Cube.off",
    "/usr/share/assimp/models/OFF/Wuson.off",
    "/usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf",
    "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
    "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf",
]

HUGE = [b"2147483647", b"4294967295", b"4294967296", b"18446744073709551615", b"99999999999",
        b"2147483647.0", b"-1", b"0"]


# Point formats 0 to 10 of LAS: each record's length, and where its colour
# is (0: none).
LAS_RECORDS = [20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67]
LAS_RGB = [0, 0, 20, 28, 0, 28, 0, 30, 30, 0, 30]


def las_cloud(fmt, n=200):
    """A LAS file of `n` points in point format `fmt` near survey
    coordinates, version 1.2 for formats 0 to 5 and 1.4 after."""
    minor = 2 if fmt <= 5 else 4
    size = 227 if minor == 2 else 375
    h = bytearray(size)
    h[0:4] = b"LASF"
    h[24], h[25] = 1, minor
    struct.pack_into("<HIIBHI", h, 94, size, size, 0, fmt, LAS_RECORDS[fmt], n if fmt <= 5 else 0)
    struct.pack_into("<3d3d", h, 131, 0.01, 0.01, 0.01, 500000.0, 4000000.0, 100.0)
    struct.pack_into("<6d", h, 179, 500000.0 + n / 10, 500000.0, 4000000.0 + n / 20, 4000000.0, 101.0, 100.0)
    if minor == 4:
        struct.pack_into("<Q", h, 247, n)
    data = bytearray(h)
    for i in range(n):
        r = bytearray(LAS_RECORDS[fmt])
        struct.pack_into("<iiiH", r, 0, 10 * i, 5 * i, i % 100, 100 * i % 65536)
        if LAS_RGB[fmt]:
            struct.pack_into("<3H", r, LAS_RGB[fmt], 257 * (i % 256), 65535 - 257 * (i % 256), 30000)
        data += r
    return bytes(data)


def ply_cloud(encoding, n=200):
    """A PLY point cloud: positions, colours and an intensity, in
    `encoding` (ascii, binary_little_endian or binary_big_endian)."""
    head = ("ply\nformat %s 1.0\nelement vertex %d\nproperty float x\nproperty float y\n"
            "property double z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
            "property float intensity\nproperty float nx\nend_header\n" % (encoding, n)).encode()
    rows = []
    order = "<" if encoding == "binary_little_endian" else ">"
    for i in range(n):
        v = (i % 20 * 0.5, i // 20 * 0.5, (i % 7) * 0.1, i % 256, 255 - i % 256, 7, i * 1.5, 0.0)
        if encoding == "ascii":
            rows.append(("%g %g %g %d %d %d %g %g\n" % v).encode())
        else:
            rows.append(struct.pack(order + "ffdBBBff", *v))
    return head + b"".join(rows)


def xyz_cloud(kind, n=200):
    """XYZ text: `names` with a line of column names, `plain` of six
    numbers a line, `csv` with commas."""
    lines = []
    if kind == "names":
        lines.append("x y z intensity")
    elif kind == "csv":
        lines.append("X,Y,Z,R,G,B")
    for i in range(n):
        x, y, z = i % 20 * 0.25, i // 20 * 0.25, (i % 5) * 0.125
        if kind == "names":
            lines.append("%g %g %g %d" % (x, y, z, i))
        elif kind == "csv":
            lines.append("%g,%g,%g,%d,%d,%d" % (x, y, z, i % 256, 100, 200))
        else:
            lines.append("%g %g %g %d %d %d" % (x, y, z, i % 256, 100, 200))
    return ("\n".join(lines) + "\n").encode()


def made_clouds(folder):
    """Writes the point clouds above into `folder`; their paths."""
    os.makedirs(folder, exist_ok=True)
    files = {}
    for fmt in range(11):
        files["las%d.las" % fmt] = las_cloud(fmt)
    for encoding in ("ascii", "binary_little_endian", "binary_big_endian"):
        files["cloud-%s.ply" % encoding] = ply_cloud(encoding)
    for kind, ext in (("names", "xyz"), ("plain", "xyz"), ("csv", "csv")):
        files["cloud-%s.%s" % (kind, ext)] = xyz_cloud(kind)
    paths = []
    for name, data in files.items():
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    return paths


def mutate(data, rng):
    """One mutant of `data`, and what was done to it."""
    kind = rng.choice(["flip", "flip", "cut", "inflate", "inflate", "drop", "repeat"])
    b = bytearray(data)
    if kind == "flip" and b:
        for _ in range(rng.randint(1, 8)):
            i = rng.randrange(len(b))
            b[i] ^= 1 << rng.randrange(8)
    elif kind == "cut" and b:
        del b[rng.randrange(len(b)):]
    elif kind == "inflate":
        numbers = [m for m in re.finditer(rb"\d+(\.\d+)?", bytes(b[:65536]))]
        if numbers:
            m = rng.choice(numbers)
            b[m.start():m.end()] = rng.choice(HUGE)
    elif kind == "drop" and b:
        i = rng.randrange(len(b))
        del b[i:i + rng.randint(1, 64)]
    elif kind == "repeat" and b:
        i = rng.randrange(len(b))
        b[i:i] = b[i:i + rng.randint(1, 256)]
    return bytes(b), kind


def run(view, path, png, limit):
    """Runs vorn-view on `path`; the class of its outcome and a note."""
    if os.path.exists(png):
        os.remove(png)
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        p = subprocess.run([view, path, "-o", png, "-q", "--timeout", str(limit)], env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=limit + 20)
    except subprocess.TimeoutExpired:
        return "fault", "no answer after %d s" % (limit + 20)
    err = p.stderr.decode("utf-8", "replace")
    lines = err.splitlines()
    made = os.path.exists(png) and open(png, "rb").read(8) == b"\x89PNG\r\n\x1a\n"
    if p.stdout:
        return "fault", "output on standard output"
    if p.returncode == 0 and made:
        return "picture", err.strip()
    if p.returncode == 1 and len(lines) == 1 and not made and lines[0].startswith("vorn-view: "):
        return "refused", lines[0]
    return "fault", "status %d, %d lines: %s" % (p.returncode, len(lines), err.strip()[:300])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("view", help="the vorn-view program")
    ap.add_argument("--seconds", type=float, default=60, help="how long to go on (default 60)")
    ap.add_argument("--seed", type=int, default=1, help="the random seed (default 1)")
    ap.add_argument("--out", help="where faults are kept (default: a new temporary folder)")
    ap.add_argument("--limit", type=int, default=5, help="vorn-view's --timeout for each mutant (default 5)")
    a = ap.parse_args()

    models = [m for m in MODELS if os.path.isfile(m)]
    if not models:
        print("mutate: none of the model files is installed (assimp-testmodels)", file=sys.stderr)
        return 1
    rng = random.Random(a.seed)
    out = a.out or tempfile.mkdtemp(prefix="vorn-mutate-")
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vorn-mutants-")
    models += made_clouds(os.path.join(work, "clouds"))
    counts = {"picture": 0, "refused": 0, "fault": 0}
    # And by the reader that takes the file: its extension.
    by_kind = {}
    end = time.monotonic() + a.seconds
    n = 0
    # Each model's folder is copied once: a glTF or OBJ file names others
    # beside it. A mutant is written beside the original, under a name of
    # its own with the same extension.
    folders = {}
    for model in models:
        if model.startswith(work):
            folders[model] = os.path.dirname(model)  # names no other file
            continue
        folders[model] = os.path.join(work, "m%d" % len(folders))
        shutil.copytree(os.path.dirname(model), folders[model])
    try:
        while time.monotonic() < end:
            model = rng.choice(models)
            path = os.path.join(folders[model], "mutant-" + os.path.basename(model))
            with open(model, "rb") as f:
                data, kind = mutate(f.read(), rng)
            with open(path, "wb") as f:
                f.write(data)
            cls, note = run(a.view, path, path + ".png", a.limit)
            counts[cls] += 1
            ext = os.path.splitext(model)[1].lower().lstrip(".")
            by_kind.setdefault(ext, {"picture": 0, "refused": 0, "fault": 0})[cls] += 1
            if cls == "fault":
                keep = os.path.join(out, "fault-%d-%s-%s" % (n, kind, os.path.basename(model)))
                shutil.copyfile(path, keep)
                print("fault: %s (%s of %s): %s" % (keep, kind, model, note), file=sys.stderr)
            os.remove(path)
            n += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for ext in sorted(by_kind):
        c = by_kind[ext]
        print("  %-5s pictures: %d, refused: %d, faults: %d" % (ext, c["picture"], c["refused"], c["fault"]))
    print("mutants: %d, pictures: %d, refused: %d, faults: %d (seed %d)"
          % (n, counts["picture"], counts["refused"], counts["fault"], a.seed))
    return 1 if counts["fault"] else 0


if __name__ == "__main__":
    sys.exit(main())
