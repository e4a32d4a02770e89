#!/usr/bin/env python3
"""Writes the damaged and odd image files of the imaging tests into this folder.

Needs cjpeg (libjpeg-turbo-progs). Run it again only to change the fixtures;
the files it writes are committed.
"""
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 96, 64


def picture():
    """A gradient with a bright square, as binary PPM."""
    pixels = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            inside = 30 <= x < 60 and 20 <= y < 44
            pixels += bytes((255, 240, 40) if inside else (x * 255 // WIDTH, y * 255 // HEIGHT, 128))
    return b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + bytes(pixels)


def jpeg():
    return subprocess.run(["cjpeg", "-quality", "90"], input=picture(), stdout=subprocess.PIPE, check=True).stdout


def png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ppm = picture()
    raw = ppm[ppm.index(b"255\n") + 4:]
    rows = b"".join(b"\0" + raw[y * WIDTH * 3:(y + 1) * WIDTH * 3] for y in range(HEIGHT))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    good = jpeg()
    scan = good.index(b"\xff\xda")
    scan_data = scan + 2 + struct.unpack(">H", good[scan + 2:scan + 4])[0]
    entropy = len(good) - 2 - scan_data

    write("good.jpg", good)
    # Cut in the middle of the entropy-coded data.
    write("truncated.jpg", good[:scan_data + entropy // 2])
    # Overwrite a stretch of the entropy-coded data with fixed pseudo-random bytes.
    state, junk = 12345, bytearray()
    for _ in range(entropy // 3):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        junk.append((state >> 16) & 0xFF)
    start = scan_data + entropy // 3
    write("entropy-garbage.jpg", good[:start] + bytes(junk) + good[start + len(junk):])
    # Harmless for a decoder: an unknown JFIF major version only warns.
    assert good[6:11] == b"JFIF\0"
    write("jfif-version-2.jpg", good[:11] + b"\x02" + good[12:])
    write("png-named.jpg", png())
    write("empty.jpg", b"")


if __name__ == "__main__":
    main()
