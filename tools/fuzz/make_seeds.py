#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tools/fuzz) from the tree itself: nothing is downloaded.

    python3 tools/fuzz/make_seeds.py <directory>     # writes <directory>/<target>/<seed>

  ProcessorState  state blocks as ZarnAudioProcessor saves them: the nine factory presets, one with
                  every parameter, and presets naming another built-in kick, a kick file or none.
  Vst3State       the same blocks with the private data that the VST3 wrapper appends (bypass flag).
  KickLoad        short cuts of the three built-in kicks in every format the instrument reads (WAV of
                  several codings, AIFF, AIFC, FLAC, Ogg Vorbis mono and stereo, MP3), as the target
                  reads them: one byte that picks the extension, then the file.
  KickAnalysis    the same cuts as the analysis target reads them: rate, channel and level byte, samples.

Needs sox (scripts/install-deps). MP3 frames are written here: silent MPEG-1 Layer III frames, with and
without an ID3v2 tag, since Debian's sox has no MP3 encoder.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools"))
from host_state import block_from_xml  # noqa: E402

# Must match FuzzKickLoad.cpp.
EXTENSIONS = [".wav", ".aiff", ".flac", ".ogg", ".mp3", ".aif", ".wave", ".aifc"]
KICKS = {"808": "kick808.wav", "fat": "kickFat.wav", "raw": "kickRaw.wav"}


def preset_texts():
    """The factory presets' XML texts, read from the header that the plug-in compiles."""
    header = open(os.path.join(ROOT, "src", "shared", "FactoryPresetTexts.h")).read()
    body = header[header.index("factoryPresetTexts"):]
    texts = []
    for entry in re.finditer(r'\{\s*"[^"]*",\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\}', body):
        literal = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', entry.group(1)))
        texts.append(literal.encode().decode("unicode_escape").encode())
    if len(texts) != 9:
        raise SystemExit(f"expected nine factory presets, found {len(texts)}")
    return texts


def with_kick(text, name):
    if name is None:
        return re.sub(rb' kickFileName="[^"]*"', b"", text)
    return re.sub(rb'kickFileName="[^"]*"', b'kickFileName="' + name + b'"', text)


def full_state(preset):
    """A state that names every parameter, "split" included, as an instance saves it."""
    text = with_kick(preset, b"*808*")
    return text.replace(b"</ZARNSettings>", b'  <PARAM id="split" value="0.0"/>\n</ZARNSettings>')


def compressed_int(value):
    data = abs(value).to_bytes(8, "little").rstrip(b"\0")
    return bytes([len(data) | (0x80 if value < 0 else 0)]) + data


def wrapper_trailer():
    """What the framework's VST3 wrapper appends to the plug-in's block: eight zero bytes, its private
    value tree (type "JUCEPrivateData", one property "Bypass" = false, the
    framework's marker 3), that tree's size, its name."""
    tree = b"JUCEPrivateData\0" + compressed_int(1) + b"Bypass\0" + compressed_int(1) + b"\x03" + compressed_int(0)
    return struct.pack("<q", 0) + tree + struct.pack("<q", len(tree)) + b"JUCEPrivateData"


def state_seeds():
    presets = preset_texts()
    states = {"preset0-split": full_state(presets[0])}
    for i, text in enumerate(presets):
        states[f"preset{i}"] = text
    kicks = {"fat": b"*fat*", "raw": b"*raw*", "file": b"/tmp/zarn-fuzz-missing/kick.flac", "none": None,
             # Names whose characters the writer escapes, held raw and as references.
             "raw-utf8": "/tmp/zarn-fuzz-missing/C\u00e0ssa \u20ac\U0001f3b5 <&amp;>\t.wav".encode(),
             "references": b"/tmp/zarn-fuzz-missing/C&#224;ssa &#x20AC;&#127925;&lt;&#9;&#1;.wav",
             "empty": b""}
    for i, (label, name) in enumerate(kicks.items(), start=1):
        states[f"preset{i}-{label}"] = with_kick(presets[i], name)
    return {name: block_from_xml(text) for name, text in states.items()}


def sox(*args):
    subprocess.run(["sox", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def mp3_frames(count, id3):
    """Silent MPEG-1 Layer III mono frames at 128 kbit/s and 44.1 kHz (417 bytes each: a 4-byte header,
    zero side information and zero main data decode as silence)."""
    frame = b"\xff\xfb\x90\xc0" + bytes(413)
    data = frame * count
    if id3:
        title = b"\0kick"
        tag = b"TIT2" + struct.pack(">I", len(title)) + b"\0\0" + title
        data = b"ID3\x03\x00\x00" + bytes([0, 0, 0, len(tag)]) + tag + data
    return data


def kick_files(work):
    """Short cuts of the built-in kicks in every format: (seed name, extension, bytes)."""
    files = []
    for label, wav in KICKS.items():
        source = os.path.join(ROOT, "src", "resources", wav)
        cut = ["trim", "0", "0.05"]
        variants = [
            ("s16-mono", ".wav", ["-r", "8000", "-c", "1", "-b", "16"]),
            ("u8-long", ".wav", ["-r", "8000", "-c", "1", "-b", "8"], ["trim", "0", "1"]),
            ("u8-long", ".aiff", ["-r", "8000", "-c", "1", "-b", "8"], ["trim", "0", "1"]),
            ("u8-stereo", ".wav", ["-r", "11025", "-c", "2", "-b", "8"]),
            ("s24", ".wav", ["-r", "22050", "-c", "1", "-b", "24"]),
            ("float", ".wav", ["-r", "8000", "-c", "2", "-e", "floating-point", "-b", "32"]),
            ("s16", ".aiff", ["-r", "8000", "-c", "1", "-b", "16"]),
            ("s16", ".aifc", ["-r", "8000", "-c", "2", "-b", "16"]),
            ("mono", ".flac", ["-r", "8000", "-c", "1", "-b", "16"]),
            ("stereo", ".flac", ["-r", "22050", "-c", "2", "-b", "24"]),
            ("mono", ".ogg", ["-r", "8000", "-c", "1", "-C", "-1"]),
            ("stereo", ".ogg", ["-r", "8000", "-c", "2", "-C", "-1"]),
        ]
        for name, ext, options, *length in variants:
            out = os.path.join(work, f"{label}-{name}{ext}")
            sox(source, *options, out, *(length[0] if length else cut))
            files.append((f"{label}-{name}", ext, open(out, "rb").read()))
    files.append(("silent", ".mp3", mp3_frames(12, False)))
    files.append(("silent-id3", ".mp3", mp3_frames(8, True)))
    return files


def analysis_seeds(work):
    seeds = {}
    for label, wav in KICKS.items():
        source = os.path.join(ROOT, "src", "resources", wav)
        for rate, channels in ((8000, 1), (44100, 1), (22050, 2)):
            out = os.path.join(work, f"{label}-{rate}-{channels}.raw")
            sox(source, "-r", str(rate), "-c", str(channels), "-b", "16", "-e", "signed-integer", "-L",
                "-t", "raw", out, "trim", "0", "0.1" if rate < 40000 else "0.04")
            header = struct.pack("<I", (rate - 100) * 10) + bytes([1 if channels == 2 else 0])
            seeds[f"{label}-{rate}-{channels}ch"] = header + open(out, "rb").read()
    return seeds


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = argv[1]
    states = state_seeds()
    write(os.path.join(out, "ProcessorState"), states)
    write(os.path.join(out, "Vst3State"), {name: block + wrapper_trailer() for name, block in states.items()})
    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(out, "KickLoad"),
              {f"{name}{ext}": bytes([EXTENSIONS.index(ext)]) + data for name, ext, data in kick_files(work)})
        write(os.path.join(out, "KickAnalysis"), analysis_seeds(work))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
