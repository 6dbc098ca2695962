#!/usr/bin/env python3
"""Writes the two icons of the table run's display window and yes/no
prompt (32 x 32, 32-bit colour with alpha) from the small drawings below.

  VqDisplay.ico   a terminal screen with lines of text
  VqQuestion.ico  a blue disc with a white question mark
"""
import struct
import sys

SIZE = 32


def ico(pixels):
    """pixels: SIZE rows (top first) of SIZE (r, g, b, a)."""
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    and_mask = bytes(SIZE * 4)  # 32 bits a row, all drawn through alpha
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    return directory + image


def display():
    clear = (0, 0, 0, 0)
    frame = (60, 60, 70, 255)
    screen = (20, 40, 30, 255)
    text = (120, 230, 140, 255)
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if 2 <= y <= 25 and 1 <= x <= 30:
                inner = 4 <= y <= 23 and 3 <= x <= 28
                if inner:
                    line = (y - 6) % 4 == 0 and 6 <= y <= 22
                    length = 24 - 5 * ((y - 6) // 4)
                    row.append(text if line and 5 <= x <= 5 + length else screen)
                else:
                    row.append(frame)
            elif 26 <= y <= 29 and 10 <= x <= 21:
                row.append(frame)
            else:
                row.append(clear)
        rows.append(row)
    return rows


QUESTION = [
    "..######..",
    ".##....##.",
    ".##....##.",
    "......##..",
    ".....##...",
    "....##....",
    "....##....",
    "..........",
    "....##....",
    "....##....",
]


def question():
    clear = (0, 0, 0, 0)
    disc = (30, 90, 200, 255)
    white = (255, 255, 255, 255)
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            dx, dy = x - 15.5, y - 15.5
            if dx * dx + dy * dy > 15 * 15:
                row.append(clear)
                continue
            qy, qx = (y - 6) // 2, (x - 6) // 2
            mark = 0 <= qy < len(QUESTION) and 0 <= qx < 10 and QUESTION[qy][qx] == "#"
            row.append(white if mark else disc)
        rows.append(row)
    return rows


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "src/resources"
    with open(folder + "/VqDisplay.ico", "wb") as f:
        f.write(ico(display()))
    with open(folder + "/VqQuestion.ico", "wb") as f:
        f.write(ico(question()))
