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

here=$(cd "$(dirname "$0")" && pwd)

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

# What is installed, as "<source in this folder> <destination>".
installed_files() {
    echo "ZARN.vst3 $vst3_dir/ZARN.vst3"
    echo "ZARN.clap $clap_dir/ZARN.clap"
    echo "ZARN.lv2 $lv2_dir/ZARN.lv2"
    echo "zarn $bin_dir/zarn"
    echo "zarn.desktop $apps_dir/zarn.desktop"
    echo "zarn.png $icon_dir/zarn.png"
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
        echo "removing $1"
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
                echo "removed the folder $d"
            fi
        done <<EOF
$folders
EOF
    fi
    echo "ZARN is uninstalled."
    exit 0
fi

for f in ZARN.vst3 ZARN.clap ZARN.lv2 zarn zarn.desktop zarn.png; do
    if [ ! -e "$here/$f" ]; then
        echo "install.sh: $here/$f is missing: run the script from the unpacked archive" >&2
        exit 1
    fi
done

for d in "$vst3_dir" "$clap_dir" "$lv2_dir" "$bin_dir" "$apps_dir" "$icon_dir" "$record_dir"; do
    make_folder "$d"
done

installed_files | while read -r source target; do
    echo "installing $target"
    rm -rf -- "$target"
    case $source in
        zarn.desktop)
            # The menu entry starts the installed app by its full path: ~/.local/bin is not on every
            # desktop session's PATH.
            app=$(printf '%s' "$bin_dir/zarn" | sed 's/[\\&|]/\\&/g')
            sed "s|^Exec=.*|Exec=\"$app\"|" "$here/$source" >"$target"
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
    *) echo "note: $bin_dir is not on your PATH; start the app as $bin_dir/zarn or from the menu" ;;
esac
