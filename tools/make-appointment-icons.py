#!/usr/bin/env python3
"""Writes src/resources/appoint/*.ico: the start box's appointment list
images, 16 x 16, 32-bit with alpha.  A plain clock face for a row without
an owner; a person for the interviewer's own (green), anybody's (blue) and
a named other user's (orange); the same faded for rows due later."""
import os, struct, sys

OUT = os.path.join(os.path.dirname(__file__), "..", "src", "resources", "appoint")

def person(col):
    def f(x, y):
        if (x - 7.5) ** 2 + (y - 4.5) ** 2 <= 9:       # head
            return col
        if y >= 9 and abs(x - 7.5) <= (y - 6) and y <= 14:  # shoulders
            return col
        return None
    return f

def clock(x, y):
    r2 = (x - 7.5) ** 2 + (y - 7.5) ** 2
    if 36 <= r2 <= 52:
        return (64, 64, 64)
    if (x in (7, 8) and 3 <= y <= 8) or (y in (7, 8) and 7 <= x <= 11):
        return (64, 64, 64)
    return None

def fade(f):
    def g(x, y):
        c = f(x, y)
        return None if c is None else tuple((v + 2 * 224) // 3 for v in c)
    return g

def ico(draw):
    rows = b""
    for y in range(15, -1, -1):                        # bottom-up
        for x in range(16):
            c = draw(x, y)
            rows += bytes((0, 0, 0, 0)) if c is None else bytes((c[2], c[1], c[0], 255))
    mask = b"\0" * (4 * 16)                              # 32-bit rows of the AND mask
    header = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
    image = header + rows + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(image), 22) + image

GREEN, BLUE, ORANGE = (0, 150, 0), (0, 70, 200), (230, 120, 0)
icons = {
    "AppointNone": clock,
    "AppointMine": person(GREEN), "AppointAny": person(BLUE), "AppointNamed": person(ORANGE),
    "AppointMineLater": fade(person(GREEN)), "AppointAnyLater": fade(person(BLUE)),
    "AppointNamedLater": fade(person(ORANGE)),
}
os.makedirs(OUT, exist_ok=True)
for name, draw in icons.items():
    with open(os.path.join(OUT, name + ".ico"), "wb") as f:
        f.write(ico(draw))
