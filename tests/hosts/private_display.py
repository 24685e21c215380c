"""A private X server (Xvfb) for one host test, on the first free display number."""

import fcntl
import os
import subprocess
import sys


def start_display(screen="640x480x24"):
    """Starts Xvfb; returns its process and display name (":N"). Ends the test when it fails."""
    # Two servers starting at once can take one number, and the second then exits: every test's
    # servers start one at a time, under the lock the JACK tests' start_xvfb takes too.
    with open(f"/tmp/tollivane-xvfb-start-{os.getuid()}.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
    if not number:
        server.kill()
        server.wait()
        sys.exit("FAIL: Xvfb did not start")
    return server, ":" + number
