#!/usr/bin/env python3
"""Which third-party components the shipped binaries really carry, read from the link itself.

For each shipped binary of a build (Linux or MinGW) this reads
  - its linker map (<build>/link-maps/<target>.map, written by the link): every object file the
    link loaded and every archive member it took in, by path;
  - its symbol table (nm): sources compiled into the framework's translation units leave their
    names there (the VST3 SDK's Steinberg::, Boost.Math, the CLAP helpers, the LV2 host libraries);
  - its dynamic dependencies (readelf -d, or objdump -p for a Windows DLL or program);
and names the component each input belongs to. With --check it fails when an input belongs to no
known component, or when a component is missing from THIRD-PARTY.md's table (its first column).

    linked_components.py <build folder> [--config Release] [--check] [--notices THIRD-PARTY.md]
"""
import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Input files (objects, archive members given as "archive(member)") -> component. First match wins.
INPUT_RULES = [
    # This project: its own libraries and objects, the framework's modules compiled into them.
    (r"libZARN_SharedCode\.a\(juce_[^)]*\)$", "JUCE"),
    (r"/juce_audio_plugin_client_(VST3|LV2|Standalone|utils)[^/]*\.(o|obj)$", "JUCE"),
    (r"/usr/share/juce/modules/.*\.(o|obj)$", "JUCE"),
    (r"/patched-framework/.*\.(o|obj)$", "JUCE"),
    (r"libZARN_SharedCode\.a\(", "ZARN"),
    (r"libzarn_[a-z_]+\.a\(", "ZARN"),
    (r"/(ZarnStandaloneApp|JackMidiInput|SelfContainedRuntime)\.[a-z]+\.(o|obj)$", "ZARN"),
    (r"(^|/)resources\.rc\.(o|obj|res)$", "ZARN"),
    (r"libclap_juce_extensions\.a\(", "clap-juce-extensions"),
    (r"/clap-juce-extensions/src/.*\.(o|obj)$", "clap-juce-extensions"),
    # Libraries from Debian (Linux) or built from Debian's sources (the MinGW prefix).
    (r"/libfftw3\.a\(", "FFTW"),
    (r"/libFLAC\.a\(", "FLAC"),
    (r"/libogg\.a\(", "Ogg"),
    (r"/libvorbis(enc|file)?\.a\(", "Vorbis"),
    (r"/libpng(16)?\.a\(", "libpng"),
    (r"/libjpeg\.a\(", "libjpeg-turbo"),
    (r"/libz\.a\(", "zlib"),
    (r"/libfreetype\.a\(", "FreeType"),
    (r"/libbrotli(dec|common)\.a\(", "Brotli"),
    (r"/libbz2\.a\(", "bzip2"),
    # Compiler and C library runtimes.
    (r"/gcc/x86_64-linux-gnu/\d+/(libstdc\+\+|libgcc|libgcc_eh|libsupc\+\+)\.a\(", "GCC runtime libraries"),
    (r"/gcc/x86_64-linux-gnu/\d+/crt[a-zA-Z]*\.o$", "GCC runtime libraries"),
    (r"/gcc/x86_64-w64-mingw32/[^/]+/(libstdc\+\+|libgcc|libgcc_eh|libsupc\+\+)\.a\(", "GCC runtime libraries"),
    (r"/gcc/x86_64-w64-mingw32/[^/]+/crt[a-z]*\.o$", "GCC runtime libraries"),
    (r"/x86_64-linux-gnu/(S?crt1|crti|crtn|rcrt1)\.o$", "GNU C Library"),
    (r"/x86_64-linux-gnu/lib(c_nonshared|dl|pthread|rt|m)\.a\(", "GNU C Library"),
    (r"/x86_64-w64-mingw32/lib/lib(win)?pthread\.a\(", "winpthreads"),
    (r"/x86_64-w64-mingw32/lib/[^/]*\.(o|a\(.*)$", "MinGW-w64 runtime"),
]

# Symbols that sources compiled inside the framework's translation units leave -> component.
SYMBOL_RULES = [
    (re.compile(r"Steinberg::"), "VST3 SDK"),
    (re.compile(r"\bboost::math::"), "Boost.Math"),
    (re.compile(r"\bclap::helpers::"), "clap-helpers"),
    (re.compile(r"^(lilv|serd|sord|sratom|zix)_"), "lilv, serd, sord, sratom, zix"),
]

# Header-only code that an input compiles in and that leaves no symbol of its own: input -> component.
INPUT_IMPLIES = [
    (r"juce_audio_plugin_client_LV2\.cpp\.(o|obj)$", "LV2 headers"),
    (r"juce_audio_plugin_client_VST3\.cpp\.(o|obj)$", "VST3 SDK"),
    (r"(clap-juce-wrapper\.cpp\.(o|obj)|libclap_juce_extensions\.a\(.*)$", "CLAP"),
    # src/analysis/ClampedPchip.h: Boost.Math's PCHIP, in the kick analysis (the Windows binaries keep
    # no symbol table to find it by).
    (r"libzarn_engine\.a\((CycleMarks|KickAnalyser)\.cpp\.(o|obj)\)$", "Boost.Math"),
]

# Embedded resources (src/resources, compiled into the binary data objects) -> component.
RESOURCE_RULES = [
    (r"\.ttf$", "GNU Typewriter font"),
    (r"\.(wav|png)$", "ZARN"),
]

# Shared libraries the binaries load from the system: never shipped, listed for the record.
SYSTEM_LIBRARIES = re.compile(
    r"^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|ld-linux-x86-64\.so\.2|"
    r"libGL\.so\.1|libasound\.so\.2|libX[A-Za-z]*\.so\.\d+|[A-Za-z0-9_-]+\.(dll|DLL))$")

SHIPPED_TARGETS = {  # target: binary inside <build>
    "ZARN_VST3": ["ZARN_artefacts/{config}/VST3/ZARN.vst3/Contents/x86_64-linux/ZARN.so",
                  "ZARN_artefacts/{config}/VST3/ZARN.vst3/Contents/x86_64-win/ZARN.vst3"],
    "ZARN_CLAP": ["ZARN_artefacts/{config}/CLAP/ZARN.clap"],
    "ZARN_LV2": ["ZARN_artefacts/{config}/LV2/ZARN.lv2/libZARN.so"],
    "ZARN_Standalone": ["ZARN_artefacts/{config}/Standalone/ZARN",
                        "ZARN_artefacts/{config}/Standalone/ZARN.exe"],
}


def map_inputs(map_path):
    """Every input file of a GNU ld map: LOAD lines, and the archive members it took in."""
    inputs = set()
    in_members = False
    with open(map_path, errors="replace") as lines:
        for line in lines:
            if line.startswith("Archive member included"):
                in_members = True
                continue
            if in_members and re.match(r"^(As-needed library|Discarded input|Allocating common|"
                                       r"Memory Configuration|Linker script)", line):
                in_members = False
            if in_members:
                match = re.match(r"^(\S+\.(?:a|lib)\(.*\))\s*$", line) or re.match(r"^(\S+\.(?:a|lib)\([^)]*\))\s", line)
                if match:
                    inputs.add(match.group(1))
            match = re.match(r"^LOAD (\S+)$", line.rstrip("\n"))  # not the PE linker's "LOAD dll stuff"
            if match and not re.search(r"\.(a|lib|so[.\d]*|dll)$", match.group(1)):
                inputs.add(match.group(1))
    return inputs


def defines_nothing(build, path, windows):
    """An object file that the link loaded but that holds no code or data (the framework compiles every
    format's wrapper into each format's target, and all but one come out empty)."""
    if "(" in path:
        return False
    file = path if os.path.isabs(path) else os.path.join(build, path)
    nm = "x86_64-w64-mingw32-nm" if windows else "nm"
    result = subprocess.run([nm, "--defined-only", file], capture_output=True, text=True)
    # COFF objects always define their section symbols (.text, .data, .bss ...): those do not count.
    symbols = [line for line in result.stdout.splitlines() if not re.search(r" \.[\w$.]*$", line)]
    return result.returncode == 0 and not symbols


def classify_input(path):
    normalized = os.path.normpath(path.split("(")[0]) + ("(" + path.split("(", 1)[1] if "(" in path else "")
    for pattern, component in INPUT_RULES:
        if re.search(pattern, normalized):
            return component
    return None


def binary_symbols(binary, windows):
    nm = "x86_64-w64-mingw32-nm" if windows else "nm"
    result = subprocess.run([nm, "-C", binary], capture_output=True, text=True)
    names = []
    for line in result.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            names.append(parts[2])
    return names


def dynamic_dependencies(binary, windows):
    if windows:
        out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", binary], capture_output=True, text=True).stdout
        return sorted(set(re.findall(r"DLL Name: (\S+)", out)))
    out = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\).*\[(.*)\]", out)


def embedded_resources():
    folder = os.path.join(ROOT, "src", "resources")
    return sorted(name for name in os.listdir(folder) if re.search(r"\.(wav|ttf|png)$", name))


def components_of(build, config, target):
    """(components with the evidence for each, unclassified inputs, system libraries) of one target."""
    map_path = os.path.join(build, "link-maps", target + ".map")
    binary = next((os.path.join(build, path.format(config=config)) for path in SHIPPED_TARGETS[target]
                   if os.path.isfile(os.path.join(build, path.format(config=config)))), None)
    if not os.path.isfile(map_path) or binary is None:
        return None
    with open(binary, "rb") as file:
        windows = file.read(2) == b"MZ"
    found, unknown = {}, []
    inputs = sorted(path for path in map_inputs(map_path) if not defines_nothing(build, path, windows))
    for path in inputs:
        component = classify_input(path)
        if component is None:
            unknown.append(path)
        else:
            found.setdefault(component, []).append(os.path.basename(path))
    for name in binary_symbols(binary, windows):
        for pattern, component in SYMBOL_RULES:
            if pattern.search(name):
                found.setdefault(component, []).append("symbol " + name.split("(")[0][:60])
    if any("BinaryData" in entry for entry in found.get("ZARN", [])):
        for resource in embedded_resources():
            for pattern, component in RESOURCE_RULES:
                if re.search(pattern, resource):
                    found.setdefault(component, []).append("resource " + resource)
                    break
    for path in inputs:
        for pattern, component in INPUT_IMPLIES:
            if re.search(pattern, path):
                found.setdefault(component, []).append("compiled into " + os.path.basename(path))
    system = dynamic_dependencies(binary, windows)
    unknown += ["shared library " + name for name in system if not SYSTEM_LIBRARIES.match(name)]
    return found, unknown, system


def listed_components(notices):
    """The first column of every table row of THIRD-PARTY.md."""
    names = set()
    with open(notices) as text:
        for line in text:
            match = re.match(r"^\|\s*([^|]+?)\s*\|", line)
            if match and not set(match.group(1)) <= set("-: "):
                names.add(match.group(1).strip("* "))
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--config", default="Release")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--notices", default=os.path.join(ROOT, "THIRD-PARTY.md"))
    options = parser.parse_args()

    listed = listed_components(options.notices) if options.check else set()
    faults, seen = [], 0
    for target in SHIPPED_TARGETS:
        result = components_of(options.build, options.config, target)
        if result is None:
            continue
        seen += 1
        found, unknown, system = result
        print(f"{target}:")
        for component in sorted(found):
            evidence = sorted(set(found[component]))
            shown = ", ".join(evidence[:4]) + (f" (+{len(evidence) - 4})" if len(evidence) > 4 else "")
            mark = "" if not options.check or component in listed else "   <- not in THIRD-PARTY.md"
            print(f"  {component}: {shown}{mark}")
            if options.check and component not in listed:
                faults.append(f"{target}: {component} is linked in but THIRD-PARTY.md does not list it")
        print(f"  system libraries (not shipped): {' '.join(system)}")
        for path in unknown:
            print(f"  UNKNOWN: {path}")
            faults.append(f"{target}: {path} belongs to no known component (tools/linked_components.py)")
    if seen == 0:
        faults.append(f"no shipped binary with a linker map in {options.build}")
    for fault in faults:
        print("FAIL " + fault)
    return 1 if options.check and faults else 0


if __name__ == "__main__":
    sys.exit(main())
