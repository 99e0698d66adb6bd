#!/usr/bin/env python3
"""Packs square RGBA PNG images into one Windows .ico file.

Usage: make_ico.py OUT.ico IMAGE.png...

Images of 256 pixels are stored as PNG, which Windows reads for that size and
which keeps the file small. Smaller images are stored as 32-bit DIBs with an
AND mask, the form every Windows version and every resource tool understands.
"""
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_STORED_FROM = 256


def png_chunks(data):
    pos = len(PNG_SIGNATURE)
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter_row(kind, row, prev, bpp):
    out = bytearray(row)
    for i in range(len(out)):
        left = out[i - bpp] if i >= bpp else 0
        up = prev[i]
        upleft = prev[i - bpp] if i >= bpp else 0
        if kind == 1:
            out[i] = (out[i] + left) & 0xFF
        elif kind == 2:
            out[i] = (out[i] + up) & 0xFF
        elif kind == 3:
            out[i] = (out[i] + (left + up) // 2) & 0xFF
        elif kind == 4:
            out[i] = (out[i] + paeth(left, up, upleft)) & 0xFF
    return out


def decode_rgba(data, name):
    """Returns (width, height, rows of RGBA bytes, top row first)."""
    if not data.startswith(PNG_SIGNATURE):
        sys.exit(f"{name}: not a PNG file")
    idat = b""
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if (depth, colour, interlace) != (8, 6, 0):
        sys.exit(f"{name}: expected 8-bit RGBA without interlacing")
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        prev = unfilter_row(raw[start], raw[start + 1:start + 1 + stride], prev, 4)
        rows.append(prev)
    return width, height, rows


def dib_image(width, height, rows):
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = row[x * 4:x * 4 + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + colour + mask


def icon_entry(path):
    with open(path, "rb") as f:
        data = f.read()
    width, height, rows = decode_rgba(data, path)
    if width != height or width > 256:
        sys.exit(f"{path}: icon images must be square and at most 256 pixels")
    image = data if width >= PNG_STORED_FROM else dib_image(width, height, rows)
    return width, image


def write_ico(out_path, png_paths):
    entries = [icon_entry(p) for p in png_paths]
    offset = 6 + 16 * len(entries)
    directory = struct.pack("<HHH", 0, 1, len(entries))
    for size, image in entries:
        byte_size = size % 256  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", byte_size, byte_size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out_path, "wb") as f:
        f.write(directory)
        for _, image in entries:
            f.write(image)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: make_ico.py OUT.ico IMAGE.png...")
    write_ico(sys.argv[1], sys.argv[2:])
