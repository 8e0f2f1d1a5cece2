#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the bash completion: options, their values, and picture files.
# bash check_completion.bash COMPLETION_FILE
set -u
export LC_ALL=C
source "$1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir art out
touch a.tga b.TGA c.png notes.txt ramp.hex dawn.GPL old.pal -- -dash.tga

failures=0
# expect "WORDS ON THE LINE" "EXPECTED REPLIES": the last word is the one completed.
expect() {
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _pixsmooth
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
    if [[ $got != "$2" ]]; then
        echo "completing '$1': got '$got', expected '$2'"
        failures=$((failures + 1))
    fi
}

expect "pixsmooth --pr" "--preset"
expect "pixsmooth --" "-- --format --grid --grid-margin --grid-spacing --help --jobs --loaded --memory-limit --output --palette --palette-lock --preset --quiet --truecolor --version"
expect "pixsmooth --palette " "-dash.tga a.tga art b.TGA c.png dawn.GPL old.pal out ramp.hex"
expect "pixsmooth --palette = r" "ramp.hex"
expect "pixsmooth --palette-lock " "-dash.tga a.tga art b.TGA c.png out"
expect "pixsmooth --grid-" "--grid-margin --grid-spacing"
expect "pixsmooth -p " "1 2 3 4 5 alias crisp soft standard strong"
expect "pixsmooth -qp " "1 2 3 4 5 alias crisp soft standard strong"
expect "pixsmooth -qo " "art out"
expect "pixsmooth -qp3 a" "a.tga art"
expect "pixsmooth -oa " "-dash.tga a.tga art b.TGA c.png out"
expect "pixsmooth --preset = " "1 2 3 4 5 alias crisp soft standard strong"
expect "pixsmooth -p c" "crisp"
expect "pixsmooth --format " "png tga"
expect "pixsmooth -o " "art out"
expect "pixsmooth --output = o" "out"
expect "pixsmooth -j " ""
expect "pixsmooth --memory-limit " ""
expect "pixsmooth --grid " ""
expect "pixsmooth --grid-spacing = " ""
expect "pixsmooth " "-dash.tga a.tga art b.TGA c.png out"
expect "pixsmooth -q a" "a.tga art"
expect "pixsmooth -- -" "-dash.tga"

if ((failures > 0)); then
    exit 1
fi
echo "completion: all cases passed"
