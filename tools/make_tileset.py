#!/usr/bin/env python3
"""Writes img/tileset.png: a 64 x 32 sheet of two 32 x 32 tiles made here (a ringed disc and a
framed diamond), straight-alpha RGBA. Standard library only, so it runs anywhere."""
import math
import pathlib
import struct
import zlib

W, H = 64, 32


def pixel(x, y):
    if x < 32:  # tile 0: a disc with a ring
        d = math.hypot(x + 0.5 - 16, y + 0.5 - 16)
        if d < 10:
            return (255, 200, 40, 255)
        if d < 13:
            return (200, 60, 20, 255)
        return (0, 0, 0, 0)
    u, v = x - 32 + 0.5 - 16, y + 0.5 - 16  # tile 1: a diamond in a frame
    if abs(u) + abs(v) < 11:
        return (60, 160, 255, 255)
    if max(abs(u), abs(v)) > 14:
        return (255, 255, 255, 255)
    return (0, 0, 0, 0)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = b"".join(b"\0" + bytes(c for x in range(W) for c in pixel(x, y)) for y in range(H))
png = (b"\x89PNG\r\n\x1a\n"
       + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows, 9))
       + chunk(b"IEND", b""))
out = pathlib.Path(__file__).resolve().parent.parent / "img" / "tileset.png"
out.write_bytes(png)
print(out.name, len(png), "bytes")
