#!/usr/bin/env python3
"""Mends the Turtle files that the framework's LV2 helper writes into a bundle, so that they validate
against the LV2 schemas (lv2_validate). The build runs it on ZARN.lv2 after the helper:

    mend_lv2_turtle.py <bundle>

  dsp.ttl       doap:maintainer and doap:release describe a doap:Project: the plug-in is declared one.
                An empty company website or e-mail gives "<>" (the file itself): those lines go.
  ui.ttl        ui:noUserResize is a feature, not extension data, and opts:interface is extension data,
                not a feature: each leaves the list where it does not belong.
  manifest.ttl  the presets' "Program" property is used but never defined: it is defined.
Running it twice changes nothing more; a file that does not look as expected stops the build.
"""
import re
import sys
from pathlib import Path

MARK = "# Mended for the LV2 schemas."


def mend(path: Path, edits):
    text = path.read_text()
    if MARK in text:
        return
    for pattern, replacement in edits:
        text, count = re.subn(pattern, replacement, text)
        if count != 1:
            sys.exit(f"mend_lv2_turtle: {path}: expected one match of {pattern!r}, found {count}")
    path.write_text(MARK + "\n" + text)


def main(bundle: Path):
    mend(bundle / "dsp.ttl", [
        (r"\ta lv2:InstrumentPlugin ;", "\ta lv2:InstrumentPlugin , doap:Project ;"),
        (r"\t\tfoaf:homepage <> ;\n", ""),
        (r"\t\tfoaf:mbox <> ;\n", ""),
    ])
    mend(bundle / "ui.ttl", [
        (r"(lv2:extensionData[^;]*?)\t\tui:noUserResize ,\n", r"\1"),
        (r"(lv2:optionalFeature[^;]*?)\t\topts:interface ,\n", r"\1"),
    ])
    manifest = bundle / "manifest.ttl"
    text = manifest.read_text()
    if MARK not in text:
        program = re.search(r"<[^>]*:Program>", text)
        if program is None:
            sys.exit(f"mend_lv2_turtle: {manifest} names no Program property")
        manifest.write_text(text + f"\n{MARK}\n{program.group(0)}\n"
                            "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                            "\trdfs:label \"program\" ;\n"
                            "\trdfs:range xsd:int .\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(Path(sys.argv[1]))
