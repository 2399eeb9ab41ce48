#!/usr/bin/env bash
# Builds crossfade and runs every test: the debug build, the release build (whose picture
# memory and optimised code are what users run: large pictures are tested there too), then the
# whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer with leak detection, then the installation
# and the Debian package (dist/check-install.sh), then a short run of every fuzz target over
# its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

for preset in debug release sanitize; do
  echo "== test.sh: configure, build and test the '$preset' preset"
  cmake --workflow --preset "$preset"
done
echo "== test.sh: install the debug build into a temporary DESTDIR, check the layout, the desktop entry, the metainfo, the manual pages and the Debian package"
dist/check-install.sh build/debug
echo "== test.sh: fuzz smoke run: every seed of every fuzz target, then 5 s of fuzzing each"
scripts/fuzz.sh --smoke --jobs 7
echo "== test.sh: every test passed."
