#!/usr/bin/env python3
"""Writes src/resources/DataToolbar.bmp: the data window's input toolbar,
20 images of 18 x 16 pixels side by side, 24-bit, light grey background."""
import struct, sys

W, H, N = 18, 16, 20
GREY, BLUE, GREEN, RED, DARK, YELLOW = (192,192,192), (0,0,160), (0,128,0), (192,0,0), (32,32,32), (224,192,0)
pix = [[GREY] * (W * N) for _ in range(H)]

def put(img, x, y, c):
    if 0 <= x < W and 0 <= y < H:
        pix[y][img * W + x] = c

def tri(img, top, up, c, cx=9, h=6):
    for r in range(h):
        y = top + r if up else top + h - 1 - r
        for x in range(cx - r, cx + r + 1):
            put(img, x, y, c)

def rect(img, x0, y0, x1, y1, c, fill=True):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if fill or y in (y0, y1) or x in (x0, x1):
                put(img, x, y, c)

def line(img, pts, c):
    for (x, y) in pts:
        put(img, x, y, c); put(img, x + 1, y, c)

tri(0, 1, True, BLUE); tri(0, 8, True, BLUE)
tri(1, 1, False, BLUE); tri(1, 8, False, BLUE)
rect(2, 7, 2, 10, 13, GREEN); rect(2, 3, 6, 14, 9, GREEN)
line(3, [(3, 8), (4, 9), (5, 10), (6, 11), (7, 10), (8, 9), (9, 8), (10, 7), (11, 6), (12, 5), (13, 4), (14, 3)], GREEN)
line(4, [(3 + i, 13 - i) for i in range(11)], DARK); rect(4, 2, 13, 3, 14, YELLOW)
tri(5, 4, True, BLUE, h=8)
tri(6, 3, False, BLUE, h=8)
tri(7, 2, False, BLUE, h=7); rect(7, 3, 11, 15, 12, BLUE)
rect(8, 2, 1, 15, 14, DARK); rect(8, 5, 2, 12, 6, (255, 255, 255)); rect(8, 5, 10, 12, 14, GREY)
line(9, [(3 + i, 2 + i) for i in range(12)], RED); line(9, [(13 - i, 2 + i) for i in range(12)], RED)
for (x, y) in ((2, 2), (10, 2), (2, 9), (10, 9)):
    rect(10, x, y, x + 5, y + 4, BLUE, fill=False)
line(11, [(6, 4), (7, 3), (8, 2), (9, 2), (10, 2), (11, 3), (12, 4), (12, 5), (11, 6), (10, 7), (9, 8), (9, 9)], BLUE)
rect(11, 9, 12, 10, 13, BLUE)
rect(12, 3, 2, 14, 14, DARK, fill=False); rect(12, 4, 3, 13, 13, YELLOW); rect(12, 8, 3, 8, 13, DARK)

row = W * N * 3
pad = (4 - row % 4) % 4
data = b''.join(b''.join(bytes((b, g, r)) for (r, g, b) in pix[y]) + b'\0' * pad for y in range(H - 1, -1, -1))
header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, W * N, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(sys.argv[1] if len(sys.argv) > 1 else 'src/resources/DataToolbar.bmp', 'wb').write(header + info + data)
