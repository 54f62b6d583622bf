#!/usr/bin/env python3
"""Reads and writes the state files of zarn_host (save-state --out, render/save-state --state).

A state file is what a VST3 host keeps: the framework's binary XML block ("VC2!", a little-endian
length, the XML text) holding <VST3PluginState><IComponent>, whose text is the plug-in's own state
block in the framework's base64 form ("<size>.<characters>").

    host_state.py component <state file>              prints the plug-in's state XML
    host_state.py wrap <xml file|-> <state file>      writes a state file around the XML
    host_state.py wrap-raw <binary file> <state file> writes a state file around any bytes
    host_state.py same <a> <b>                        exit 0 when both hold the same parameters and kick
"""
import re
import struct
import sys
import xml.etree.ElementTree as ET

MAGIC = 0x21324356
TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def block_from_xml(text: bytes) -> bytes:
    body = text + b"\0"
    return struct.pack("<II", MAGIC, len(body)) + body


def xml_from_block(block: bytes) -> bytes:
    magic, length = struct.unpack_from("<II", block)
    if magic != MAGIC:
        raise ValueError("not a binary XML block")
    return block[8:8 + length].rstrip(b"\0")


def encode64(data: bytes) -> str:
    # Six bits at a time from the lowest bit of the first byte upwards, as the framework's MemoryBlock:
    # every three bytes (24 bits, little-endian) give four characters. Linear in the data.
    count = (len(data) * 8) // 6 + 3
    padded = data + bytes(3 + (-len(data)) % 3)
    chars = []
    for k in range(0, len(padded), 3):
        value = int.from_bytes(padded[k:k + 3], "little")
        chars.append(TABLE[value & 63] + TABLE[(value >> 6) & 63] + TABLE[(value >> 12) & 63] + TABLE[value >> 18])
    return f"{len(data)}." + "".join(chars)[:count]


def decode64(text: str) -> bytes:
    size, chars = text.split(".", 1)
    index = {c: i for i, c in enumerate(TABLE)}
    chars += "." * ((-len(chars)) % 4)
    out = bytearray()
    for k in range(0, len(chars), 4):
        value = index[chars[k]] | index[chars[k + 1]] << 6 | index[chars[k + 2]] << 12 | index[chars[k + 3]] << 18
        out += value.to_bytes(3, "little")
    size = int(size)
    return bytes(out[:size]) + bytes(max(0, size - len(out)))


def component_block(state_file: str) -> bytes:
    host = ET.fromstring(xml_from_block(open(state_file, "rb").read()))
    return decode64(host.find("IComponent").text.strip())


def host_state(component: bytes) -> bytes:
    text = b'<?xml version="1.0" encoding="UTF-8"?>\n\n<VST3PluginState><IComponent>' \
        + encode64(component).encode() + b"</IComponent></VST3PluginState>"
    return block_from_xml(text)


def number(text):
    """A value text as a number where it is one; a missing or other text as it is."""
    try:
        return float(text)
    except (TypeError, ValueError):
        return text


def summary(state_file: str):
    """The parameters (as numbers) and the kick name that a state holds."""
    component = component_block(state_file)
    # The framework's wrapper may append private data after the plug-in's own block.
    magic, length = struct.unpack_from("<II", component)
    root = ET.fromstring(component[8:8 + length].rstrip(b"\0"))
    params = {p.get("id"): number(p.get("value")) for p in root.iter("PARAM")}
    return params, root.get("kickFileName", "")


def main(argv):
    if len(argv) == 3 and argv[1] == "component":
        block = component_block(argv[2])
        magic, length = struct.unpack_from("<II", block)
        sys.stdout.write(block[8:8 + length].rstrip(b"\0").decode("utf-8", "replace") + "\n")
        return 0
    if len(argv) == 4 and argv[1] == "wrap":
        text = sys.stdin.buffer.read() if argv[2] == "-" else open(argv[2], "rb").read()
        open(argv[3], "wb").write(host_state(block_from_xml(text)))
        return 0
    if len(argv) == 4 and argv[1] == "wrap-raw":
        open(argv[3], "wb").write(host_state(open(argv[2], "rb").read()))
        return 0
    if len(argv) == 4 and argv[1] == "same":
        a, b = summary(argv[2]), summary(argv[3])
        if a == b:
            return 0
        keys = sorted(set(a[0]) | set(b[0]))
        for k in keys:
            if a[0].get(k) != b[0].get(k):
                print(f"  {k}: {a[0].get(k)} != {b[0].get(k)}")
        if a[1] != b[1]:
            print(f"  kickFileName: {a[1]!r} != {b[1]!r}")
        return 1
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
