#!/bin/sh
# shellcheck disable=SC2086  # $png_opts below splits into options on purpose
# Regenerates Mavlin's artwork from scratch:
#   web/src/assets/MavlinLogo.svg            logo shown on the Settings page
#   resources/icons/32x32.png, 128x128.png, 128x128@2x.png
#   resources/icons/icon.ico                 32, 16, 24, 48, 64, 256 (PNG images)
#   resources/icons/icon.icns                16 to 1024 (PNG entries)
#   resources/icons/window_icon_32x32.rgba   the 32x32 image as raw RGBA bytes
#
# The emblem is drawn once at four times its logo size (1644 px for 411 logo
# units) and every output is a downscale of that drawing, so the logo and all
# icon sizes show the same picture. It is built from two layers, which the logo
# embeds as two PNG images, plus the play mark, which the logo carries as a
# vector path:
#   background  rounded square, bright blue at the top left shading through
#               navy to near black, with a thin light rim so the square holds
#               its edge on a black page;
#   disc        a light, slightly shaded disc with a soft blue halo;
#   play mark   a blue (0, 81, 174) triangle with rounded corners.
#
# Needs ImageMagick 6 (convert, identify), python3 with fontTools and the Roboto
# fonts (Debian: imagemagick, python3-fonttools, fonts-roboto-unhinted).
# Usage: tools/artwork/make_artwork.sh   (from anywhere; writes into the repo)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
python=${PYTHON:-/usr/bin/python3}
font=${MAVLIN_LOGO_FONT:-/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf}
helper="$here/artwork.py"

icons="$root/resources/icons"
assets="$root/web/src/assets"
mkdir -p "$icons" "$assets"

# Intermediate pictures go to a scratch folder; set KEEP_WORK=1 to keep it for
# a look at the separate layers.
work=$(mktemp -d)
if [ "${KEEP_WORK:-0}" = 1 ]; then
  echo "make_artwork: intermediate files in $work"
else
  trap 'rm -rf "$work"' EXIT INT TERM
fi

# Drawing scale: pixels per logo unit.
k=4
emblem=$((411 * k))          # 1644
disc=$((191 * k))            # 764
disc_at=$((110 * k))         # the disc's top-left corner inside the emblem
corner=$((92 * k))           # corner radius of the rounded square
last=$((emblem - 1))

# PNG output without timestamps or other metadata, so reruns give identical
# bytes, and always 8-bit RGBA. Left unquoted where used: it is a list of
# options and is meant to split into words.
png_opts="-strip -depth 8 -define png:exclude-chunks=date,time,tIME"

# --- background layer --------------------------------------------------------
# The shading runs strictly along the diagonal, so every row of the picture is
# the row above shifted by one pixel. PNG's compressor finds those repeats,
# which keeps the embedded image, and so the logo file, small. Depth around
# the disc comes from the disc layer's halo instead of a glow here.

# Diagonal shading through a colour ramp: bright blue at the top left, navy in
# the middle, near black at the bottom right.
convert -size ${emblem}x${emblem} -define gradient:angle=135 gradient:black-white \
  \( -size 1x110 gradient:'#2e74dc-#0f3372' -size 1x146 gradient:'#0f3372-#02040a' -append \) \
  -clut -alpha set "$work/bg_base.png"

# Rounded-square mask.
convert -size ${emblem}x${emblem} xc:none -fill white \
  -draw "roundrectangle 0,0 $last,$last $corner,$corner" "$work/bg_mask.png"

# Thin light rim just inside the edge (2 px at 1644, half a unit in the logo).
inset=3
convert -size ${emblem}x${emblem} xc:none -fill none \
  -stroke 'rgba(160,200,255,0.30)' -strokewidth 6 \
  -draw "roundrectangle $inset,$inset $((last - inset)),$((last - inset)) $((corner - inset)),$((corner - inset))" \
  "$work/bg_rim.png"

convert "$work/bg_base.png" \
  "$work/bg_mask.png" -compose DstIn -composite \
  "$work/bg_rim.png" -compose over -composite \
  $png_opts "PNG32:$work/background.png"

# --- disc layer --------------------------------------------------------------

dmid=$((disc / 2))           # 382
disc_r=$((82 * k))           # the disc itself: 164 units across
halo_r=$((84 * k))           # halo, blurred so that it fades out inside the image

# Halo: a light blue ring blurred outwards, fading out before the image edge.
convert -size ${disc}x${disc} xc:'rgb(140,190,255)' \
  \( -size ${disc}x${disc} xc:black -fill white \
     -draw "circle $dmid,$dmid $dmid,$((dmid - halo_r))" \
     -blur 0x$((4 * k)) -evaluate multiply 0.6 \) \
  -alpha off -compose CopyOpacity -composite "$work/disc_halo.png"

# Disc face: near white, lit from the upper left, cooler towards the rim.
convert -size ${disc}x${disc} \
  -define gradient:center=$((dmid - 22 * k)),$((dmid - 28 * k)) \
  -define gradient:radii=$((118 * k)),$((118 * k)) \
  radial-gradient:'#ffffff-#bcd3f2' -alpha set \
  \( -size ${disc}x${disc} xc:none -fill white \
     -draw "circle $dmid,$dmid $dmid,$((dmid - disc_r))" \) \
  -compose DstIn -composite "$work/disc_face.png"

convert "$work/disc_halo.png" "$work/disc_face.png" -compose over -composite \
  $png_opts "PNG32:$work/disc.png"

# --- whole emblem ------------------------------------------------------------

play=$("$python" "$helper" play-path $k)
convert "$work/background.png" \
  "$work/disc.png" -geometry +$disc_at+$disc_at -compose over -composite \
  -fill 'rgb(0,81,174)' -stroke none -draw "path '$play'" \
  $png_opts "PNG32:$work/emblem.png"

# --- logo --------------------------------------------------------------------

convert "$work/background.png" -resize 411x411 $png_opts "PNG32:$work/logo_background.png"
convert "$work/disc.png" -resize 191x191 $png_opts "PNG32:$work/logo_disc.png"
"$python" "$helper" logo "$assets/MavlinLogo.svg" \
  "$work/logo_background.png" "$work/logo_disc.png" "$font"

# --- icons -------------------------------------------------------------------

for n in 16 24 32 48 64 128 256 512 1024; do
  convert "$work/emblem.png" -filter Lanczos -resize ${n}x${n} $png_opts "PNG32:$work/icon_$n.png"
done
cp "$work/icon_32.png" "$icons/32x32.png"
cp "$work/icon_128.png" "$icons/128x128.png"
cp "$work/icon_256.png" "$icons/128x128@2x.png"

"$python" "$helper" ico "$icons/icon.ico" \
  "$work/icon_32.png" "$work/icon_16.png" "$work/icon_24.png" \
  "$work/icon_48.png" "$work/icon_64.png" "$work/icon_256.png"

"$python" "$helper" icns "$icons/icon.icns" \
  icp4="$work/icon_16.png" icp5="$work/icon_32.png" icp6="$work/icon_64.png" \
  ic07="$work/icon_128.png" ic08="$work/icon_256.png" \
  ic09="$work/icon_512.png" ic10="$work/icon_1024.png" \
  ic11="$work/icon_32.png" ic12="$work/icon_64.png" \
  ic13="$work/icon_256.png" ic14="$work/icon_512.png"

# The window icon is the ICO's first image decoded to straight RGBA.
convert "$icons/32x32.png" -depth 8 "RGBA:$icons/window_icon_32x32.rgba"

# --- sanity checks -----------------------------------------------------------

fail() { echo "make_artwork: $*" >&2; exit 1; }

check_png() { # file width height
  got=$(identify -format '%m %wx%h' "$1")
  [ "$got" = "PNG $2x$3" ] || fail "$1 is '$got', expected PNG $2x$3"
}
check_png "$icons/32x32.png" 32 32
check_png "$icons/128x128.png" 128 128
check_png "$icons/128x128@2x.png" 256 256

bytes=$(wc -c < "$icons/window_icon_32x32.rgba")
[ "$bytes" -eq 4096 ] || fail "window icon is $bytes bytes, expected 4096"

"$python" - "$icons/icon.ico" "$icons/icon.icns" "$assets/MavlinLogo.svg" <<'PY' || fail "container check failed"
import re, struct, sys
ico, icns, svg = sys.argv[1:]
data = open(ico, "rb").read()
reserved, kind, count = struct.unpack_from("<HHH", data)
assert (reserved, kind, count) == (0, 1, 6), (reserved, kind, count)
sizes = []
for i in range(count):
    w, h, _, _, planes, bpp, size, off = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
    png = data[off:off + size]
    assert png[:8] == b"\x89PNG\r\n\x1a\n", f"ico image {i} is not PNG"
    pw, ph = struct.unpack(">II", png[16:24])
    assert (w or 256, h or 256) == (pw, ph) and pw == ph and bpp == 32, (w, h, pw, ph, bpp)
    sizes.append(pw)
assert sizes == [32, 16, 24, 48, 64, 256], sizes

data = open(icns, "rb").read()
assert data[:4] == b"icns" and struct.unpack(">I", data[4:8])[0] == len(data)
pos, kinds = 8, []
while pos < len(data):
    k, n = data[pos:pos + 4].decode(), struct.unpack(">I", data[pos + 4:pos + 8])[0]
    assert data[pos + 8:pos + 16] == b"\x89PNG\r\n\x1a\n", k
    kinds.append(k)
    pos += n
assert pos == len(data) and {"ic07", "ic08"} <= set(kinds), kinds

text = open(svg).read()
assert 'viewBox="0 0 1452 411"' in text and 'width="100%"' in text and 'height="100%"' in text
assert len(re.findall(r"<image ", text)) == 2 and "<text" not in text
assert 'fill="rgb(0, 81, 174)"' in text
print(f"ico: {sizes}  icns: {' '.join(kinds)}  svg: {len(text.encode())} bytes")
PY

echo "make_artwork: wrote $assets/MavlinLogo.svg and $icons/"
