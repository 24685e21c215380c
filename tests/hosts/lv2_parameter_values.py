#!/usr/bin/env python3
"""The parameter values an LV2 host learns from the two plug-ins, in our own lilv host.

  lv2_parameter_values.py <tollivane_lv2_test_host> <directory holding TollivaneSynth.lv2>
                          <directory holding TollivaneFX.lv2>

One run, two instances of each plug-in. The first gets twelve values away from the defaults;
at 1 s its state goes into the second, and at 2 s the second's own state goes back into it,
a restore that changes no value. A host that keeps its own copy of the values must hear all
twelve from the plug-in after the load (the defaults) and after each restore (the state's),
and both kinds of plug-in keep sounding whatever mode the restored inputMode names.
"""

import os
import subprocess
import sys

SYNTH = "https://tollivane.invalid/plugins/synth"
FX = "https://tollivane.invalid/plugins/fx"

# id: (default, value set before the save), in plain units; inputMode is per plug-in below.
PARAMETERS = {
    "bendAmount": (12.0, 3.5),
    "frogAmount": (0.0, 0.75),
    "lofiAmount": (0.25, 0.5),
    "pitchDirt": (0.25, 0.9),
    "glideTimeMs": (6.0, 88.8),
    "audioInputGainDb": (0.0, -7.5),
    "audioAutoLevel": (1.0, 0.0),
    "audioSensitivity": (0.5, 0.1),
    "audioMix": (0.85, 0.3),
    "audioWarble": (0.25, 0.6),
    "outputGainDb": (-3.0, 6.0),
}

# (uri, source instance, target instance, inputMode default, inputMode set): the state names
# the other mode, which the plug-in stores but does not play in.
PLUGINS = [
    (SYNTH, 0, 1, 1.0, 0.0),
    (FX, 2, 3, 0.0, 1.0),
]

SECONDS = 3
# Below the finest step of any parameter (0.001), above a float's rounding of the largest value.
TOLERANCE = 2e-4

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def values(uri, which):
    """All twelve plain values of a plug-in: its defaults (which=0) or the ones set (which=1)."""
    mode = [p for p in PLUGINS if p[0] == uri][0][3 + which]
    result = {"inputMode": mode}
    result.update({name: pair[which] for name, pair in PARAMETERS.items()})
    return result


def segments(lines, index):
    """The values an instance reported, split at each restore into it: [(label, {id: value})]."""
    result = [("after the load", {})]
    for words in lines:
        if words[0] == "restored" and int(words[1]) == index:
            result.append((f"after the restore from instance {words[3]} at {words[5]} s", {}))
        elif words[0] == "value" and int(words[1]) == index:
            result[-1][1][words[2]] = float(words[3])
    return result


def check_reported(index, label, reported, expected):
    check(set(reported) == set(expected),
          f"instance {index} {label}: reported {sorted(reported)}, not all twelve parameters")
    for name, value in expected.items():
        if name in reported:
            check(abs(reported[name] - value) <= TOLERANCE,
                  f"instance {index} {label}: {name} is {reported[name]}, should be {value}")


def main():
    if len(sys.argv) != 4:
        sys.exit(f"usage: {sys.argv[0]} <lv2 test host> <synth LV2 directory> <FX LV2 directory>")
    host, synth_dir, fx_dir = sys.argv[1:]

    command = [host, "--seconds", str(SECONDS)]
    for uri, source, target, _, _ in PLUGINS:
        for name, value in values(uri, 1).items():
            command += ["--set", str(source), f"{name}={value}"]
        command += ["--save-and-restore", str(source), str(target), "1"]
        command += ["--save-and-restore", str(target), str(target), "2"]
    command += [SYNTH, SYNTH, FX, FX]

    environment = dict(os.environ, LV2_PATH=os.pathsep.join([synth_dir, fx_dir]))
    result = subprocess.run(command, capture_output=True, text=True, timeout=60, env=environment)
    if result.returncode != 0 or "done" not in result.stdout.splitlines():
        sys.exit(f"FAIL: the host exited with {result.returncode}:\n{result.stderr}\n{result.stdout}")

    lines = [line.split() for line in result.stdout.splitlines() if line.strip()]

    for uri, source, target, _, _ in PLUGINS:
        reported = segments(lines, target)
        check(len(reported) == 3, f"instance {target}: {len(reported) - 1} restores, not 2")
        for (label, seen), expected in zip(reported, [values(uri, 0), values(uri, 1), values(uri, 1)]):
            check_reported(target, label, seen, expected)

    # Every second of every instance sounds and is finite, the restored ones' too.
    levels = {}
    for words in lines:
        if words[0] == "level":
            fields = dict(word.split("=") for word in words[3:])
            levels[(int(words[1]), int(words[2]))] = (float(fields["rms"]), fields["finite"] == "1")
    for index in range(4):
        for second in range(SECONDS):
            level = levels.get((index, second))
            check(level is not None, f"instance {index}: no level for second {second}")
            if level is not None:
                rms, finite = level
                check(finite, f"instance {index}: a sample of second {second} is not finite")
                check(rms > 0.005, f"instance {index}: second {second} is silent (RMS {rms})")

    if failures:
        print(result.stdout, file=sys.stderr)
        sys.exit(f"{len(failures)} failures")
    print("all twelve values reported after the load and after each restore, by both plug-ins")


if __name__ == "__main__":
    main()
