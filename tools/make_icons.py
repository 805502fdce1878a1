#!/usr/bin/env python3
"""Draws the program's small tool and status icons (16x16 PNG) into app/src/icons/images,
the logo and the two background pictures.

Each icon is a coloured shape with a simple glyph, so buttons and rows are told apart;
the files are generated once and committed, re-run this after adding a name."""
import os, struct, sys, zlib

NAMES = {
    # name: (shape, colour rgb)
    "tool_pause": ("pause", (60, 60, 200)),
    "start transcoding": ("play", (30, 150, 30)),
    "stop transcoding": ("square", (200, 40, 40)),
    "status_error": ("disc", (210, 30, 30)),
    "status_warning": ("triangle", (230, 170, 0)),
    "video": ("frame", (40, 90, 180)),
    "audio": ("wave", (40, 150, 90)),
    "muxer": ("plus", (120, 80, 160)),
    "delete": ("cross", (200, 40, 40)),
    "misc": ("disc", (120, 120, 120)),
    "preview": ("eye", (40, 120, 200)),
    "preview_disabled": ("eye", (160, 160, 160)),
    "eye2": ("eye", (40, 120, 200)),
    "input image": ("frame", (90, 90, 90)),
    "audiochannel": ("wave", (90, 120, 60)),
    "app_icon": ("play", (220, 120, 20)),
    "eraser": ("cross", (150, 110, 90)),
    "rotate_cw1": ("quarter1", (60, 60, 200)),
    "rotate_cw2": ("quarter2", (60, 60, 200)),
    "rotate_cw3": ("quarter3", (60, 60, 200)),
    "rotate_cw4": ("quarter4", (60, 60, 200)),
    "minus videoaudio 2": ("minus", (200, 40, 40)),
    "plus videoaudio 4": ("plus", (30, 150, 30)),
    "productbox": ("frame", (220, 120, 20)),
    "zoom": ("disc", (40, 120, 200)),
    "viewmag+": ("plus", (40, 120, 200)),
    "viewmag-": ("minus", (40, 120, 200)),
    "viewmagfit": ("frame", (40, 120, 200)),
    "square": ("square", (40, 120, 200)),
    "open_batch_16x16": ("frame", (200, 150, 40)),
    "store_batch_16x16": ("plus", (40, 90, 180)),
    "open batch 1": ("play", (200, 150, 40)),
    "batch_save": ("square", (40, 90, 180)),
    "maulschlussel": ("wrench", (110, 110, 120)),
    "filters": ("funnel", (40, 120, 160)),
    "new_preset": ("plus", (220, 120, 20)),
    "select out file": ("frame", (30, 150, 30)),
    "down_arrow": ("chevron", (70, 70, 70)),
    "set output": ("frame", (200, 150, 40)),
    "match batch": ("cross", (40, 120, 160)),
    "add_to_batchlist": ("plus", (200, 150, 40)),
    "add selected input": ("plus", (40, 90, 180)),
    "save batch": ("square", (200, 150, 40)),
    "split": ("split", (40, 120, 200)),
    "split_disabled": ("split", (160, 160, 160)),
    "seek_bk": ("seekbk", (60, 60, 200)),
    "seek_fw": ("play", (60, 60, 200)),
    "background": ("frame", (60, 60, 60)),
    "show_batch_jobs": ("frame", (200, 150, 40)),
    "what is": ("disc", (40, 150, 90)),
}

# Larger pictures: (folder below app/src, file name, width, height, painter)
def logo_pixel(x, y, w, h):
    # a dark plate with an orange play mark and a light rule under it
    if abs((y - h / 2)) <= (x - 8) * 0.5 and 8 <= x <= 30:
        return (220, 120, 20, 255)
    if y == h - 6 and 36 <= x <= w - 8:
        return (200, 200, 210, 255)
    return (30, 32, 40, 200)

def gbox_pixel(x, y, w, h):
    # a fine diagonal texture of dark blue-grey
    v = 52 + ((x + y) % 4 == 0) * 8 + ((x * 3 + y) % 7 == 0) * 4
    return (v - 8, v - 4, v + 10, 255)

def main_pixel(x, y, w, h):
    # a soft vertical gradient with a faint grain
    v = 70 - y * 30 // h + ((x * 5 + y * 3) % 11 == 0) * 3
    return (v - 10, v - 6, v + 6, 255)

PICTURES = [
    ("icons/images", "logo_bg", 120, 40, logo_pixel),
    ("style/images", "bkgnd_gbox", 32, 32, gbox_pixel),
    ("style/images", "bkgnd_main", 64, 64, main_pixel),
]

def shape_pixel(shape, x, y):
    cx, cy = x - 7.5, y - 7.5
    if shape == "pause":
        return (3 <= x <= 6 or 9 <= x <= 12) and 2 <= y <= 13
    if shape == "play":
        return 3 <= x <= 13 and abs(cy) <= (x - 3) * 0.6
    if shape == "square":
        return 3 <= x <= 12 and 3 <= y <= 12
    if shape == "disc":
        return cx * cx + cy * cy <= 42
    if shape == "triangle":
        return 2 <= y <= 14 and abs(cx) <= (y - 1) * 0.55
    if shape == "frame":
        return 1 <= x <= 14 and 3 <= y <= 12 and not (3 <= x <= 12 and 5 <= y <= 10 and (x + y) % 2)
    if shape == "wave":
        import math
        return abs(y - (7.5 - 4 * math.sin(x / 2.4))) <= 1.2
    if shape == "plus":
        return (6 <= x <= 9 and 2 <= y <= 13) or (6 <= y <= 9 and 2 <= x <= 13)
    if shape == "minus":
        return 6 <= y <= 9 and 2 <= x <= 13
    if shape == "cross":
        return abs(cx - cy) <= 1.5 or abs(cx + cy) <= 1.5
    if shape == "eye":
        return (cx * cx) / 49 + (cy * cy) / 16 <= 1 and not (2 < cx * cx + cy * cy <= 5)
    if shape == "wrench":
        # an open-jaw head at the top right on a handle down to the bottom left
        hx, hy = x - 10.5, y - 4.5
        head = 6 <= hx * hx + hy * hy <= 16 and not (hx < 0 and hy > 0 and abs(hx + hy) <= 1.5)
        jaw = hx > -1 and hy < 1 and abs(hx - hy) <= 1.2
        handle = abs((x - 2) - (13 - y)) <= 1.2 and 2 <= x <= 9
        return (head and not jaw) or handle
    if shape == "funnel":
        # a wide rim narrowing to a short spout
        return (2 <= y <= 8 and abs(cx) <= 6.5 - (y - 2) * 0.8) or (8 < y <= 13 and abs(cx) <= 1.5)
    if shape == "chevron":
        # a small arrow head pointing down
        return 5 <= y <= 10 and abs(cx) <= 10 - y and abs(cx) >= 8 - y
    if shape == "split":
        # two halves of a picture with a gap between
        return 1 <= x <= 14 and 3 <= y <= 12 and x not in (7, 8)
    if shape == "seekbk":
        return 2 <= x <= 12 and abs(cy) <= (12 - x) * 0.6
    if shape.startswith("quarter"):
        # a ring with one bright quarter that moves clockwise from picture to picture
        q = int(shape[-1]) - 1
        r2 = cx * cx + cy * cy
        quad = (0 if cx >= 0 and cy < 0 else 1 if cx >= 0 else 2 if cy >= 0 else 3)
        return 16 <= r2 <= 49 and quad == q
    return False

def png(width, height, rows):
    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "src", "icons", "images")
    os.makedirs(out, exist_ok=True)
    for name, (shape, (r, g, b)) in NAMES.items():
        rows = []
        for y in range(16):
            row = []
            for x in range(16):
                row += [r, g, b, 255] if shape_pixel(shape, x, y) else [0, 0, 0, 0]
            rows.append(row)
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(16, 16, rows))
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "src")
    for folder, name, w, h, pixel in PICTURES:
        os.makedirs(os.path.join(src, folder), exist_ok=True)
        rows = [[c for x in range(w) for c in pixel(x, y, w, h)] for y in range(h)]
        with open(os.path.join(src, folder, name + ".png"), "wb") as f:
            f.write(png(w, h, rows))
    return 0

if __name__ == "__main__":
    sys.exit(main())
