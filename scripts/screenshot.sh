#!/usr/bin/env bash
# Takes the README's screenshots under a real X server (Xvfb): the window mid-run, the
# picture dialog with its preview, and the window with both thumbnails. Drives the program
# as a user would, with xdotool, and grabs the screen with ImageMagick's import.
#
# The sample pictures are opened from a folder a user would have, so that the paths under
# the pickers are what a user sees, not the checkout's. The copies (and the folders, when this
# script made them) are removed afterwards.
#
#   scripts/screenshot.sh [--build-dir DIR] [--pictures-dir DIR]
#     --build-dir     a built folder to take the window from (default: build the release preset)
#     --pictures-dir  where the samples are copied to (default: ~/Pictures/crossfade). The
#                     screenshots in docs/ were taken with HOME=/home/user and
#                     --pictures-dir /home/user/Pictures, where the whole path fits the window.
set -euo pipefail
cd "$(dirname "$0")/.."

build=
pictures=$HOME/Pictures/crossfade
while (($#)); do
  case $1 in
    --build-dir) build=${2:?--build-dir needs a folder}; shift 2 ;;
    --pictures-dir) pictures=${2:?--pictures-dir needs a folder}; shift 2 ;;
    *) echo "usage: scripts/screenshot.sh [--build-dir DIR] [--pictures-dir DIR]" >&2; exit 2 ;;
  esac
done

need=(xvfb xdotool imagemagick)
missing=()
for package in "${need[@]}"; do
  [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=(); ((EUID == 0)) || sudo=(sudo)
  echo "== screenshot.sh: installing ${missing[*]}"
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
scripts/install-deps.sh

if [[ -z "$build" ]]; then
  echo "== screenshot.sh: building the release preset"
  cmake --preset release >/dev/null
  cmake --build --preset release
  build=build/release
fi

made=()
copies=()
xvfb=
app=
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  ((${#copies[@]} == 0)) || rm -f "${copies[@]}"
  for folder in "${made[@]}"; do rmdir "$folder" 2>/dev/null || true; done
}
trap cleanup EXIT

folder=$pictures
while [[ ! -d "$folder" ]]; do  # the folders to make, deepest first: the order to remove them in
  made+=("$folder")
  folder=$(dirname "$folder")
done
mkdir -p "$pictures"
for sample in samples/*; do
  copy=$pictures/$(basename "$sample")
  [[ ! -e "$copy" ]] || { echo "screenshot.sh: $copy is in the way" >&2; exit 1; }
  cp "$sample" "$copy"
  copies+=("$copy")
done

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
xvfb=$!
export DISPLAY=$display
sleep 1

"$build/app/crossfade" &
app=$!
xdotool search --sync --name '^Form1$' >/dev/null
sleep 1

# Without a window manager the window sits exactly where it asks to be: client (0, 0) is
# the screen's (192, 114).
click() { xdotool mousemove $((192 + $1)) $((114 + $2)) click 1; sleep 0.7; }
grab() { import -window root -crop "$1" +repage "docs/$2"; echo "   docs/$2"; }

pick() {  # pick BUTTON_X BUTTON_Y FILE [SCREENSHOT]: the dialog opens, we go to the folder, type the name
  click "$1" "$2"
  xdotool search --sync --onlyvisible --name . >/dev/null
  xdotool key ctrl+a
  xdotool type --delay 5 "$(dirname "$3")/"
  xdotool key Return
  sleep 0.7
  xdotool type --delay 20 "$(basename "$3")"
  sleep 1.5
  [[ $# -ge 4 ]] && grab 1024x768+0+0 "$4"
  xdotool key Return
  sleep 1.5
}

echo "== screenshot.sh: taking the screenshots"
samples=$pictures
pick 540 20 "$samples/sun.ico"
pick 540 76 "$samples/shapes.emf"
grab 680x441+192+114 window-icon-emf.png
pick 540 20 "$samples/shapes.wmf"
pick 540 76 "$samples/picture2.bmp"
grab 680x441+192+114 window-wmf-bmp.png
pick 540 20 "$samples/picture1.bmp" dialog.png

# A slow pace (the slider's right end: 200 ms a frame), then the run; grab it mid-way.
click 555 190
xdotool key End
click 548 284
sleep 8
grab 680x441+192+114 window-mid-run.png
