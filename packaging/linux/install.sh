#!/bin/sh
# Installs ZARN from this folder, or removes it again.
#
#   sh install.sh                       for you: ~/.vst3, ~/.clap, ~/.lv2, ~/.local/bin/zarn,
#                                       ~/.local/share/applications, ~/.local/share/icons
#   sh install.sh --system              for every user (as root): /usr/local/lib/vst3, /usr/local/lib/clap,
#                                       /usr/local/lib/lv2, /usr/local/bin/zarn,
#                                       /usr/local/share/applications, /usr/local/share/icons
#   sh install.sh [--system] --uninstall
#                                       removes what the install put there, and the folders it created
#                                       when they are empty again
#
# The install notes the folders it had to create in <share>/zarn/created-folders, so that the uninstall
# removes those and no others.
set -eu
# A CDPATH from the user's shell would make `cd` print the folder it changes to.
unset CDPATH

usage() {
    echo "usage: sh install.sh [--system] [--uninstall]" >&2
    exit 2
}

system=0
uninstall=0
for arg in "$@"; do
    case $arg in
        --system) system=1 ;;
        --uninstall) uninstall=1 ;;
        -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "install.sh: unknown option '$arg'" >&2; usage ;;
    esac
done

here=$(cd -- "$(dirname -- "$0")" && pwd)

# The newest C library version the shipped binaries name (tools/check_shipped_binaries.py holds them to it).
needed_glibc=2.35

# The version of the GNU C library that programs load here ("2.36"), or nothing when it is not glibc
# (musl, for one, has neither answer).
glibc_version() {
    v=$(getconf GNU_LIBC_VERSION 2>/dev/null | sed -n 's/^glibc \([0-9][0-9]*\.[0-9][0-9]*\).*/\1/p')
    if [ -z "$v" ]; then
        first=$(ldd --version 2>/dev/null | sed -n 1p) || true
        case $first in
            *GLIBC*|*"GNU libc"*) v=$(printf '%s\n' "$first" | sed -n 's/.* \([0-9][0-9]*\.[0-9][0-9]*\)$/\1/p') ;;
        esac
    fi
    printf '%s' "$v"
}

# True when version $1 (major.minor) is at least $2.
version_at_least() {
    [ "${1%%.*}" -gt "${2%%.*}" ] || { [ "${1%%.*}" -eq "${2%%.*}" ] && [ "${1#*.}" -ge "${2#*.}" ]; }
}

if [ "$system" -eq 1 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "install.sh: --system writes to /usr/local: run it as root (sudo sh install.sh --system ...)" >&2
        exit 1
    fi
    vst3_dir=/usr/local/lib/vst3
    clap_dir=/usr/local/lib/clap
    lv2_dir=/usr/local/lib/lv2
    bin_dir=/usr/local/bin
    share=/usr/local/share
else
    if [ -z "${HOME:-}" ] || [ ! -d "$HOME" ]; then
        echo "install.sh: HOME is not set to a folder" >&2
        exit 1
    fi
    vst3_dir=$HOME/.vst3
    clap_dir=$HOME/.clap
    lv2_dir=$HOME/.lv2
    bin_dir=$HOME/.local/bin
    share=$HOME/.local/share
fi
apps_dir=$share/applications
icon_dir=$share/icons/hicolor/256x256/apps
record_dir=$share/zarn
record=$record_dir/created-folders

# What is installed, as "<source in this folder> <destination>". Paths are printed with printf: the
# shell's echo may read a backslash in a folder's name as an escape.
installed_files() {
    printf '%s\n' "ZARN.vst3 $vst3_dir/ZARN.vst3"
    printf '%s\n' "ZARN.clap $clap_dir/ZARN.clap"
    printf '%s\n' "ZARN.lv2 $lv2_dir/ZARN.lv2"
    printf '%s\n' "zarn $bin_dir/zarn"
    printf '%s\n' "zarn.desktop $apps_dir/zarn.desktop"
    printf '%s\n' "zarn.png $icon_dir/zarn.png"
}

created=""
# Creates a folder and the parents it lacks, noting each one created.
make_folder() {
    missing=""
    d=$1
    while [ ! -d "$d" ]; do
        missing="$d
$missing"
        d=$(dirname "$d")
    done
    while IFS= read -r d; do
        [ -n "$d" ] || continue
        mkdir "$d"
        created="$created$d
"
    done <<EOF
$missing
EOF
}

remove() { # <path>: a file, or a bundle folder with everything in it
    if [ -e "$1" ] || [ -L "$1" ]; then
        printf '%s\n' "removing $1"
        rm -rf -- "$1"
    fi
}

if [ "$uninstall" -eq 1 ]; then
    installed_files | while read -r source target; do
        remove "$target"
    done
    if [ -f "$record" ]; then
        folders=$(sort -r "$record")
        rm -f -- "$record"
        # Deepest folders first; a folder that holds something else stays.
        while IFS= read -r d; do
            if [ -n "$d" ] && [ -d "$d" ] && rmdir -- "$d" 2>/dev/null; then
                printf '%s\n' "removed the folder $d"
            fi
        done <<EOF
$folders
EOF
    fi
    echo "ZARN is uninstalled."
    exit 0
fi

# Below the C library the binaries were built against every host fails to load them ("version
# `GLIBC_2.35' not found"): refuse, rather than install what cannot run.
glibc=$(glibc_version)
if [ -z "$glibc" ]; then
    echo "install.sh: ZARN needs the GNU C library (glibc) $needed_glibc or newer, and this system's C library" >&2
    echo "is not glibc (neither 'getconf GNU_LIBC_VERSION' nor 'ldd --version' names one): nothing installed" >&2
    exit 1
fi
if ! version_at_least "$glibc" "$needed_glibc"; then
    echo "install.sh: ZARN needs the GNU C library (glibc) $needed_glibc or newer; this system has glibc $glibc." >&2
    echo "Its plug-ins and app would not load here (\"version \`GLIBC_$needed_glibc' not found\"): nothing installed." >&2
    echo "Systems with glibc $needed_glibc or newer: Debian 12, Ubuntu 22.04, Fedora 36 and later." >&2
    exit 1
fi

for f in ZARN.vst3 ZARN.clap ZARN.lv2 zarn zarn.desktop zarn.png; do
    if [ ! -e "$here/$f" ]; then
        printf '%s\n' "install.sh: $here/$f is missing: run the script from the unpacked archive" >&2
        exit 1
    fi
done

for d in "$vst3_dir" "$clap_dir" "$lv2_dir" "$bin_dir" "$apps_dir" "$icon_dir" "$record_dir"; do
    make_folder "$d"
done

installed_files | while read -r source target; do
    printf '%s\n' "installing $target"
    rm -rf -- "$target"
    case $source in
        zarn.desktop)
            # The menu entry starts the installed app by its full path: ~/.local/bin is not on every
            # desktop session's PATH. The path is one quoted argument as the Desktop Entry specification
            # writes it: '"', '`', '$' and '\' escaped with a backslash inside the quotes, '%' doubled
            # (a field code otherwise), and then every backslash doubled again by the string escapes that
            # apply to every value (a '\' in the path is four in the file). GIO looks the program up
            # before it expands "%%" and so would find no program at a path holding a '%': such a path
            # goes to env, which GIO finds.
            app=$(printf '%s' "$bin_dir/zarn" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
            case $bin_dir in
                *%*) exec_line="env \"$app\"" ;;
                *) exec_line="\"$app\"" ;;
            esac
            ZARN_EXEC=$exec_line awk '/^Exec=/ { print "Exec=" ENVIRON["ZARN_EXEC"]; next } { print }' \
                "$here/$source" >"$target"
            chmod 0644 "$target" ;;
        *) cp -R -- "$here/$source" "$target" ;;
    esac
done

# The folders this install created, added to those an earlier install created.
if [ -f "$record" ]; then
    created="$created$(cat "$record")
"
fi
printf '%s' "$created" | sed '/^$/d' | sort -u >"$record.new"
mv -- "$record.new" "$record"

echo "ZARN is installed."
case ":${PATH:-}:" in
    *":$bin_dir:"*) ;;
    *) printf '%s\n' "note: $bin_dir is not on your PATH; start the app as $bin_dir/zarn or from the menu" ;;
esac
