# The module in a real window on the test's X display (Xvfb), driven by
# xdotool and xclose as a user would: drags, clicks, the close button and
# Control-C. The child process (window_child.py) prints what its handler
# sees; the test waits for those lines, never for a time.
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

pytestmark = pytest.mark.skipif(not os.environ.get("DISPLAY") or not shutil.which("xdotool")
                                or not os.environ.get("XCLOSE"),
                                reason="needs DISPLAY (an X server such as Xvfb), xdotool and "
                                       "XCLOSE (the tests' xclose program)")

CHILD = os.path.join(os.path.dirname(__file__), "window_child.py")
WAIT = 60  # seconds: only a guard against a hung child, never a measure


class Child:
    def __init__(self, mode):
        self.proc = subprocess.Popen([sys.executable, CHILD, mode], stdout=subprocess.PIPE,
                                     text=True, env=dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1"))
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, start):
        """The next line starting with `start`, skipping others."""
        while True:
            line = self.lines.get(timeout=WAIT)
            assert line is not None, f"the child ended before {start!r}"
            if line.startswith(start):
                return line

    def finish(self):
        status = self.proc.wait(timeout=WAIT)
        return status


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True,
                          text=True).stdout


def test_ticks_drag_click_and_close():
    xdotool("mousemove", 1000, 700)
    child = Child("show")
    try:
        child.wait_for("READY")
        window = xdotool("search", "--sync", "--onlyvisible", "--name", "vorn python test").split()[0]
        # the timer moves the points: each tick stores the whole cloud again
        assert child.wait_for("tick 1 ").split()[2] == str(201 * 201)
        child.wait_for("tick 2 ")
        # a real left drag turns the scene while the ticks go on
        xdotool("mousemove", "--window", window, 160, 120)
        xdotool("mousedown", 1)
        xdotool("mousemove", "--window", window, 220, 120)
        xdotool("mouseup", 1)
        view = np.array(json.loads(child.wait_for("release ").split(" ", 1)[1]))
        assert abs(view[0, 2]) > 0.1, "the drag turned the scene about its y axis"
        ticks_after_drag = int(child.wait_for("tick ").split()[1])
        assert ticks_after_drag > 2
        # a click at the centre picks one of the points
        xdotool("mousemove", "--window", window, 160, 120)
        xdotool("click", 1)
        hit = json.loads(child.wait_for("click ").split(" ", 1)[1])
        assert hit is not None and hit["object"] == "" and hit["mode"] == "points"
        assert len(hit["vertices"]) == 1 and 0 <= hit["element"] < 201 * 201
        assert abs(hit["point"][0]) < 0.3 and abs(hit["point"][1]) < 0.3
        # the close button ends show()
        subprocess.run([os.environ["XCLOSE"], window], check=True)
        child.wait_for("RETURNED")
        assert child.finish() == 0
    finally:
        if child.proc.poll() is None:
            child.proc.kill()


def test_control_c_ends_show_with_keyboard_interrupt():
    child = Child("interrupt")
    try:
        child.wait_for("READY")
        child.proc.send_signal(signal.SIGINT)
        child.wait_for("INTERRUPTED")
        child.wait_for("AGAIN")
        assert child.finish() == 0
    finally:
        if child.proc.poll() is None:
            child.proc.kill()
