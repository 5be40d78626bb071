"""An X server of a script's own, for the end-to-end test and the benchmark."""

import os
import subprocess
import sys


def start_x_server(who, screen="800x1000x24"):
    """Starts Xvfb on a free display (it picks one itself, so parallel runs do not collide) and returns the
    server's process and its DISPLAY; exits naming who asked if it does not start."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        sys.exit(who + "Xvfb did not start")
    return server, ":" + number
