#!/usr/bin/env python3
"""tools/linked_components.py on made-up links: a linker map naming archive members, beside a real
ELF program standing in for the binary, and a made-up THIRD-PARTY.md."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "linked_components.py")

MAP_HEAD = "Archive member included to satisfy reference by file (symbol)\n\n"
MAP_TAIL = "\nDiscarded input sections\n\nLOAD /usr/lib/x86_64-linux-gnu/crti.o\n"

CASES = [
    # (what, archive members the link took, notices table rows, expected exit code, expected text)
    ("listed archives pass",
     ["/usr/lib/x86_64-linux-gnu/libz.a(inflate.o)", "/usr/lib/x86_64-linux-gnu/libFLAC.a(crc.o)"],
     ["zlib", "FLAC", "GNU C Library"], 0, "zlib: libz.a(inflate.o)"),
    ("an archive of no known component fails",
     ["/usr/lib/x86_64-linux-gnu/libz.a(inflate.o)", "/usr/lib/x86_64-linux-gnu/libcurl.a(easy.o)"],
     ["zlib", "GNU C Library"], 1, "libcurl.a(easy.o) belongs to no known component"),
    ("a known component missing from the notices fails",
     ["/usr/lib/x86_64-linux-gnu/libbz2.a(bzlib.o)"],
     ["GNU C Library"], 1, "bzip2 is linked in but THIRD-PARTY.md does not list it"),
    ("the members of a MinGW link are named too",
     ["/usr/lib/gcc/x86_64-w64-mingw32/12-posix/../../../../x86_64-w64-mingw32/lib/libpthread.a(libwinpthread_la-mutex.o)"],
     ["GNU C Library"], 1, "winpthreads is linked in but THIRD-PARTY.md does not list it"),
]


class LinkedComponents(unittest.TestCase):
    def test_cases(self):
        for what, members, rows, code, text in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as build:
                os.makedirs(os.path.join(build, "link-maps"))
                os.makedirs(os.path.join(build, "ZARN_artefacts", "Release", "CLAP"))
                shutil.copy("/bin/true", os.path.join(build, "ZARN_artefacts", "Release", "CLAP", "ZARN.clap"))
                with open(os.path.join(build, "link-maps", "ZARN_CLAP.map"), "w") as map_file:
                    map_file.write(MAP_HEAD + "".join(f"{m}\n                              x.o (symbol)\n"
                                                      for m in members) + MAP_TAIL)
                notices = os.path.join(build, "THIRD-PARTY.md")
                with open(notices, "w") as notices_file:
                    notices_file.write("| Component | Licence |\n|---|---|\n"
                                       + "".join(f"| {row} | x |\n" for row in rows))
                result = subprocess.run([sys.executable, TOOL, build, "--check", "--notices", notices],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                self.assertIn(text, result.stdout)


if __name__ == "__main__":
    unittest.main()
