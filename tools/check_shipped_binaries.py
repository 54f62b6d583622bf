#!/usr/bin/env python3
"""Checks that the shipped Linux binaries run on any x86-64 Linux with glibc 2.35 or newer.

Reads each binary with readelf (binutils) and fails on:
  - a DT_NEEDED library outside glibc, the system's OpenGL/X11 client and, for the app alone, ALSA;
  - a symbol version newer than GLIBC_2.35, or any version of another library than glibc's and ALSA's
    (GLIBCXX, CXXABI and GCC mean the C++ runtime is not linked in);
  - a plug-in exporting anything but its format's entry points; an RPATH, RUNPATH or text relocation.

    check_shipped_binaries.py <build folder> [--config Release]    the five binaries of a build
    check_shipped_binaries.py --binary <kind>=<file> ...            given files (kind: vst3, clap,
                                                                     lv2, app, host)
Prints each binary's size, DT_NEEDED list, newest glibc version and exports, then the faults.
"""
import argparse
import os
import re
import subprocess
import sys

NEWEST_GLIBC = (2, 35)

GLIBC_LIBRARIES = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
                   "ld-linux-x86-64.so.2"}
GRAPHICS_LIBRARIES = {"libGL.so.1", "libOpenGL.so.0", "libGLX.so.0", "libX11.so.6", "libXext.so.6",
                      "libXrandr.so.2", "libXinerama.so.1", "libXcursor.so.1", "libXrender.so.1",
                      "libXcomposite.so.1"}
ALSA_LIBRARY = "libasound.so.2"

# What each kind of binary may export: a plug-in its entry points, an executable nothing of its own
# (the C library's variables that it copies in are versioned GLIBC and allowed).
ENTRY_POINTS = {
    "vst3": {"GetPluginFactory", "ModuleEntry", "ModuleExit"},
    "clap": {"clap_entry"},
    "lv2": {"lv2_descriptor", "lv2ui_descriptor"},
    "app": set(),
    "host": set(),
}

SHIPPED = {  # kind: path inside <build>/<artefacts>
    "vst3": "ZARN_artefacts/{config}/VST3/ZARN.vst3/Contents/x86_64-linux/ZARN.so",
    "clap": "ZARN_artefacts/{config}/CLAP/ZARN.clap",
    "lv2": "ZARN_artefacts/{config}/LV2/ZARN.lv2/libZARN.so",
    "app": "ZARN_artefacts/{config}/Standalone/ZARN",
    "host": "zarn_host_artefacts/{config}/zarn_host",
}


def readelf(*arguments):
    return subprocess.run(["readelf", "--wide", *arguments], check=True, capture_output=True,
                          text=True).stdout


def dynamic_section(path):
    """The DT_NEEDED names, and the other tags this check cares about."""
    needed, tags = [], set()
    for line in readelf("-d", path).splitlines():
        match = re.match(r"\s*0x[0-9a-f]+ \((\w+)\)\s+(.*)", line)
        if not match:
            continue
        tag, value = match.groups()
        tags.add(tag)
        if tag == "NEEDED":
            needed.append(re.search(r"\[(.*)\]", value).group(1))
        elif tag == "FLAGS" and "TEXTREL" in value:
            tags.add("TEXTREL")
    return needed, tags


def version_needs(path):
    """(library, version name) for every version the binary needs (.gnu.version_r)."""
    needs, library = [], None
    for line in readelf("-V", path).splitlines():
        match = re.search(r"Version:\s*\d+\s+File:\s*(\S+)", line)
        if match:
            library = match.group(1)
            continue
        match = re.search(r"Name:\s*(\S+)\s+Flags:", line)
        if match and library:
            needs.append((library, match.group(1)))
    return needs


def defined_exports(path):
    """The names (without version) of the symbols the binary defines in its dynamic symbol table."""
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True,
                         text=True).stdout
    exports = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            exports.append(parts[2])
    return exports


def glibc_version(name):
    match = re.fullmatch(r"GLIBC_(\d+)\.(\d+)(?:\.(\d+))?", name)
    return tuple(int(part) for part in match.groups() if part is not None) if match else None


def check_binary(kind, path):
    """Returns (summary lines, faults) for one binary."""
    faults = []
    needed, tags = dynamic_section(path)
    allowed = GLIBC_LIBRARIES | GRAPHICS_LIBRARIES | ({ALSA_LIBRARY} if kind == "app" else set())
    for library in needed:
        if library not in allowed:
            faults.append(f"needs {library}")
    for tag in ("RPATH", "RUNPATH", "TEXTREL"):
        if tag in tags:
            faults.append(f"has {tag}")

    newest = None
    for library, version in version_needs(path):
        if library in GLIBC_LIBRARIES:
            number = glibc_version(version)
            if number is None:
                faults.append(f"needs {version} from {library}")
                continue
            newest = max(newest or number, number)
            if number > NEWEST_GLIBC:
                faults.append(f"needs {version} from {library} (newer than GLIBC_2.35)")
        elif not (library == ALSA_LIBRARY and kind == "app" and version.startswith("ALSA_")):
            faults.append(f"needs {version} from {library}")

    exports = defined_exports(path)
    own_exports = sorted({name for name in exports if "@GLIBC_" not in name} - {"__bss_start", "_edata", "_end"})
    unexpected = [name for name in own_exports if name not in ENTRY_POINTS[kind]]
    if unexpected:
        shown = ", ".join(unexpected[:5]) + (f" and {len(unexpected) - 5} more" if len(unexpected) > 5 else "")
        faults.append(f"exports {shown}")
    missing = ENTRY_POINTS[kind] - set(own_exports)
    if missing:
        faults.append(f"does not export {', '.join(sorted(missing))}")

    newest_text = "GLIBC_" + ".".join(map(str, newest)) if newest else "none"
    summary = [f"{kind:5} {path} ({os.path.getsize(path):,} bytes)",
               f"      DT_NEEDED: {' '.join(needed)}",
               f"      newest glibc version: {newest_text}; exports: {' '.join(own_exports) or 'nothing'}"]
    return summary, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", help="build folder holding the shipped binaries")
    parser.add_argument("--config", default="Release")
    parser.add_argument("--binary", action="append", default=[], metavar="KIND=FILE")
    options = parser.parse_args()

    binaries = []
    if options.build:
        binaries += [(kind, os.path.join(options.build, path.format(config=options.config)))
                     for kind, path in SHIPPED.items()]
    for item in options.binary:
        kind, _, path = item.partition("=")
        if kind not in ENTRY_POINTS or not path:
            parser.error(f"--binary {item}: expected one of {', '.join(ENTRY_POINTS)}=<file>")
        binaries.append((kind, path))
    if not binaries:
        parser.error("give a build folder or --binary")

    failed = 0
    for kind, path in binaries:
        if not os.path.isfile(path):
            print(f"FAIL {kind}: {path} does not exist")
            failed += 1
            continue
        summary, faults = check_binary(kind, path)
        print("\n".join(summary))
        for fault in faults:
            print(f"FAIL {kind}: {fault}")
        failed += bool(faults)
    print(f"{len(binaries) - failed} of {len(binaries)} binaries self-contained")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
