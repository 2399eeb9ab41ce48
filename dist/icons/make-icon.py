#!/usr/bin/env python3
"""Draws the program's icon: dist/icons/hicolor/scalable/apps/<id>.svg and its PNG sizes.

The icon is the sample cross-fade in one tile: the day scene on the left fades into the
night scene on the right (sky, hills, the sun and the moon of samples/), the way a run turns
picture 1 into picture 2. The SVG is the one source; every PNG is rasterised from it by
rsvg-convert (Debian's librsvg2-bin), so the sizes cannot drift apart. Run it again only to
change the icon, and commit what it writes.
"""
import pathlib
import shutil
import subprocess
import sys

APP_ID = "io.github.crossfade.Crossfade"
PNG_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)

# The samples' colours (scripts/make-samples.py): day on the left, night on the right.
SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <title>Crossfade</title>
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0.18" stop-color="#5a9ee6"/>
      <stop offset="0.82" stop-color="#0c1040"/>
    </linearGradient>
    <linearGradient id="haze" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0"/>
      <stop offset="1" stop-color="#ffffff" stop-opacity="0.28"/>
    </linearGradient>
    <linearGradient id="hills" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0.18" stop-color="#60aa3c"/>
      <stop offset="0.82" stop-color="#14281f"/>
    </linearGradient>
    <linearGradient id="sunFade" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0.5" stop-color="#ffe25a"/>
      <stop offset="1" stop-color="#ffe25a" stop-opacity="0.55"/>
    </linearGradient>
    <clipPath id="tile">
      <rect x="8" y="8" width="112" height="112" rx="22"/>
    </clipPath>
    <mask id="crescent">
      <circle cx="90" cy="40" r="14" fill="#ffffff"/>
      <circle cx="97" cy="35" r="12.5" fill="#000000"/>
    </mask>
  </defs>
  <g clip-path="url(#tile)">
    <rect x="8" y="8" width="112" height="112" fill="url(#sky)"/>
    <rect x="8" y="8" width="112" height="84" fill="url(#haze)"/>
    <circle cx="106" cy="22" r="1.6" fill="#ffffff"/>
    <circle cx="76" cy="20" r="1.2" fill="#ffffff" fill-opacity="0.8"/>
    <circle cx="112" cy="52" r="1.2" fill="#ffffff" fill-opacity="0.8"/>
    <circle cx="38" cy="40" r="14" fill="url(#sunFade)"/>
    <rect x="70" y="20" width="40" height="40" fill="#f0f0d7" mask="url(#crescent)"/>
    <path d="M 8 86 C 26 70 40 72 54 82 C 66 90 74 64 94 68 C 106 70 114 78 120 84 L 120 120 L 8 120 Z"
          fill="url(#hills)"/>
  </g>
  <rect x="8.75" y="8.75" width="110.5" height="110.5" rx="21.25" fill="none"
        stroke="#000000" stroke-opacity="0.22" stroke-width="1.5"/>
</svg>
"""


def main():
    here = pathlib.Path(__file__).resolve().parent
    svg = here / "hicolor" / "scalable" / "apps" / f"{APP_ID}.svg"
    svg.parent.mkdir(parents=True, exist_ok=True)
    svg.write_text(SVG, encoding="utf-8")
    print(svg.relative_to(here.parent.parent))

    rasteriser = shutil.which("rsvg-convert")
    if rasteriser is None:
        sys.exit("make-icon.py: rsvg-convert is missing (apt-get install librsvg2-bin)")
    for size in PNG_SIZES:
        png = here / "hicolor" / f"{size}x{size}" / "apps" / f"{APP_ID}.png"
        png.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([rasteriser, "--width", str(size), "--height", str(size),
                        "--output", str(png), str(svg)], check=True)
        print(png.relative_to(here.parent.parent))


if __name__ == "__main__":
    main()
