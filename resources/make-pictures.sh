#!/usr/bin/env bash
# Renders the SVG sources in svg/ to the PNG pictures in png/ that the program
# compiles in. Run after editing an SVG; needs ImageMagick with an SVG delegate.
set -euo pipefail
cd "$(dirname "$0")"
for svg in svg/*.svg; do
    name=$(basename "$svg" .svg)
    convert -background none "$svg" -depth 8 "png/$name.png"
done
