#!/usr/bin/env bash
# Takes the README's screenshots under a real X server (Xvfb): the window mid-run, the
# picture dialog with its preview, and the window with both thumbnails. Drives the program
# as a user would, with xdotool, and grabs the screen with ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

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

echo "== screenshot.sh: building the release preset"
cmake --preset release >/dev/null
cmake --build --preset release

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
xvfb=$!
app=
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
sleep 1

build/release/app/crossfade &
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
samples=$root/samples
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
