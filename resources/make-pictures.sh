#!/usr/bin/env bash
# Renders the SVG sources in svg/ to the PNG pictures in png/ that the program
# compiles in. Run after editing an SVG; needs ImageMagick with an SVG delegate.
# ImageMagick's own SVG renderer draws gradients black, so the sources use flat
# colours only and the colour chooser fields are computed here instead.
set -euo pipefail
cd "$(dirname "$0")"
for svg in svg/*.svg; do
    name=$(basename "$svg" .svg)
    convert -background none "$svg" -depth 8 "png/$name.png"
done

# Colour chooser fields: hue left to right, white at the top to black at the
# bottom, and a grey ramp at the right edge.
chooser() {
    local name=$1 height=$2
    convert \( -size "240x$height" xc: -fx 'i/w' \
               \( -size "240x$height" xc:white \) \
               \( -size "240x$height" xc: -fx '1-j/(h-1)' \) \
               -set colorspace HSL -combine -colorspace sRGB \) \
            \( -size "16x$height" gradient:white-black \) \
            +append +repage -depth 8 "png/$name.png"
}
chooser colorChooser1 105
chooser colorChooser2 24

# The window icon at 256 pixels for the desktop entry; kept out of png/ so it
# is not compiled in a second time.
mkdir -p desktop
convert -background none -density 384 icons/vorlanerIcon.svg -depth 8 desktop/vorlane.png
