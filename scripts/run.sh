#!/usr/bin/env bash
# Builds crossfade (release) and starts it on the two sample pictures in samples/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== run.sh: building the release preset"
cmake --preset release >/dev/null
cmake --build --preset release

frames=build/release/frames
mkdir -p "$frames"
echo "== run.sh: rendering samples/picture1.bmp -> samples/picture2.bmp, every 10th frame"
build/release/cli/crossfade-frames samples/picture1.bmp samples/picture2.bmp "$frames" --every 10
echo "== run.sh: the frames went to $(pwd)/$frames"
ls "$frames"
