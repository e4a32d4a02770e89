#!/usr/bin/env bash
# Writes the fixtures of this folder from the test photos with the formats'
# own encoders (Debian 12: imagemagick, libheif-examples, libavif-bin,
# libjxl-tools, libheif-dev and a C compiler for heif-rotated.c).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
photos=$here/../photos
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here"

# Small sources: 240 pixels on the longer side keep the files a few kB each.
convert "$photos/kay.jpg" -resize 240x240 -quality 90 "$tmp/kay.jpg"
convert "$photos/kay.jpg" -resize 240x240 "$tmp/kay.png"
convert "$photos/chelsea.jpg" -resize 240x240 "$tmp/chelsea.png"
convert "$photos/logo.jpg" -resize 160x160 -alpha set -channel A -fx 'i < w/2 ? 1 : 0' +channel "$tmp/half-clear.png"

convert "$tmp/kay.png" -quality 80 photo.webp
heif-enc -q 60 -o photo.heic "$tmp/kay.png"
heif-enc -q 60 -o chelsea.heif "$tmp/chelsea.png"
avifenc -s 8 --min 20 --max 30 "$tmp/kay.png" photo.avif >/dev/null
# Ten bits per sample from a 16-bit source.
convert "$tmp/chelsea.png" -depth 16 "$tmp/chelsea16.png"
avifenc -s 8 -d 10 --min 20 --max 30 "$tmp/chelsea16.png" deep.avif >/dev/null
avifenc -s 8 --min 20 --max 30 "$tmp/half-clear.png" alpha.avif >/dev/null
cjxl "$tmp/kay.png" photo.jxl -d 1.5 -e 3 --quiet
# cjxl keeps a JPEG's own coefficients by default (a recompressed JPEG).
cjxl "$tmp/kay.jpg" recompressed.jxl --lossless_jpeg=1 --quiet
cjxl "$tmp/half-clear.png" alpha.jxl -d 1.5 -e 3 --quiet

# A phone-style HEIC: pixels stored turned a quarter to the left, with the
# file saying "turn 90 degrees clockwise" (EXIF orientation 6).
cc -O1 -o "$tmp/heif-rotated" heif-rotated.c $(pkg-config --cflags --libs libheif)
convert "$tmp/kay.png" -rotate -90 "$tmp/kay-turned.ppm"
"$tmp/heif-rotated" "$tmp/kay-turned.ppm" 6 rotated.heic


# Files the libraries must reject: cut short, and damaged after the header.
head -c 600 photo.heic > truncated.heic
head -c 400 photo.avif > truncated.avif
head -c 300 photo.jxl > truncated.jxl
{ head -c 300 photo.heic; head -c 4000 /dev/zero | tr '\0' '\125'; } > damaged.heic
{ head -c 40 photo.jxl; head -c 2000 /dev/zero | tr '\0' '\252'; } > damaged.jxl
ls -l "$here"
