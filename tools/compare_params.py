#!/usr/bin/env python3
"""Compares the parameters that a CLAP or LV2 host sees of ZARN with those a VST3 host sees, from the
test host's `info` output of each:

    compare_params.py <vst3 info> <other info> --format clap|lv2 --ids <table>

The plug-in's 27 parameters must come in both with the same names; for CLAP also in the same order, with
the same value texts at the bottom, top and default of their range and the same automatable flags; for
LV2 (whose hosts show plain numbers, not the plug-in's texts) the same bottom, top and default values to
the precision of the VST3 texts. LV2 has no word for "not automatable" on a patch parameter, so its
flags are not compared. Each format's parameter ids must be those of the table (one line per
parameter: name, VST3 id, CLAP id, LV2 id), so that projects saved with one build open with the next.
The host's own parameters (VST3: "Bypass" and the "MIDI CC" controllers; LV2: "Bypass") are left out.
"""
import argparse
import re
import sys

LINE = re.compile(r'^\s+\d+ "(.*)" label="(.*)" min="(.*)" max="(.*)" default="(.*)" steps=\d+ '
                  r'automatable=(yes|no)(?: id=(.*))?$')
HOST_OWN = re.compile(r"^(Bypass|MIDI CC \d+\|\d+)$")


def parameters(path):
    result = []
    for line in open(path):
        m = LINE.match(line.rstrip("\n"))
        if m and not HOST_OWN.match(m.group(1)):
            name, _, low, high, default, automatable, pid = m.groups()
            result.append(dict(name=name, low=low, high=high, default=default,
                               automatable=automatable, id=pid or ""))
    return result


def close(vst3_text, other_text):
    """The other format's number equals the VST3 text's number to the text's last decimal."""
    decimals = len(vst3_text.split(".")[1]) if "." in vst3_text else 0
    return abs(float(vst3_text) - float(other_text)) <= 0.5 * 10 ** -decimals + 1e-9


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vst3")
    parser.add_argument("other")
    parser.add_argument("--format", choices=["clap", "lv2"], required=True)
    parser.add_argument("--ids", required=True)
    args = parser.parse_args()

    vst3, other = parameters(args.vst3), parameters(args.other)
    errors = []
    if len(vst3) != 27 or len(other) != 27:
        errors.append(f"parameter counts: VST3 {len(vst3)}, {args.format} {len(other)} (27 expected)")
    if sorted(p["name"] for p in vst3) != sorted(p["name"] for p in other):
        errors.append("the names differ")
    if args.format == "clap" and [p["name"] for p in vst3] != [p["name"] for p in other]:
        errors.append("the order differs")

    table = {}
    for line in open(args.ids):
        if line.strip() and not line.startswith("#"):
            name, vst3_id, clap_id, lv2_id = line.split()
            table[name] = {"vst3": vst3_id, "clap": clap_id, "lv2": lv2_id}

    by_name = {p["name"]: p for p in other}
    for v in vst3:
        o = by_name.get(v["name"])
        if o is None:
            continue
        for key in ("low", "high", "default"):
            same = v[key] == o[key] if args.format == "clap" else close(v[key], o[key])
            if not same:
                errors.append(f'{v["name"]}: {key} "{v[key]}" in VST3, "{o[key]}" in {args.format}')
        if args.format == "clap" and v["automatable"] != o["automatable"]:
            errors.append(f'{v["name"]}: automatable {v["automatable"]} in VST3, {o["automatable"]} in CLAP')
        expected = table.get(v["name"])
        if expected is None:
            errors.append(f'{v["name"]}: not in {args.ids}')
            continue
        for fmt, p in (("vst3", v), (args.format, o)):
            if p["id"] != expected[fmt]:
                errors.append(f'{v["name"]}: {fmt} id {p["id"]}, the table says {expected[fmt]}')

    for e in errors:
        print(e)
    if errors:
        return 1
    automatable = sum(p["automatable"] == "yes" for p in other)
    print(f"{len(other)} parameters alike in VST3 and {args.format}"
          + (f" ({automatable} automatable)" if args.format == "clap" else "") + ", ids as in the table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
