#!/usr/bin/env bash
# Builds the Debian package from a copy of the checkout (its tracked files as they are now) and
# checks what can be checked without network or root: the build used dpkg-buildflags' flags
# and the hardening features, the binary package's files and fields, a -dbgsym package,
# hardening-check on every binary, lintian on the source and binary packages, and the
# autopkgtests of debian/tests run on the unpacked package.
#
#   dist/check-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "check-package: FAILED: $*" >&2; failures=$((failures + 1)); }

# The tracked files as they are in the working tree (edits included); outside a git checkout
# (an unpacked source, a copied tree), every file but the build folders.
mkdir "$work/crossfade"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached | while IFS= read -r -d '' file; do [[ -e "$file" ]] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -C "$work/crossfade" -xf -
else
  tar --exclude=./build --exclude='./obj-*' --exclude=./.git -cf - . | tar -C "$work/crossfade" -xf -
fi

jobs=$(($(nproc) < 8 ? $(nproc) : 8))
echo "check-package: dpkg-buildpackage in $work/crossfade"
if ! (cd "$work/crossfade" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc >"$work/build.log" 2>&1); then
  tail -n 60 "$work/build.log" >&2
  echo "check-package: dpkg-buildpackage failed" >&2
  exit 1
fi

deb=$work/crossfade_${version}_$arch.deb
dbgsym=$work/crossfade-dbgsym_${version}_$arch.deb
for file in "$deb" "$dbgsym" "$work/crossfade_$version.dsc" "$work/crossfade_${version}_$arch.changes"; do
  [[ -f "$file" ]] || fail "dpkg-buildpackage made no $(basename "$file")"
done
((failures == 0)) || exit 1

# Every compiler call had dpkg-buildflags' optimisation and the hardening flags, and none
# CMake's -O3 of a release build.
commands=$work/crossfade/obj-$(dpkg-architecture -q DEB_HOST_GNU_TYPE)/compile_commands.json
for flag in -O2 -D_FORTIFY_SOURCE=3 -fstack-protector-strong -fstack-clash-protection -ffile-prefix-map=; do
  missing=$(grep '"command"' "$commands" | grep -c -v -e "$flag" || true)
  ((missing == 0)) || fail "$missing compiler calls lack $flag"
done
grep -q -e '-O3' "$commands" && fail "a compiler call has -O3"
if [[ "$arch" == amd64 ]]; then
  grep '"command"' "$commands" | grep -q -v -e '-fcf-protection' && fail "a compiler call lacks -fcf-protection"
fi
grep -q "tests passed, 0 tests failed" "$work/build.log" || fail "the build ran no tests"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/crossfade ./usr/bin/crossfade-frames ./usr/libexec/crossfade/crossfade-metafile-renderer \
            ./usr/share/crossfade/samples/picture1.bmp ./usr/share/crossfade/samples/picture2.bmp \
            ./usr/share/doc/crossfade/copyright ./usr/share/doc/crossfade/changelog.gz \
            ./usr/share/doc/crossfade/README.md ./usr/share/doc/crossfade/docs/fade.gif \
            ./usr/share/man/man1/crossfade.1.gz ./usr/share/man/man1/crossfade-frames.1.gz; do
  grep -qxF "$file" <<<"$contents" || fail "the package has no $file"
done
[[ "$(dpkg-deb -f "$deb" Recommends)" == "emf2svg, libwmf-bin, fonts-urw-base35, fonts-liberation2, qt6-wayland" ]] \
  || fail "the package recommends '$(dpkg-deb -f "$deb" Recommends)'"
# FFmpeg's libraries and libheif are opened on first use, not linked, so dpkg-shlibdeps does not
# see them: debian/control names them.
for library in libqt6widgets6 libavcodec59 libavformat59 libavutil57 libswscale6 libheif1 libwebp7 libgif7 libimagequant0; do
  grep -q "\b$library\b" <<<"$(dpkg-deb -f "$deb" Depends)" || fail "the package does not depend on $library"
done
grep -q -i 'animation' <<<"$(dpkg-deb -f "$deb" Description)" || fail "the description says nothing of the animations"

root=$work/root
dpkg-deb -x "$deb" "$root"

# Everything hardening-check looks for but two, which no build on Debian 12 shows: fortified
# calls (every buffer this program reads or copies into has a size known only at run time,
# or one the compiler proves is enough, so no call needs a check) and the CET marker (glibc's
# start files carry none, so the linker leaves it off however the program's own objects are
# built). What the flags did to the objects is checked instead: each carries IBT and SHSTK.
for binary in "$root"/usr/bin/* "$root"/usr/libexec/crossfade/*; do
  hardening-check --nofortify --nocfprotection "$binary" >"$work/hardening.log" 2>&1 \
    || { fail "hardening-check ${binary#"$root"}"; cat "$work/hardening.log" >&2; }
done
# hardening-check looks for the probe loop of a frame of run-time size and finds none; the
# renderer's 64 KiB read buffer is a fixed one, whose pages are probed one by one (the other
# programs have no frame as large as a page).
if [[ "$arch" == amd64 ]]; then
  objdump -d --no-show-raw-insn "$root/usr/libexec/crossfade/crossfade-metafile-renderer" \
    | grep -A1 -E 'sub +\$0x1000,%rsp' | grep -q -E 'orq +\$0x0,\(%rsp\)' \
    || fail "the metafile renderer probes no stack page (-fstack-clash-protection)"
  unmarked=0
  while IFS= read -r -d '' object; do
    readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' || unmarked=$((unmarked + 1))
  done < <(find "$work/crossfade/obj-"* -name '*.o' -print0)
  ((unmarked == 0)) || fail "$unmarked object files lack the IBT and SHSTK marks of -fcf-protection"
fi

# lintian on everything the build made, with the tags it may not show; the overrides say why.
lintian --pedantic -I -E --fail-on error,warning,pedantic "$work/crossfade_${version}_$arch.changes" >"$work/lintian.log" 2>&1 \
  || { fail "lintian"; cat "$work/lintian.log" >&2; }
grep -E '^[EWP]: ' "$work/lintian.log" >&2 && fail "lintian reports errors, warnings or pedantic tags"

# The autopkgtests, on the unpacked package instead of an installed one.
for test in $(sed -n 's/^Tests: //p' debian/tests/control); do
  mkdir "$work/test-$test"
  if ! CROSSFADE_TEST_ROOT=$root AUTOPKGTEST_TMP=$work/test-$test "debian/tests/$test" >"$work/test-$test.log" 2>&1; then
    fail "the autopkgtest $test"
    cat "$work/test-$test.log" >&2
  fi
done

if ((failures)); then
  echo "check-package: $failures checks failed" >&2
  exit 1
fi
echo "check-package: $(basename "$deb") and its -dbgsym are built with the hardening flags and tested; their files, hardening-check, lintian and the autopkgtests are as they should be."
