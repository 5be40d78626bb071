#!/usr/bin/env bash
# Copies the instrument patches listed in a list (see instruments.txt) out of an unpacked freepats folder
# and writes a Timidity configuration that names only them, for patches kept at /usr/share/midi/freepats.
# Usage: web/pick-instruments.sh UNPACKED_FREEPATS_PACKAGE LIST OUT_DIR
set -euo pipefail
freepats=$1/usr/share/midi/freepats list=$2 out=$3
cfg=$1/etc/timidity/freepats.cfg

mkdir -p "$out/freepats"
{
    echo "dir /usr/share/midi/freepats"
    for section in tone drum; do
        [[ $section == tone ]] && echo "bank 0" || echo "drumset 0"
        while read -r kind number level; do
            [[ $kind == "$section" ]] || continue
            # The patch line for this number in freepats' own configuration, in the same section.
            line=$(awk -v want="$number" -v section="$([[ $section == tone ]] && echo bank || echo drumset)" \
                '$1 == "bank" || $1 == "drumset" { inside = ($1 == section && $2 == 0); next }
                 inside && $1 == want { print; exit }' "$cfg")
            [[ -n $line ]] || { echo "no freepats patch for $kind $number" >&2; exit 1; }
            read -r _ file options <<< "$line"
            if [[ -n ${level:-} ]]; then
                options="$(sed 's/ *amp=[0-9]*//' <<< "$options") $level"
            fi
            mkdir -p "$out/freepats/$(dirname "$file")"
            cp "$freepats/$file" "$out/freepats/$file"
            echo " $number $file $options"
        done < <(grep -v '^#' "$list")
    done
} > "$out/timidity.cfg"
