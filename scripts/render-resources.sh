#!/usr/bin/env bash
# Renders the editor's bitmaps and the standalone program's icon from their SVG sources in
# resources/src/ into resources/: every bitmap at 1x, 2x and 3x (Name.png, Name@2x.png,
# Name@3x.png; the background as Background.jpg, Background@2x.jpg, Background@3x.jpg), the icon
# as AppIcon-<size>.png. It also copies the editor's two fonts from their Debian packages. The
# results are committed, so a build never needs this script: run it after changing a source or
# a size below, look at the result (scripts/render-mockup.py), and commit both.
#
# Needs two developer tools, which are not build dependencies and so are not in install-deps.sh:
#   rsvg-convert           Debian package librsvg2-bin
#   pngtopnm, pnmtojpeg    Debian package netpbm (the background goes PNG -> PPM -> JPEG)
# and the font packages fonts-roboto-unhinted and fonts-play (install-deps.sh lists them).
#
# The 1x sizes live in the table below and nowhere else. The script writes each size into the
# root <svg> element's width and height of a copy of the source before rendering, then renders
# at zoom 1, 2 and 3. A source with a viewBox (Background, Lines, KnobBackground, AppIcon) is
# scaled to the new size; a source without one (the fields, the handle, the meter plate) is laid
# out in percentages and px from its edges, so a new size re-lays it out instead of stretching it.
# Fitted bitmaps (FileBackground, InputLevelBackground, MeterBackground, KnobBackground) are
# scaled by the editor into their rectangles anyway, so their size sets only the detail; the
# switch handle is drawn unscaled and its height is the switch track's height.
set -euo pipefail

#            name                   1x width  1x height  format
bitmaps=(
  "Background             600       400        jpg"
  "Lines                  600       400        png"
  "FileBackground         400       30         png"
  "InputLevelBackground   87        25         png"
  "KnobBackground         88        88         png"
  "SlideSwitchHandle      22        16         png"
  "MeterBackground        30        200        png"
)
scales=(1 2 3)
app_icon_sizes=(16 24 32 48 64 128 256 512)
jpeg_quality=92
# shipped name <- installed file; Play is shipped unmodified under the name the editor asks for
fonts=(
  "Roboto-Regular.ttf     /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"
  "Michroma-Regular.ttf   /usr/share/fonts/truetype/play/Play-Regular.ttf"
)

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
src=$root/resources/src
out=$root/resources

for row in "${fonts[@]}"; do
  read -r name file <<<"$row"
  if [ ! -f "$file" ]; then
    echo "render-resources: $file is missing (apt-get install fonts-roboto-unhinted fonts-play)" >&2
    exit 1
  fi
done
for tool in rsvg-convert pngtopnm pnmtojpeg; do
  if ! command -v "$tool" >/dev/null; then
    echo "render-resources: $tool is missing (apt-get install librsvg2-bin netpbm)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# sized_copy SOURCE WIDTH HEIGHT -> path of a copy whose root element has that width and height.
# Only the first <svg element is touched; nested elements keep their own sizes.
sized_copy() {
  local copy
  copy=$work/$(basename "$1")
  sed -E '0,/<svg /{/<svg /{s/ width="[^"]*"/ width="'"$2"'"/; s/ height="[^"]*"/ height="'"$3"'"/}}' "$1" >"$copy"
  if ! grep -q "<svg [^>]*width=\"$2\" height=\"$3\"" "$copy"; then
    echo "render-resources: $1: the root <svg> must carry width and height attributes" >&2
    exit 1
  fi
  echo "$copy"
}

# png_size FILE -> "WIDTH HEIGHT", read from the IHDR chunk.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'
}

check_size() {
  local got
  got=$(png_size "$1")
  if [ "$got" != "$2 $3" ]; then
    echo "render-resources: $1 is $got, expected $2 $3" >&2
    exit 1
  fi
}

for row in "${bitmaps[@]}"; do
  read -r name width height format <<<"$row"
  copy=$(sized_copy "$src/$name.svg" "$width" "$height")
  for s in "${scales[@]}"; do
    suffix=""
    [ "$s" -eq 1 ] || suffix="@${s}x"
    w=$((width * s))
    h=$((height * s))
    if [ "$format" = jpg ]; then
      png=$work/$name$suffix.png
      # A JPEG has no alpha: render over the panel's darkest colour, keep full-resolution
      # colour (no chroma subsampling: thin accent lines on a dark plate smear otherwise).
      rsvg-convert --zoom="$s" --background-color='#121014' -f png -o "$png" "$copy"
      check_size "$png" "$w" "$h"
      pngtopnm "$png" | pnmtojpeg --quality="$jpeg_quality" --sample=1x1 --optimize >"$out/$name$suffix.jpg"
    else
      rsvg-convert --zoom="$s" -f png -o "$out/$name$suffix.png" "$copy"
      check_size "$out/$name$suffix.png" "$w" "$h"
    fi
    echo "$name$suffix.$format ${w}x$h"
  done
done

for size in "${app_icon_sizes[@]}"; do
  copy=$(sized_copy "$src/AppIcon.svg" "$size" "$size")
  rsvg-convert -f png -o "$out/AppIcon-$size.png" "$copy"
  check_size "$out/AppIcon-$size.png" "$size" "$size"
  echo "AppIcon-$size.png ${size}x$size"
done

for row in "${fonts[@]}"; do
  read -r name file <<<"$row"
  cp "$file" "$out/$name"
  echo "$name <- $file"
done
