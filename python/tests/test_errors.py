# Set-up failures that end a C++ program with one line and status 1 are
# RuntimeError here, with that line, and the interpreter goes on: each case
# runs in a fresh interpreter, which then draws a picture to show that the
# canvas still works.
import os
import subprocess
import sys

import pytest

AFTER = """
vorn.open_offscreen(32, 24)
vorn.set_vertices(np.zeros((1, 3), np.float32))
print("alive", vorn.render(32, 24).shape)
"""

CASES = [
    ("zero width offscreen", "vorn.open_offscreen(0, 24)", {},
     "Couldn't open a 0 x 24 offscreen canvas: width and height must be positive"),
    ("window after offscreen", "vorn.open_offscreen(8, 8); vorn.open(64, 48)", {},
     "Couldn't open a window: this canvas is offscreen"),
    ("zero width window", "vorn.open(0, 48)", {},
     "Couldn't open a 0 x 48 window: width and height must be positive"),
    ("no OpenGL", "vorn.open(64, 48)", {"SDL_VIDEODRIVER": "dummy"},
     "Couldn't set video mode: "),
]


@pytest.mark.parametrize("what,call,env,line", CASES, ids=[c[0] for c in CASES])
def test_failed_set_up_is_runtime_error(what, call, env, line):
    script = f"""
import numpy as np, vorn
try:
    {call}
    print("no error")
except RuntimeError as e:
    print("RuntimeError", e)
{AFTER}
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, **env))
    assert done.returncode == 0, done.stderr
    out = done.stdout.splitlines()
    assert out[0].startswith("RuntimeError " + line), what
    assert out[1].startswith("alive"), what
