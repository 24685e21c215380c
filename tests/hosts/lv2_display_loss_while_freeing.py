#!/usr/bin/env python3
"""The X display dies while an LV2 host (our own lilv host) frees the plug-ins.

  lv2_display_loss_while_freeing.py <tollivane_lv2_test_host> <directory holding TollivaneSynth.lv2>
                                    <directory holding TollivaneFX.lv2>

Freeing the last instance of a plug-in closes its display connection after the processor has
gone: a display that dies then, as at the end of a desktop session, must not end the host. Each run
loads the plug-ins on a private Xvfb, plays a moment, and has the host kill the server at a set
moment around the start of the frees, from a few milliseconds before to a few after. Both plug-ins
and the Synth alone; every run must exit 0 having freed everything.
"""

import os
import subprocess
import sys

from private_display import start_display

SYNTH = "https://tollivane.invalid/plugins/synth"
FX = "https://tollivane.invalid/plugins/fx"
# Microseconds from the start of the frees (negative: killed before them, then freed).
MOMENTS = [-5000, -2000, -1000, -500, 0, 200, 500, 1000, 1500, 2000, 3000, 4000, 6000]
REPEATS = 2
LOADS = [("both", [SYNTH, FX]), ("synth", [SYNTH])]


def run_once(host, lv2_path, uris, moment):
    server, display = start_display()
    environment = dict(os.environ, DISPLAY=display, LV2_PATH=lv2_path)
    command = [host, "--seconds", "0.25", "--kill-when-freeing", str(server.pid), str(moment)] + uris
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                env=environment, timeout=30)
        status, output = result.returncode, result.stdout
    except subprocess.TimeoutExpired as timeout:
        status, output = "timeout", timeout.stdout or ""
    finally:
        if server.poll() is None:
            server.kill()
        server.wait()
    if server.returncode is None or server.returncode >= 0:
        return f"the display was never killed (status {status})\n{output}"
    if status != 0 or "done\n" not in output:
        return f"the host exited with {status}\n{output}"
    return None


def main():
    if len(sys.argv) != 4:
        sys.exit(f"usage: {sys.argv[0]} <lv2 test host> <synth LV2 directory> <FX LV2 directory>")
    host, synth_dir, fx_dir = sys.argv[1:]
    lv2_path = os.pathsep.join([synth_dir, fx_dir])

    failures = []
    runs = 0
    for name, uris in LOADS:
        for moment in MOMENTS:
            for _ in range(REPEATS):
                runs += 1
                failure = run_once(host, lv2_path, uris, moment)
                if failure:
                    failures.append(f"{name}, killed at {moment} us: {failure}")
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        sys.exit(f"FAIL: {len(failures)} of {runs} runs ended the host")
    print(f"the host lived through all {runs} runs with its display killed around the frees")


if __name__ == "__main__":
    main()
