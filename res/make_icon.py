#!/usr/bin/env python3
"""Draws the window icon, a flash chip, and writes tindrow.ico.

Standard library only. The ICO holds seven images: 16, 32 and 48 pixels at
24 bits per pixel, and 16, 32, 48 and 256 pixels at 32 bits per pixel (the
256-pixel one PNG-compressed, as usual for that size).

    python3 res/make_icon.py [output]   # default: tindrow.ico next to this script
"""
import os
import struct
import sys
import zlib

BACKGROUND = (0, 0, 0, 0)
BODY = (38, 44, 52, 255)
BODY_EDGE = (70, 80, 94, 255)
PIN = (196, 200, 206, 255)
MARK = (90, 200, 120, 255)
DOT = (230, 230, 230, 255)


def draw_chip(size):
    """Returns size*size RGBA tuples, top row first."""
    px = [[BACKGROUND] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(max(0, int(y0)), min(size, int(y1))):
            for x in range(max(0, int(x0)), min(size, int(x1))):
                px[y][x] = colour

    s = size / 16.0
    # body with a one-step lighter rim
    rect(3 * s, 1 * s, 13 * s, 15 * s, BODY_EDGE)
    edge = max(1, round(s * 0.5))
    rect(3 * s + edge, 1 * s + edge, 13 * s - edge, 15 * s - edge, BODY)
    # pins on both long sides
    pins = 4 if size < 32 else 6
    pitch = 12.0 * s / pins
    pin_h = max(1, round(pitch * 0.5))
    for i in range(pins):
        y = 2 * s + i * pitch + (pitch - pin_h) / 2
        rect(0.5 * s, y, 3 * s, y + pin_h, PIN)
        rect(13 * s, y, 15.5 * s, y + pin_h, PIN)
    # pin-1 dot and a die mark
    d = max(1, round(1.5 * s))
    rect(4.5 * s, 2.5 * s, 4.5 * s + d, 2.5 * s + d, DOT)
    rect(6 * s, 6 * s, 10 * s, 10 * s, MARK)
    if size >= 32:
        rect(6.75 * s, 6.75 * s, 9.25 * s, 9.25 * s, BODY)
        rect(7.5 * s, 7.5 * s, 8.5 * s, 8.5 * s, MARK)
    return px


def and_mask(px, size):
    """1 bit per pixel, bottom row first, rows padded to 32 bits; 1 = transparent."""
    row_bytes = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(px):
        bits = bytearray(row_bytes)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def bmp_entry(px, size, bpp):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bpp, 0, 0, 0, 0, 0, 0)
    data = bytearray()
    for row in reversed(px):
        line = bytearray()
        for r, g, b, a in row:
            if bpp == 32:
                line += bytes((b, g, r, a))
            else:
                line += bytes((b, g, r) if a >= 128 else (0, 0, 0))
        while len(line) % 4:
            line.append(0)
        data += line
    return header + bytes(data) + and_mask(px, size)


def png_entry(px, size):
    def chunk(tag, body):
        return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + bytes(c for p in row for c in p) for row in px)
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'tindrow.ico')
    images = []
    for size, bpp in ((16, 24), (32, 24), (48, 24), (16, 32), (32, 32), (48, 32), (256, 32)):
        px = draw_chip(size)
        blob = png_entry(px, size) if size == 256 else bmp_entry(px, size, bpp)
        images.append((size, bpp, blob))

    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bpp, blob in images:
        dim = 0 if size == 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
    for _, _, blob in images:
        out += blob
    with open(target, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
