# The window side of test_window.py: a point cloud in a real window, moved
# on timer ticks while the test drags and clicks; each event the handler
# sees is printed as one line for the test to wait on.
#
#   window_child.py show       the session: READY, then the events, RETURNED
#   window_child.py interrupt  READY, then waits for Control-C (SIGINT)
import json
import os
import signal
import sys

import numpy as np
import vorn

grid = np.stack(np.meshgrid(np.linspace(-1, 1, 201), np.linspace(-1, 1, 201), [0.0]), -1).reshape(-1, 3)
colors = np.c_[grid[:, :2] * 0.5 + 0.5, np.full(len(grid), 0.5)]


def say(*words):
    print(*words, flush=True)


vorn.title("vorn python test")
vorn.open(320, 240)
vorn.point_size(3)
vorn.set_vertices(grid.astype(np.float32), colors)

if sys.argv[1] == "interrupt":
    def started(event):
        if event["type"] == "start":
            say("READY")
    try:
        vorn.show(started)
        say("RETURNED")
    except KeyboardInterrupt:
        say("INTERRUPTED")
    # Python's own Control-C still works afterwards.
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    try:
        os.kill(os.getpid(), signal.SIGINT)
        say("NOT AGAIN")
    except KeyboardInterrupt:
        say("AGAIN")
    sys.exit(0)

ticks = 0


def handler(event):
    global ticks
    kind = event["type"]
    if kind == "start":
        vorn.timer(50)
        say("READY")
    elif kind == "timer":
        ticks += 1
        # the points move along z on every tick; the drag turns them meanwhile
        vorn.set_vertices((grid + [0, 0, 0.001 * ticks]).astype(np.float32), colors)
        say("tick", ticks, vorn.scene_size())
        return "used"
    elif kind == "mouse" and event["button"] == -1:
        say("release", json.dumps(vorn.get_view().tolist()))
    elif kind == "click":
        say("click", json.dumps(event["pick"]))
    return None


vorn.show(handler)
say("RETURNED")
