#!/usr/bin/env python3
"""Mutates real model files and runs vorn-view --output on each mutant.

Every mutant ends one of three ways:
  picture  status 0 and a PNG file
  refused  status 1 and one line on standard error, no PNG
  fault    anything else: a crash, a hang, more lines, output on standard
           output, a status 0 without a picture
The mutants come from real files the tests use (Debian's
assimp-testmodels): bits flipped, the file cut short, the
counts of a text header inflated, bytes dropped or repeated. Faults are kept
in the output folder to replay. Exits 1 if there was any fault.

  scripts/mutate.py VORN_VIEW [--seconds 60] [--seed 1] [--out DIR]
"""
import argparse
import os
import random
import re
import shutil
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
    counts = {"picture": 0, "refused": 0, "fault": 0}
    end = time.monotonic() + a.seconds
    n = 0
    # Each model's folder is copied once: a glTF or OBJ file names others
    # beside it. A mutant is written beside the original, under a name of
    # its own with the same extension.
    folders = {}
    for model in models:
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
            if cls == "fault":
                keep = os.path.join(out, "fault-%d-%s-%s" % (n, kind, os.path.basename(model)))
                shutil.copyfile(path, keep)
                print("fault: %s (%s of %s): %s" % (keep, kind, model, note), file=sys.stderr)
            os.remove(path)
            n += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("mutants: %d, pictures: %d, refused: %d, faults: %d (seed %d)"
          % (n, counts["picture"], counts["refused"], counts["fault"], a.seed))
    return 1 if counts["fault"] else 0


if __name__ == "__main__":
    sys.exit(main())
