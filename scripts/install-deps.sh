#!/usr/bin/env bash
# Installs the Debian packages crossfade needs to build, test and run. Safe to run again:
# it installs only what is missing, and asks apt only then.
set -euo pipefail

# Installed without the packages they only recommend, so whatever a run needs from those is
# listed here itself: wmf2svg (libwmf-bin) draws no metafile without the URW fonts, which
# libwmf only recommends. Debian 12's libheif1 has its decoders built in rather than as
# plugins: libde265 for HEIC, dav1d and libaom for AVIF (x265 and libaom encode the tests'
# files); they are named so that a missing one is an install failure, not a "No decoder".
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-liberation2
  qt6-svg-dev emf2svg libwmf-bin fonts-urw-base35
  libgif-dev libimagequant-dev libwebp-dev libavcodec-dev libavformat-dev libswscale-dev libavutil-dev
  libpng-dev libjpeg62-turbo-dev libtiff-dev libheif-dev liblcms2-dev
  libheif1 libde265-0 libdav1d6 libaom3 libx265-199
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm-14
  desktop-file-utils appstream man-db lintian dpkg-dev file
  build-essential debhelper devscripts ffmpeg webp procps
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages are already installed."
  exit 0
fi

sudo=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "install-deps: done."
