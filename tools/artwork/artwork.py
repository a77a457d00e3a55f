#!/usr/bin/python3
"""Helpers for make_artwork.sh: the emblem's play mark, the logo SVG with the
lettering as outlines, and the Windows/macOS icon containers.

Subcommands:
  play-path SCALE
      Print the path data of the play mark, in emblem units times SCALE.
  logo OUT.svg BACKGROUND.png DISC.png FONT.ttf
      Write the logo: emblem (two embedded PNGs plus the play mark) and the
      product name as letter outlines.
  ico OUT.ico PNG...
      Write a Windows icon whose images are the given PNG files, PNG-compressed,
      in the given order.
  icns OUT.icns TYPE=PNG...
      Write a macOS icon container with one PNG entry per TYPE (e.g. ic07).

Everything is deterministic: the same inputs give byte-identical files.
"""
import base64
import math
import struct
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

# Geometry, in logo units. The logo is 1452 x 411; the emblem is the 411 x 411
# square at its left edge.
LOGO_WIDTH, LOGO_HEIGHT = 1452, 411
EMBLEM = 411
DISC_SIZE, DISC_AT = 191, 110  # the light disc image, centred in the emblem

# The play mark: a triangle pointing right with softly rounded corners. Its
# centroid sits a hair right of the disc centre (205.5), which reads as
# centred for a right-pointing shape.
PLAY_VERTICES = [(181.0, 159.0), (257.5, 205.5), (181.0, 252.0)]
PLAY_CORNER_RADIUS = 11.0
PLAY_FILL = "rgb(0, 81, 174)"

# Lettering: the product name in Roboto Bold, capitals this tall, starting this
# far right of the emblem, centred on the emblem's middle line.
WORD = "Mavlin"
CAP_HEIGHT = 214.0
WORD_LEFT = EMBLEM + 76.0


def fmt(number):
    """Short decimal text for coordinates (one decimal is far below a pixel)."""
    text = f"{number:.1f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


# --- play mark -------------------------------------------------------------

def play_path(scale=1.0):
    """Closed path of the triangle with each corner replaced by a quadratic
    curve that starts and ends where a circle of the corner radius would touch
    the two edges."""
    pts = PLAY_VERTICES
    n = len(pts)
    parts = []
    for i in range(n):
        prev_pt, pt, next_pt = pts[i - 1], pts[i], pts[(i + 1) % n]
        v1 = (prev_pt[0] - pt[0], prev_pt[1] - pt[1])
        v2 = (next_pt[0] - pt[0], next_pt[1] - pt[1])
        l1, l2 = math.hypot(*v1), math.hypot(*v2)
        angle = math.acos((v1[0] * v2[0] + v1[1] * v2[1]) / (l1 * l2))
        cut = PLAY_CORNER_RADIUS / math.tan(angle / 2)
        a = (pt[0] + v1[0] / l1 * cut, pt[1] + v1[1] / l1 * cut)
        b = (pt[0] + v2[0] / l2 * cut, pt[1] + v2[1] / l2 * cut)
        s = lambda p: f"{fmt(p[0] * scale)} {fmt(p[1] * scale)}"
        parts.append(("M" if i == 0 else "L") + s(a))
        parts.append("Q" + s(pt) + " " + s(b))
    return "".join(parts) + "Z"


# --- lettering -------------------------------------------------------------

def _kern(font, left, right):
    """Advance adjustment (font units) of the glyph pair from GPOS 'kern'."""
    if "GPOS" not in font:
        return 0
    gpos = font["GPOS"].table
    indices = sorted({i for rec in gpos.FeatureList.FeatureRecord
                      if rec.FeatureTag == "kern"
                      for i in rec.Feature.LookupListIndex})
    for index in indices:
        lookup = gpos.LookupList.Lookup[index]
        for sub in lookup.SubTable:
            if lookup.LookupType == 9:  # extension wrapper
                sub = sub.ExtSubTable
            if getattr(sub, "LookupType", 2) != 2:
                continue
            if left not in sub.Coverage.glyphs:
                continue
            first = sub.Coverage.glyphs.index(left)
            value = None
            if sub.Format == 1:
                for rec in sub.PairSet[first].PairValueRecord:
                    if rec.SecondGlyph == right:
                        value = rec.Value1
                        break
            elif sub.Format == 2:
                c1 = sub.ClassDef1.classDefs.get(left, 0) if sub.ClassDef1 else 0
                c2 = sub.ClassDef2.classDefs.get(right, 0) if sub.ClassDef2 else 0
                value = sub.Class1Record[c1].Class2Record[c2].Value1
            advance = (getattr(value, "XAdvance", 0) or 0) if value else 0
            if advance:
                return advance
    return 0


def word_path(font_path, text, cap_height, left, center_y):
    """Path data of `text` scaled so capitals are `cap_height` tall, with the
    first letter's ink starting at `left` and the inked area centred on
    `center_y`. Returns (path data, inked box)."""
    font = TTFont(font_path)
    glyphs = font.getGlyphSet()
    cmap = font.getBestCmap()
    names = [cmap[ord(ch)] for ch in text]
    scale = cap_height / font["OS/2"].sCapHeight

    positions, x = [], 0
    for i, name in enumerate(names):
        positions.append(x)
        x += glyphs[name].width
        if i + 1 < len(names):
            x += _kern(font, name, names[i + 1])

    x0 = y0 = math.inf
    x1 = y1 = -math.inf
    for name, pos in zip(names, positions):
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        if pen.bounds:
            bx0, by0, bx1, by1 = pen.bounds
            x0, y0 = min(x0, bx0 + pos), min(y0, by0)
            x1, y1 = max(x1, bx1 + pos), max(y1, by1)

    origin_x = left - x0 * scale
    baseline = center_y + (y0 + y1) / 2 * scale

    pen = SVGPathPen(glyphs, ntos=fmt)
    for name, pos in zip(names, positions):
        # Font space points up, SVG space points down.
        glyphs[name].draw(TransformPen(
            pen, (scale, 0, 0, -scale, origin_x + pos * scale, baseline)))
    box = (origin_x + x0 * scale, baseline - y1 * scale,
           origin_x + x1 * scale, baseline - y0 * scale)
    return pen.getCommands(), box


# --- files -----------------------------------------------------------------

def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG file")
    return struct.unpack(">II", data[16:24])


def data_uri(path):
    with open(path, "rb") as f:
        return "data:image/png;base64," + base64.b64encode(f.read()).decode()


def write_logo(out, background, disc, font):
    for path, size in ((background, EMBLEM), (disc, DISC_SIZE)):
        with open(path, "rb") as f:
            if png_size(f.read(24)) != (size, size):
                raise SystemExit(f"{path}: expected {size}x{size}")
    letters, box = word_path(font, WORD, CAP_HEIGHT, WORD_LEFT, EMBLEM / 2)
    if box[2] > LOGO_WIDTH or box[1] < 0 or box[3] > LOGO_HEIGHT:
        raise SystemExit(f"lettering {box} does not fit the logo")
    svg = (
        f'<svg xmlns="http://www.w3.org/2000/svg" '
        f'viewBox="0 0 {LOGO_WIDTH} {LOGO_HEIGHT}" width="100%" height="100%">'
        f'<title>Mavlin</title>'
        f'<image x="0" y="0" width="{EMBLEM}" height="{EMBLEM}" '
        f'href="{data_uri(background)}"/>'
        f'<image x="{DISC_AT}" y="{DISC_AT}" width="{DISC_SIZE}" height="{DISC_SIZE}" '
        f'href="{data_uri(disc)}"/>'
        f'<path fill="{PLAY_FILL}" d="{play_path()}"/>'
        f'<path fill="#fff" d="{letters}"/>'
        f'</svg>\n')
    with open(out, "w") as f:
        f.write(svg)


def write_ico(out, pngs):
    images = []
    for path in pngs:
        with open(path, "rb") as f:
            data = f.read()
        images.append((png_size(data), data))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for (w, h), data in images:
        if w > 256 or h > 256:
            raise SystemExit("icon images are at most 256 pixels")
        # A stored 0 means 256. Planes 1, 32 bits per pixel.
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32,
                               len(data), offset + len(blobs))
        blobs += data
    with open(out, "wb") as f:
        f.write(header + entries + blobs)


ICNS_SIZES = {"icp4": 16, "icp5": 32, "icp6": 64, "ic07": 128, "ic08": 256,
              "ic09": 512, "ic10": 1024, "ic11": 32, "ic12": 64, "ic13": 256,
              "ic14": 512}


def write_icns(out, entries):
    body = b""
    for entry in entries:
        kind, path = entry.split("=", 1)
        with open(path, "rb") as f:
            data = f.read()
        size = ICNS_SIZES[kind]
        if png_size(data) != (size, size):
            raise SystemExit(f"{path}: {kind} needs {size}x{size}")
        body += kind.encode("ascii") + struct.pack(">I", 8 + len(data)) + data
    with open(out, "wb") as f:
        f.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    cmd, args = argv[1], argv[2:]
    if cmd == "play-path" and len(args) == 1:
        print(play_path(float(args[0])))
    elif cmd == "logo" and len(args) == 4:
        write_logo(*args)
    elif cmd == "ico" and len(args) >= 1:
        write_ico(args[0], args[1:])
    elif cmd == "icns" and len(args) >= 1:
        write_icns(args[0], args[1:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
