#!/usr/bin/env python3
"""Writes the installer's file lists from the staged package folder.

    file_lists.py <stage> <out-dir>

<out-dir>/install.nsh places every staged file, and <out-dir>/uninstall.nsh deletes exactly those files
and then their folders, deepest first (RMDir without /r: a folder that holds anything else stays). Files
are listed in name order rather than in the order the file system returns them, so the installer's
contents do not depend on the machine that packs it.
"""
import os
import sys

# Where each top-level item of the stage goes; everything else goes into the app's folder.
TARGETS = {"ZARN.vst3": "${VST3_DIR}", "ZARN.clap": "${CLAP_DIR}"}
APP_DIR = "$INSTDIR"


def staged_files(stage):
    files = []
    for parent, dirs, names in os.walk(stage):
        files += [os.path.relpath(os.path.join(parent, n), stage).replace(os.sep, "/") for n in names]
    return sorted(files)


def windows(path):
    return path.replace("/", "\\")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    stage, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    install, uninstall, folders = [], [], set()
    current = None
    for relative in staged_files(stage):
        top = relative.split("/")[0]
        root = TARGETS.get(top, APP_DIR)
        folder = os.path.dirname(relative)
        target_folder = root + ("\\" + windows(folder) if folder else "")
        if target_folder != current:
            install.append(f'SetOutPath "{target_folder}"')
            current = target_folder
        install.append(f'File "{stage}/{relative}"')
        uninstall.append(f'Delete "{root}\\{windows(relative)}"')
        while folder:
            folders.add((root, folder))
            folder = os.path.dirname(folder)
    # Deepest first, so that each folder is empty when its turn comes.
    for root, folder in sorted(folders, key=lambda f: (-f[1].count("/"), f)):
        uninstall.append(f'RMDir "{root}\\{windows(folder)}"')
    for name, lines in (("install.nsh", install), ("uninstall.nsh", uninstall)):
        with open(os.path.join(out, name), "w", newline="\n") as f:
            f.write("; Written by file_lists.py from the staged package folder.\n" + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
