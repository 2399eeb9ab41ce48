#!/usr/bin/env bash
# Builds crossfade and runs every test: the debug build, the release build (whose picture
# memory and optimised code are what users run: large pictures are tested there too), then the
# whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer with leak detection,
# then the installation (dist/check-install.sh) and the Debian package (dist/check-package.sh),
# then a short run of every fuzz target over its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# ctest shows a skipped test as "Skipped" only; the reason GTEST_SKIP gave is in its log.
skip_reasons() {
  awk '/: Skipped$/ {getline reason; skipped = 1; next}
       skipped && /^\[  SKIPPED \] [^ ]+ \(/ {print "   skipped: " $4 ": " reason; skipped = 0}' \
    "build/$1/Testing/Temporary/LastTest.log"
}

for preset in debug release sanitize; do
  echo "== test.sh: configure, build and test the '$preset' preset"
  cmake --workflow --preset "$preset"
  skip_reasons "$preset"
done
echo "== test.sh: install the debug build into a temporary DESTDIR, check the layout, the desktop entry, the metainfo and the manual pages"
dist/check-install.sh build/debug
echo "== test.sh: build the Debian package, check its flags, files, hardening-check, lintian and autopkgtests"
dist/check-package.sh
echo "== test.sh: fuzz smoke run: every seed of every fuzz target, then 5 s of fuzzing each"
scripts/fuzz.sh --smoke --jobs 7
echo "== test.sh: every test passed."
