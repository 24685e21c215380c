#!/usr/bin/env python3
"""Both plug-ins in one LV2 host process (our own lilv host) when their X display dies.

  lv2_display_loss.py <tollivane_lv2_test_host> <directory holding TollivaneSynth.lv2>
                      <directory holding TollivaneFX.lv2>

The host runs the Synth and the FX on a private Xvfb, which is killed a second in, as a crashed
or shut-down X server goes. The host must live on: both keep sounding every second to the end,
each opens its editor when asked afterwards, the process spends at most half a core in
the seconds without a display, before the editors and after they have been made, and it unloads
both and exits 0.
"""

import os
import signal
import subprocess
import sys

from private_display import start_display

SYNTH = "https://tollivane.invalid/plugins/synth"
FX = "https://tollivane.invalid/plugins/fx"
SECONDS = 9
EDITOR_AT = 4
# Whole seconds of audio measured: the display is gone by the first; the editors are made, and
# first painted, a second or more before the second stretch.
QUIET_SECONDS = [(2, EDITOR_AT - 1), (EDITOR_AT + 2, SECONDS - 1)]


def fail(message, output=""):
    sys.exit(f"FAIL: {message}\n{output}")


def main():
    if len(sys.argv) != 4:
        sys.exit(f"usage: {sys.argv[0]} <lv2 test host> <synth LV2 directory> <FX LV2 directory>")
    host, synth_dir, fx_dir = sys.argv[1:]

    server, display = start_display()
    environment = dict(os.environ, DISPLAY=display, LV2_PATH=os.pathsep.join([synth_dir, fx_dir]))
    command = [host, "--seconds", str(SECONDS), "--editor", "0", str(EDITOR_AT),
               "--editor", "1", str(EDITOR_AT), SYNTH, FX]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=environment)
    try:
        lines = []
        for line in process.stdout:
            lines.append(line)
            # The first second played: the plug-ins are loaded and connected to the display.
            if line.startswith("level 1 0 ") and server.poll() is None:
                server.send_signal(signal.SIGKILL)
                server.wait()
        status = process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("the host did not quit", "".join(lines))
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    output = "".join(lines)

    if server.returncode != -signal.SIGKILL:
        fail("the display was never ended", output)
    if status != 0 or "done\n" not in lines:
        fail(f"the host exited with {status}", output)

    words = [line.split() for line in lines if line.strip()]
    for index in (0, 1):
        for second in range(SECONDS):
            level = [w for w in words if w[:3] == ["level", str(index), str(second)]]
            if not level:
                fail(f"instance {index}: no level for second {second}", output)
            fields = dict(word.split("=") for word in level[0][3:])
            if fields["finite"] != "1" or float(fields["rms"]) < 0.005:
                fail(f"instance {index}: second {second} is silent or not finite", output)
        if ["editor", str(index), "at", str(EDITOR_AT), "opened=1"] not in words:
            fail(f"instance {index}: no editor after the display went", output)

    # Processor time of the whole process by the end of each second: each stretch is paced in
    # real time, a second of audio a second.
    used = {int(w[1]): float(w[2]) for w in words if w[0] == "cpu"}
    for first, last in QUIET_SECONDS:
        if first - 1 not in used or last not in used:
            fail(f"no processor time for seconds {first} to {last}", output)
        share = (used[last] - used[first - 1]) / (last - first + 1)
        print(f"seconds {first} to {last}: {share:.1%} of a core")
        # A loop spinning on the dead connection takes a whole core; a loaded machine can lift
        # the host's own share past a quarter.
        if share > 0.5:
            fail(f"the host used {share:.1%} of a core in seconds {first} to {last}", output)
    print("both plug-ins played on, opened their editors and unloaded after their display went")


if __name__ == "__main__":
    main()
