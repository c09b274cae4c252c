#!/usr/bin/env python3
"""Renders images/spectrum_image.png: the CIE 1931 xy plane from 0 to 1 on both axes at
1600 x 1600 pixels, row 0 at y = 1. Inside the spectral locus every pixel shows its
chromaticity at full brightness in sRGB; outside it is grey 119 at alpha 34.

Usage: make_spectrum_image.py <cie1931_5nm_table.inc> <output.png>"""
import re
import struct
import sys
import zlib

import numpy as np

SIZE = 1600


def locus(table):
    rows = np.array([[float(v) for v in r.split(',')] for r in re.findall(r'\{([^}]*)\}', open(table).read())])
    rows = rows[4:85]  # 380 nm to 780 nm
    return rows[:, 0] / rows.sum(axis=1), rows[:, 1] / rows.sum(axis=1)


def inside_mask(px, py):
    ys = 1 - (np.arange(SIZE) + 0.5) / SIZE
    xs = (np.arange(SIZE) + 0.5) / SIZE
    mask = np.zeros((SIZE, SIZE), dtype=bool)
    ax, ay = px, py
    bx, by = np.roll(px, -1), np.roll(py, -1)
    for row, y in enumerate(ys):
        crossing = (ay <= y) != (by <= y)
        if not crossing.any():
            continue
        t = (y - ay[crossing]) / (by[crossing] - ay[crossing])
        cx = np.sort(ax[crossing] + t * (bx[crossing] - ax[crossing]))
        count = np.searchsorted(cx, xs)
        mask[row] = count % 2 == 1
    return mask


def srgb(x, y):
    with np.errstate(divide='ignore', invalid='ignore'):
        X = np.where(y > 0, x / y, 0)
        Z = np.where(y > 0, (1 - x - y) / y, 0)
    Y = np.ones_like(x)
    m = np.array([[3.2406, -1.5372, -0.4986], [-0.9689, 1.8758, 0.0415], [0.0557, -0.2040, 1.0570]])
    rgb = np.stack([X, Y, Z], axis=-1) @ m.T
    rgb = np.clip(rgb, 0, None)
    rgb /= np.maximum(rgb.max(axis=-1, keepdims=True), 1e-12)
    encoded = np.where(rgb <= 0.0031308, 12.92 * rgb, 1.055 * rgb ** (1 / 2.4) - 0.055)
    return np.round(encoded * 255).astype(np.uint8)


def write_png(path, rgba):
    raw = b''.join(b'\x00' + rgba[row].tobytes() for row in range(rgba.shape[0]))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', rgba.shape[1], rgba.shape[0], 8, 6, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    px, py = locus(sys.argv[1])
    mask = inside_mask(px, py)
    xs = (np.arange(SIZE) + 0.5) / SIZE
    ys = 1 - (np.arange(SIZE) + 0.5) / SIZE
    gx, gy = np.meshgrid(xs, ys)
    rgba = np.zeros((SIZE, SIZE, 4), dtype=np.uint8)
    rgba[..., :3] = 119
    rgba[..., 3] = 34
    colours = srgb(gx[mask], gy[mask])
    rgba[mask, :3] = colours
    rgba[mask, 3] = 255
    write_png(sys.argv[2], rgba)


if __name__ == '__main__':
    main()
