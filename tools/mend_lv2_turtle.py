#!/usr/bin/env python3
"""Mends the Turtle files that the framework's LV2 helper writes into a bundle, so that they validate
against the LV2 schemas (lv2_validate) and tell a host which outputs make the stereo main pair and which
the mono bass output. The build runs it on ZARN.lv2 after the helper:

    mend_lv2_turtle.py <bundle>
    mend_lv2_turtle.py --check-outputs <bundle>

  dsp.ttl       doap:maintainer and doap:release describe a doap:Project: the plug-in is declared one.
                An empty company website or e-mail gives "<>" (the file itself): those lines go.
                The two output groups are generic pg:OutputGroups: the main one becomes a pg:StereoGroup
                (ports 0 and 1, left and right) and the bass one a pg:MonoGroup (port 2, centre), each
                with its pg:elements and an rdfs:label (the group name a host such as Ardour shows),
                and the three output ports are named after what they carry.
  ui.ttl        ui:noUserResize is a feature, not extension data, and opts:interface is extension data,
                not a feature: each leaves the list where it does not belong.
  manifest.ttl  the presets' "Program" property is used but never defined: it is defined.
Running it twice changes nothing more; a file that does not look as expected stops the build.

--check-outputs reads the bundle's dsp.ttl as a graph (through sordi, not the text this script edits)
and exits 1 unless a host finds there: exactly three audio outputs; the plug-in's pg:mainOutput a
pg:StereoGroup whose elements 0 and 1 are left and right, holding port 0 (left) and port 1 (right);
port 2 (centre) in another group, a pg:MonoGroup whose element 0 is the centre; a label on each group.
"""
import re
import subprocess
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


PG = "http://lv2plug.in/ns/ext/port-groups#"

# The output groups as the framework writes them (its bus names), and what each becomes. The
# framework's hosting reads groups and designations to rebuild the buses, so names, symbols and the
# pg:OutputGroup type stay; the group's kind, its elements and a label are added.
OUTPUT_GROUPS = [
    ("output_group_1", "Output", "StereoGroup", "Main", [(0, "left"), (1, "right")]),
    ("output_group_2", "splitBass", "MonoGroup", "Bass", [(0, "center")]),
]

# The output ports: index, symbol, the framework's name, group, designation, and the name given.
OUTPUT_PORTS = [
    (0, "audio_out_1", "Audio Out 1", "output_group_1", "left", "Main Left"),
    (1, "audio_out_2", "Audio Out 2", "output_group_1", "right", "Main Right"),
    (2, "audio_out_3", "Audio Out 3", "output_group_2", "center", "Bass"),
]


def output_group_edits():
    edits = []
    for symbol, name, kind, label, elements in OUTPUT_GROUPS:
        members = " , ".join(f"[ lv2:index {i} ; lv2:designation pg:{d} ]" for i, d in elements)
        edits.append((
            rf'plug:{symbol}\n\ta pg:OutputGroup ;\n\tlv2:name "{name}" ;\n\tlv2:symbol "{symbol}" \.\n',
            f'plug:{symbol}\n\ta pg:OutputGroup , pg:{kind} ;\n\tlv2:name "{name}" ;\n'
            f'\trdfs:label "{label}" ;\n\tlv2:symbol "{symbol}" ;\n\tpg:element {members} .\n'))
    for index, symbol, name, group, designation, new_name in OUTPUT_PORTS:
        edits.append((
            rf'(\t\tlv2:index {index} ;\n\t\tlv2:symbol "{symbol}" ;\n)\t\tlv2:name "{name}" ;\n'
            rf'(\t\tpg:group plug:{group} ;\n)\t\tlv2:designation <{PG}{designation}> ;\n',
            rf'\1\t\tlv2:name "{new_name}" ;\n\2\t\tlv2:designation pg:{designation} ;\n'))
    return edits


def main(bundle: Path):
    mend(bundle / "dsp.ttl", [
        (r"\ta lv2:InstrumentPlugin ;", "\ta lv2:InstrumentPlugin , doap:Project ;"),
        (r"\t\tfoaf:homepage <> ;\n", ""),
        (r"\t\tfoaf:mbox <> ;\n", ""),
    ] + output_group_edits())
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


LV2 = "http://lv2plug.in/ns/lv2core#"
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label"
TRIPLE = re.compile(r'(<[^>]*>|_:\S+) <([^>]*)> (<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@\S+)?) \.$')


def read_graph(ttl: Path):
    ntriples = subprocess.run(["sordi", str(ttl)], check=True, capture_output=True, text=True).stdout
    graph = {}
    for line in ntriples.splitlines():
        match = TRIPLE.match(line.strip())
        if match is None:
            sys.exit(f"mend_lv2_turtle: cannot read sordi's line {line!r}")
        subject, predicate, obj = match.groups()
        value = obj.split('"')[1] if obj.startswith('"') else obj.strip("<>")
        graph.setdefault((subject.strip("<>"), predicate), []).append(value)
    return graph


def check_outputs(bundle: Path):
    graph = read_graph(bundle / "dsp.ttl")
    values = lambda subject, predicate: graph.get((subject, predicate), [])  # noqa: E731
    plugins = [s for (s, p), objs in graph.items() if p == RDF_TYPE and LV2 + "InstrumentPlugin" in objs]
    if len(plugins) != 1:
        return [f"expected one instrument plug-in, found {len(plugins)}"]
    plugin, faults = plugins[0], []
    outputs = {}
    for port in values(plugin, LV2 + "port"):
        if {LV2 + "OutputPort", LV2 + "AudioPort"} <= set(values(port, RDF_TYPE)):
            outputs[int(values(port, LV2 + "index")[0])] = port
    if sorted(outputs) != [0, 1, 2]:
        return [f"expected audio outputs 0, 1 and 2, found {sorted(outputs)}"]

    def element_designations(group):
        return {int(values(e, LV2 + "index")[0]): values(e, LV2 + "designation")
                for e in values(group, PG + "element")}

    main = values(plugin, PG + "mainOutput")
    bass = values(outputs[2], PG + "group")
    expected = [(0, main, "left"), (1, main, "right"), (2, bass, "center")]
    for index, group, designation in expected:
        port = outputs[index]
        if values(port, PG + "group") != group or len(group) != 1:
            faults.append(f"output {index} is in group(s) {values(port, PG + 'group')}, expected {group}")
        if values(port, LV2 + "designation") != [PG + designation]:
            faults.append(f"output {index} has designation(s) {values(port, LV2 + 'designation')}, "
                          f"expected pg:{designation}")
    if main == bass:
        faults.append("the bass output is in the main group")
    for group, kind, elements in [(main, "StereoGroup", {0: [PG + "left"], 1: [PG + "right"]}),
                                  (bass, "MonoGroup", {0: [PG + "center"]})]:
        if len(group) != 1:
            faults.append(f"expected one group for the pg:{kind}, found {group}")
            continue
        if PG + kind not in values(group[0], RDF_TYPE):
            faults.append(f"{group[0]} is not a pg:{kind} (types {values(group[0], RDF_TYPE)})")
        if element_designations(group[0]) != elements:
            faults.append(f"{group[0]} has elements {element_designations(group[0])}, expected {elements}")
        if len(values(group[0], RDFS_LABEL)) != 1:
            faults.append(f"{group[0]} has no single rdfs:label")
    return faults


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check-outputs":
        faults = check_outputs(Path(sys.argv[2]))
        for fault in faults:
            print(f"mend_lv2_turtle: {fault}")
        if faults:
            sys.exit(1)
        print("outputs: main pair a pg:StereoGroup (left, right), bass a pg:MonoGroup (center)")
    elif len(sys.argv) == 2:
        main(Path(sys.argv[1]))
    else:
        sys.exit(__doc__)
