#!/usr/bin/env bash
# Checks what an installation of crossfade lays out, from a configured and built build folder:
# installs it into a temporary DESTDIR with the prefix /usr, compares the files with the
# layout below, validates the desktop entry and the AppStream metainfo, renders both manual
# pages, checks that neither program links the codec libraries it opens on first use, runs
# both installed programs' --version (without a display), and checks that every place that
# names the version names the same one. dist/check-package.sh checks the Debian package.
#
#   dist/check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: dist/check-install.sh BUILD_DIR}
[[ -f "$build/CMakeCache.txt" ]] || { echo "check-install: $build is not a configured build folder" >&2; exit 2; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
app_id=$(sed -n 's/^set(CROSSFADE_APP_ID \(.*\))$/\1/p' CMakeLists.txt)
[[ -n "$version" && -n "$app_id" ]] || { echo "check-install: no version or application id found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dest=$work/dest
failures=0
fail() { echo "check-install: FAILED: $*" >&2; failures=$((failures + 1)); }

DESTDIR=$dest cmake --install "$build" --prefix /usr >"$work/install.log" || { cat "$work/install.log" >&2; exit 1; }

# The layout, file by file; anything missing or extra is a failure.
expected=(
  usr/bin/crossfade
  usr/bin/crossfade-frames
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/man/man1/crossfade.1.gz
  usr/share/man/man1/crossfade-frames.1.gz
  usr/share/doc/crossfade/README.md
  usr/share/doc/crossfade/LICENSE
  usr/share/doc/crossfade/docs/fade.gif
  usr/share/doc/crossfade/docs/speed.md
)
for sample in samples/*; do
  expected+=("usr/share/crossfade/$sample")
done
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for screenshot in docs/*.png; do
  expected+=("usr/share/doc/crossfade/$screenshot")
done
# The metafile renderer, where it is built.
if [[ -n "$(find "$build" -name crossfade-metafile-renderer -type f -perm -u+x)" ]]; then
  expected+=(usr/libexec/crossfade/crossfade-metafile-renderer)
fi
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$dest" && find . -type f -printf '%P\n' | sort) \
  >"$work/layout.diff" || { fail "the installed files differ from the layout (< expected, > installed):"; cat "$work/layout.diff" >&2; }

for program in crossfade crossfade-frames crossfade-metafile-renderer; do
  for file in "$dest/usr/bin/$program" "$dest/usr/libexec/crossfade/$program"; do
    [[ ! -e "$file" || -x "$file" ]] || fail "$file is not executable"
  done
done

# Each PNG is the size its folder says.
for png in "$dest"/usr/share/icons/hicolor/*x*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  kind=$(file -b "$png")
  [[ "$kind" == "PNG image data, ${size/x/ x },"* ]] || fail "$png is not a $size PNG: $kind"
done

desktop=$dest/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
# What the desktop entry must say; a run reads BMP files only, so it offers nothing else.
for line in "Name=Crossfade" "Exec=crossfade %F" "Icon=$app_id" "MimeType=image/bmp;" "Type=Application"; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks '$line'"
done
grep -q '^Name\[ru\]=' "$desktop" || fail "the desktop entry has no Russian name"
grep -q '^Categories=Graphics;' "$desktop" || fail "the desktop entry is not in Graphics"

metainfo=$dest/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net --explain "$metainfo" >"$work/metainfo.log" 2>&1 \
  || { fail "appstreamcli validate $metainfo"; cat "$work/metainfo.log" >&2; }
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $app_id.desktop"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "the metainfo names another licence"
newest_release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[[ "$newest_release" == "$version" ]] || fail "the metainfo's newest release is '$newest_release', the project's version $version"
for screenshot in docs/*.png; do
  grep -q "/$screenshot</image>" "$metainfo" || fail "the metainfo does not show the README's $screenshot"
done

# The manual pages: no warning from man or groff (as lintian renders them), and the sections a
# manual page has.
for page in crossfade crossfade-frames; do
  file=$dest/usr/share/man/man1/$page.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "man $page.1 warns: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "man $page.1 has no $section section"
  done
  grep -q "^\.TH .* \"crossfade $version\"" <(zcat "$file") || fail "man $page.1 is not of version $version"
  # The examples name the installed samples, which a reader has.
  for sample in picture1.bmp picture2.bmp; do
    grep -q "/usr/share/crossfade/samples/$sample\|\$s/$sample" <(zcat "$file") || fail "man $page.1's examples do not use the sample $sample"
  done
done
# Every picture the README shows and every page it links is installed beside it.
for picture in $(grep -o '](docs/[^)]*)' README.md | sed 's/^](//; s/)$//'); do
  [[ -f "$dest/usr/share/doc/crossfade/$picture" ]] || fail "the installed README shows $picture, which is not installed"
done

# FFmpeg's libraries and libheif are opened when a run first needs them, never linked: a run
# that needs none of them starts without mapping them.
for program in crossfade crossfade-frames; do
  linked=$(readelf -d "$dest/usr/bin/$program" | grep -o -E 'Shared library: \[lib(avcodec|avformat|avutil|swscale|heif)\.so[^]]*' || true)
  [[ -z "$linked" ]] || fail "$program links what it should open on first use: ${linked//Shared library: [/}"
done

# Both installed programs answer --version without a display.
for program in crossfade crossfade-frames; do
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$dest/usr/bin/$program" --version 2>&1) \
    || fail "$program --version exited with status $?"
  [[ "$answer" == "$program $version" ]] || fail "$program --version printed '$answer', not '$program $version'"
done

changelog_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
[[ "$changelog_version" == "$version" ]] || fail "debian/changelog's newest entry is $changelog_version, the project's version $version"

if ((failures)); then
  echo "check-install: $failures checks failed" >&2
  exit 1
fi
echo "check-install: the installation, the desktop entry, the metainfo, both manual pages, the samples, the libraries linked and both --versions are as they should be."
