#!/usr/bin/env python3
"""Reads and writes the "inputMode" of the saved state in the standalone's settings file.

  state_tool.py get <settings file>          prints the "inputMode" value of the saved state
  state_tool.py set <settings file> <value>  rewrites that value, and nothing else, in place
  state_tool.py block <value>                prints the stored text of a state block that holds
                                             only "inputMode" (the others keep their defaults)

The state block is stored under "filterState" as JUCE's MemoryBlock::toBase64Encoding text,
"<size>.<characters>": six bits per character, least significant first, in JUCE's own
alphabet. The block: "VC2!", the XML length (32-bit little-endian), the XML, a zero byte.
"""

import re
import sys
import xml.etree.ElementTree as ET

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
STATE = re.compile(r'(<VALUE name="filterState" val=")([^"]*)(")')


def decode(text):
    size_text, dot, chars = text.partition(".")
    size = int(size_text)
    if not dot or len(chars) != (size * 8 + 5) // 6 or any(c not in ALPHABET for c in chars):
        sys.exit(f"not the base64 text of a {size}-byte block: {text[:40]}...")
    bits = 0
    for i, c in enumerate(chars):
        bits |= ALPHABET.index(c) << (6 * i)
    return (bits & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def encode(data):
    bits = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(ALPHABET[(bits >> (6 * i)) & 63] for i in range(count))


def parse_block(data):
    length = int.from_bytes(data[4:8], "little")
    if data[:4] != b"VC2!" or len(data) != length + 9 or data[-1] != 0:
        sys.exit(f"not a saved state block: {data[:16]!r}...")
    root = ET.fromstring(data[8:8 + length])
    if root.tag.lower() != "parameters":
        sys.exit(f"saved state has the root element {root.tag}")
    found = [p for p in root.iter("PARAM") if p.get("id") == "inputMode"]
    if len(found) != 1:
        sys.exit(f"saved state has {len(found)} inputMode elements")
    return root, found[0]


def make_block(root):
    body = ('<?xml version="1.0" encoding="UTF-8"?> ' + ET.tostring(root, encoding="unicode")).encode("utf-8")
    block = b"VC2!" + len(body).to_bytes(4, "little") + body + b"\0"
    assert decode(encode(block)) == block
    return encode(block)


def read_state(path):
    text = open(path, encoding="utf-8").read()
    states = STATE.findall(text)
    if len(states) != 1:
        sys.exit(f"{len(states)} saved states in {path}")
    return text, parse_block(decode(states[0][1]))


def main(argv):
    command = argv[1]
    if command == "block":
        root = ET.Element("Parameters")
        ET.SubElement(root, "PARAM", id="inputMode", value=argv[2])
        print(make_block(root))
        return
    path = argv[2]
    text, (root, param) = read_state(path)
    if command == "get":
        print(format(float(param.get("value")), "g"))
    else:
        param.set("value", argv[3])
        text = STATE.sub(lambda m: m.group(1) + make_block(root) + m.group(3), text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main(sys.argv)
