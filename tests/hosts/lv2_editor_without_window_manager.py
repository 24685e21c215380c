#!/usr/bin/env python3
"""The plug-ins' editors in a plain LV2 host on an X display without a window manager.

  lv2_editor_without_window_manager.py <tollivane_lv2_test_host> <directory holding TollivaneSynth.lv2>
                                       <directory holding TollivaneFX.lv2>

Our lilv host opens each plug-in's own UI inside an X window of its own (ui:parent), with plain
Xlib and Xlib's default error handlers, which print and exit on any protocol error. On a bare Xvfb
the window manager's atoms do not exist, and the plug-ins' X requests that name them fail: those
errors are the plug-ins' to take. The editors must really show in the host's window, be opened
again, and the host must play on to the end and exit 0.
"""

import os
import re
import subprocess
import sys

from private_display import start_display

SYNTH = "https://tollivane.invalid/plugins/synth"
FX = "https://tollivane.invalid/plugins/fx"
SECONDS = 5
OPENINGS = [0.5, 2.5]  # each editor is opened, then replaced by a new one
EDITOR_SIZE = "356x530"


def fail(message, output=""):
    sys.exit(f"FAIL: {message}\n{output}")


def editors_on_screen(display):
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=10).stdout
    return len(re.findall(rf"\b{EDITOR_SIZE}\+", tree)), tree


def main():
    if len(sys.argv) != 4:
        sys.exit(f"usage: {sys.argv[0]} <lv2 test host> <synth LV2 directory> <FX LV2 directory>")
    host, synth_dir, fx_dir = sys.argv[1:]

    server, display = start_display("1024x768x24")
    environment = dict(os.environ, DISPLAY=display, LV2_PATH=os.pathsep.join([synth_dir, fx_dir]))
    command = [host, "--seconds", str(SECONDS), "--parent-window"]
    for at in OPENINGS:
        command += ["--editor", "0", str(at), "--editor", "1", str(at)]
    command += [SYNTH, FX]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=environment)
    shown = None
    try:
        lines = []
        for line in process.stdout:
            lines.append(line)
            # Each second once both editors are made, until both are seen (a loaded machine may
            # map the second's window late).
            if line.startswith("level 1 ") and (shown is None or shown[0] < 2):
                shown = editors_on_screen(display)
        status = process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("the host did not quit", "".join(lines))
    finally:
        server.kill()
        server.wait()
    output = "".join(lines)

    if status != 0 or "done\n" not in lines:
        fail(f"the host exited with {status}", output)
    words = [line.split() for line in lines if line.strip()]
    for index in (0, 1):
        for at in OPENINGS:
            if ["editor", str(index), "at", f"{at:g}", "opened=1"] not in words:
                fail(f"instance {index}: no editor at {at:g} s", output)
    if shown is None or shown[0] < 2:
        fail("the editors are not in the host's window", output + (shown[1] if shown else ""))
    print("both editors showed in a plain host's window on a display without a window manager; "
          "the host played on and exited 0")


if __name__ == "__main__":
    main()
