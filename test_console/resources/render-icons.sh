#!/usr/bin/env bash
# Renders icon.svg into the PNG sizes of the Linux build (window icon, desktop
# entry) and into TestMorvikPinvale.ico for Windows: 13 images, 4-bit and 8-bit
# bitmaps at 48, 32, 24, 16, one 256-pixel PNG, then 32-bit bitmaps at 48, 32,
# 24, 16. The results are committed, so a build never needs these tools.
# Needs rsvg-convert (librsvg2-bin), convert (imagemagick) and icotool (icoutils).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/icon.svg" -o "$out/TestMorvikPinvale-$size.png"
done

# Paletted copies for the 16- and 256-colour images; transparency becomes the
# bitmap mask, so flatten partial alpha to fully on or off first.
for size in 48 32 24 16; do
  src="$out/TestMorvikPinvale-$size.png"
  /usr/bin/convert "$src" -channel A -threshold 50% +channel -colors 15 -type PaletteAlpha \
    -define png:bit-depth=4 "PNG8:$work/c4-$size.png"
  /usr/bin/convert "$src" -channel A -threshold 50% +channel -colors 255 "PNG8:$work/c8-$size.png"
done

args=()
for size in 48 32 24 16; do args+=(-b 4 "$work/c4-$size.png"); done
for size in 48 32 24 16; do args+=(-b 8 "$work/c8-$size.png"); done
args+=(-r "$out/TestMorvikPinvale-256.png")
for size in 48 32 24 16; do args+=(-b 32 "$out/TestMorvikPinvale-$size.png"); done
icotool -c -o "$here/TestMorvikPinvale.ico" "${args[@]}"
icotool -l "$here/TestMorvikPinvale.ico"
