#!/usr/bin/env python3
"""Writes the hostile state files that every build and format must take the same way, into the current
folder, from a valid state file (a state with every parameter away from its default) and a fresh one
saved through the VST3 build (whose component block carries the VST3 wrapper's private-data trailer):

    hostile_states.py <valid state file> <fresh VST3 state file>

Plain cases: garbage (random bytes), truncated (the valid state cut in half), raw-garbage (random bytes
behind the binary XML magic, as the plug-in's own block), deep (nesting 100,000 deep), nonfinite (NaN,
infinities, a number that is not one and one out of range), unknown (an element of another plug-in).
Parser cases, which once hung, crashed or read past the end in the framework's parser or VST3 wrapper
before any of our code ran (taking from 25 s to minutes): entities, attributes, cut-character,
repeated-kick, instruction-text, trailer-size, trailer-properties.
Prints "<name> plain|parser", one case a line; each case is <name>.state.
"""
import random
import struct
import subprocess
import sys
from pathlib import Path

TOOL = Path(__file__).with_name("host_state.py")
sys.path.insert(0, str(TOOL.parent))
import host_state  # noqa: E402

PRIVATE_MAGIC = b"JUCEPrivateData"


def parser_cases(fresh_state):
    fresh = host_state.component_block(fresh_state)
    private_size = struct.unpack_from("<Q", fresh, len(fresh) - len(PRIVATE_MAGIC) - 8)[0]
    plugin_block = fresh[: len(fresh) - len(PRIVATE_MAGIC) - 16 - private_size]

    def trailer(private: bytes, size_field: int) -> bytes:
        return plugin_block + bytes(8) + private + struct.pack("<Q", size_field) + PRIVATE_MAGIC

    head = b'<?xml version="1.0" encoding="UTF-8"?> <ZARNSettings kickFileName="*fat*" version="1.0.0"'
    volume = b'<PARAM id="volume" value="0.1"/></ZARNSettings>'
    cases = {
        "entities": host_state.block_from_xml(head + b' a="' + b"&amp;" * 1500000 + b'">' + volume),
        "attributes": host_state.block_from_xml(head + b"".join(b' a%d=""' % i for i in range(65534)) + b">" + volume),
        "cut-character": struct.pack("<II", 0x21324356, 18) + b'<ZARNSettings a="\xff',
        "repeated-kick": host_state.block_from_xml(head + b' kickFileName="*raw*">' + volume),
        "instruction-text": host_state.block_from_xml(head + b"><?p?>x" + volume),
        "trailer-size": trailer(b"", 1 << 31),
        "trailer-properties": trailer(PRIVATE_MAGIC + b"\0" + bytes([4, 0xFF, 0xFF, 0xFF, 0x7F]) + b"Bypass\0"
                                      + bytes([1, 1, 2, 0]), len(PRIVATE_MAGIC) + 1 + 5 + 7 + 4),
    }
    for name, component in cases.items():
        Path(name + ".state").write_bytes(host_state.host_state(component))
    return list(cases)


def main(valid, fresh):
    rng = random.Random(17)
    Path("garbage.state").write_bytes(bytes(rng.randrange(256) for _ in range(4096)))
    whole = Path(valid).read_bytes()
    Path("truncated.state").write_bytes(whole[: len(whole) // 2])
    Path("raw-garbage.bin").write_bytes(b"VC2!" + bytes(rng.randrange(256) for _ in range(2048)))
    Path("deep.xml").write_text('<ZARNSettings kickFileName="*808*">' + "<a>" * 100000 + "</a>" * 100000
                                + "</ZARNSettings>")
    Path("nonfinite.xml").write_text(
        '<ZARNSettings kickFileName="*fat*"><PARAM id="volume" value="nan"/><PARAM id="tune" value="inf"/>'
        '<PARAM id="color" value="-inf"/><PARAM id="detune" value="abc"/><PARAM id="bassGain" value="1e400"/>'
        '<PARAM id="brightness" value="0.9"/></ZARNSettings>')
    Path("unknown.xml").write_text('<SomethingElse kickFileName="*raw*"><PARAM id="volume" value="0.1"/></SomethingElse>')
    subprocess.run([sys.executable, str(TOOL), "wrap-raw", "raw-garbage.bin", "raw-garbage.state"], check=True)
    for name in ("deep", "nonfinite", "unknown"):
        subprocess.run([sys.executable, str(TOOL), "wrap", f"{name}.xml", f"{name}.state"], check=True)
    for name in ("garbage", "truncated", "raw-garbage", "deep", "nonfinite", "unknown"):
        print(name, "plain")
    for name in parser_cases(fresh):
        print(name, "parser")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
