#!/usr/bin/env python3
"""Writes the hostile state files that every build and format must take the same way, into the current
folder, from a valid state file (a state with every parameter away from its default):

    hostile_states.py <valid state file>

garbage.state (random bytes), truncated.state (the valid state cut in half), raw-garbage.state (random
bytes behind the binary XML magic, as the plug-in's own block), deep.state (nesting 100,000 deep),
nonfinite.state (NaN, infinities, a number that is not one and one out of range), unknown.state (an
element of another plug-in). Prints their names, one a line.
"""
import random
import subprocess
import sys
from pathlib import Path

TOOL = Path(__file__).with_name("host_state.py")


def main(valid):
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
        print(name)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
