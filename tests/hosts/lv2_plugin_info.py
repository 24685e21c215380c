#!/usr/bin/env python3
"""What LV2 hosts learn about the two plug-ins, through lilv's lv2ls and lv2info.

  lv2_plugin_info.py <directory holding TollivaneSynth.lv2> <directory holding TollivaneFX.lv2>

lv2info lists the ports; the twelve parameters are LV2 patch properties, which lv2info names
only in the description it writes with -p, so their labels and defaults are read from the
bundle's own description, the file that every host reads them from.
"""

import os
import re
import subprocess
import sys
import tempfile

PARAMETERS = [
    ("inputMode", "Input Mode"),
    ("bendAmount", "Bend Amount"),
    ("frogAmount", "Frog Amount"),
    ("lofiAmount", "Lo-fi Amount"),
    ("pitchDirt", "Pitch Dirt"),
    ("glideTimeMs", "Glide Time"),
    ("audioInputGainDb", "Input"),
    ("audioAutoLevel", "Auto Level"),
    ("audioSensitivity", "Sensitivity"),
    ("audioMix", "Mix"),
    ("audioWarble", "Warp"),
    ("outputGainDb", "Output Gain"),
]

PLUGINS = [
    # uri, name, bundle, audio inputs, audio outputs, takes MIDI, default of inputMode
    ("https://tollivane.invalid/plugins/synth", "Tollivane Synth", "TollivaneSynth.lv2",
     [], ["audio_out_1", "audio_out_2"], True, 1.0),
    ("https://tollivane.invalid/plugins/fx", "Tollivane FX", "TollivaneFX.lv2",
     ["audio_in_1", "audio_in_2"], ["audio_out_1", "audio_out_2"], False, 0.0),
]

LV2 = "http://lv2plug.in/ns/lv2core#"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        sys.exit(f"FAIL: {' '.join(command)} exited with {result.returncode}: {result.stderr}")
    return result.stdout


def parse_ports(info):
    """lv2info's port blocks as {symbol: set of port types}."""
    ports = {}
    for block in re.split(r"\n\tPort \d+:\n", info)[1:]:
        symbol = re.search(r"Symbol:\s+(\S+)", block)
        types = set(re.findall(r"http://lv2plug\.in/ns/(?:lv2core|ext/atom)#(\w+Port)\b",
                               block.split("Symbol:")[0]))
        if symbol:
            ports[symbol.group(1)] = types
    return ports


def parameters_in_bundle(bundle, uri):
    """The lv2:Parameter subjects of the bundle's description, in the order written."""
    text = ""
    for name in sorted(os.listdir(bundle)):
        if name.endswith(".ttl"):
            with open(os.path.join(bundle, name), encoding="utf-8") as f:
                text += f.read() + "\n"
    prefixes = dict(re.findall(r"@prefix\s+(\w*):\s+<([^>]*)>", text))
    found = []
    for subject, body in re.findall(r"^(\S+)\n\ta lv2:Parameter ;\n(.*?)\s\.\s*$", text, re.M | re.S):
        if ":" in subject and not subject.startswith("<"):
            prefix, local = subject.split(":", 1)
            subject = prefixes.get(prefix, prefix + ":") + local
        label = re.search(r'rdfs:label "([^"]*)"', body)
        default = re.search(r"lv2:default (\S+)", body)
        found.append((subject.strip("<>"), label.group(1) if label else None,
                      float(default.group(1)) if default else None))
    return found


def check_plugin(directory, uri, name, bundle, inputs, outputs, takes_midi, input_mode_default):
    info = run("lv2info", uri)
    check(re.search(r"^\tName:\s+" + re.escape(name) + "$", info, re.M) is not None,
          f"{uri}: lv2info names it otherwise than \"{name}\"")
    check(re.search(r"Presets:\s*\n\s+Default\n", info) is not None,
          f"{name}: lv2info lists no \"Default\" preset")

    ports = parse_ports(info)
    audio_in = sorted(s for s, t in ports.items() if {"AudioPort", "InputPort"} <= t)
    audio_out = sorted(s for s, t in ports.items() if {"AudioPort", "OutputPort"} <= t)
    print(f"{name}: audio inputs {audio_in}, audio outputs {audio_out}, "
          f"all ports {sorted(ports)}")
    check(audio_in == inputs, f"{name}: audio inputs {audio_in}, expected {inputs}")
    check(audio_out == outputs, f"{name}: audio outputs {audio_out}, expected {outputs}")

    with tempfile.TemporaryDirectory() as tmp:
        description_path = os.path.join(tmp, "description.ttl")
        run("lv2info", "-p", description_path, uri)
        with open(description_path, encoding="utf-8") as f:
            description = f.read()
    takes = "http://lv2plug.in/ns/ext/midi#MidiEvent" in description
    check(takes == takes_midi,
          f"{name}: {'no' if takes_midi else 'a'} port supports MIDI events")
    writable = re.search(r"patch#writable>(.*?);", description, re.S)
    writable_ids = sorted(re.findall(re.escape(uri) + r":(\w+)>", writable.group(1))) if writable else []
    check(writable_ids == sorted(p for p, _ in PARAMETERS),
          f"{name}: lv2info shows the writable parameters {writable_ids}")

    found = parameters_in_bundle(os.path.join(directory, bundle), uri)
    expected = [(f"{uri}:{pid}", label) for pid, label in PARAMETERS]
    check([(s, l) for s, l, _ in found] == expected,
          f"{name}: parameters in the bundle, in order: {[(s, l) for s, l, _ in found]}")
    defaults = {s: d for s, _, d in found}
    check(defaults.get(f"{uri}:inputMode") == input_mode_default,
          f"{name}: inputMode defaults to {defaults.get(f'{uri}:inputMode')}, "
          f"expected {input_mode_default}")


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    directories = argv[1:]
    os.environ["LV2_PATH"] = os.pathsep.join(directories)

    listed = run("lv2ls").split()
    print("lv2ls:", " ".join(listed))
    for plugin, directory in zip(PLUGINS, directories):
        if plugin[0] not in listed:
            check(False, f"lv2ls does not list {plugin[0]}")
            continue
        check_plugin(directory, *plugin)

    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main(sys.argv)
