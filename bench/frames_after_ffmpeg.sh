#!/bin/bash
# The 3840 x 2160 frames run of docs/speed.md's picture-memory row, as a user's machine meets
# it: each run of `crossfade-frames A B OUT --every 99` (frames 1 and 99) right after ffmpeg's
# xfade of the same pair, against `cp` of both pictures into a fresh folder, also right after
# ffmpeg. Prints every time and the medians of five.
#
#   bench/frames_after_ffmpeg.sh A.bmp B.bmp [PROGRAM]
#
# PROGRAM defaults to build/release/cli/crossfade-frames; give a wrapper that sets
# LD_PRELOAD or CROSSFADE_PICTURE_BLOCKS to measure those settings.
set -euo pipefail
picture1=${1:?usage: $0 A.bmp B.bmp [PROGRAM]}
picture2=${2:?usage: $0 A.bmp B.bmp [PROGRAM]}
program=${3:-$(dirname "$0")/../build/release/cli/crossfade-frames}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/xfade" "$work/frames" "$work/copies"

other_program() {
    ffmpeg -loglevel error -y -loop 1 -framerate 100 -t 1 -i "$picture1" -loop 1 -framerate 100 -t 1 -i "$picture2" \
        -filter_complex '[0][1]xfade=transition=fade:duration=1:offset=0,format=bgr24' -frames:v 99 "$work/xfade/%d.bmp"
}
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }

ours=()
copies=()
for _ in 1 2 3 4 5; do
    other_program
    rm -f "$work/frames/"*
    ours+=("$(seconds "$program" "$picture1" "$picture2" "$work/frames" --every 99)")
    other_program
    rm -f "$work/copies/"*
    copies+=("$(seconds cp "$picture1" "$picture2" "$work/copies/")")
done
echo "crossfade-frames: ${ours[*]}; median $(median "${ours[@]}") s"
echo "cp:               ${copies[*]}; median $(median "${copies[@]}") s"
