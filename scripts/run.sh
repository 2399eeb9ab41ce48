#!/usr/bin/env bash
# Builds crossfade (release) and starts the window. Without a display it renders the sample
# cross-fade with the headless renderer instead and says where the frames went.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== run.sh: building the release preset"
cmake --preset release >/dev/null
cmake --build --preset release

# Frame export writes into "source" beside the executable; the program never creates it.
mkdir -p build/release/app/source

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "== run.sh: starting build/release/app/crossfade (exported frames go to build/release/app/source)"
  exec build/release/app/crossfade "$@"
fi

frames=build/release/frames
mkdir -p "$frames"
echo "== run.sh: no display, so rendering samples/picture1.bmp -> samples/picture2.bmp headless"
build/release/cli/crossfade-frames samples/picture1.bmp samples/picture2.bmp "$frames" --every 10
echo "== run.sh: the frames went to $(pwd)/$frames"
