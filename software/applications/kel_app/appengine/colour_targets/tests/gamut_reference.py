#!/usr/bin/env python3
"""Independent reference for the colour target geometry: reads cases as JSON on stdin and
answers each on stdout. Gamut intersections and crossings come from shapely, the black-body
locus from numpy Planck sums over the CIE 1931 5-nm table, the luminance from numpy solves."""
import json
import re
import sys

import numpy as np
from shapely.geometry import LineString, Polygon, MultiPoint, Point

TABLE = sys.argv[1]


def cmf_1nm():
    text = open(TABLE).read()
    rows = np.array([[float(v) for v in r.split(',')] for r in re.findall(r'\{([^}]*)\}', text)])
    out = []
    for nm in range(380, 781):
        off = nm - 360
        i, s = off // 5, off % 5
        if s == 0:
            out.append(rows[i])
            continue
        p = [rows[i + k] for k in range(-2, 4)]
        a0 = p[2]
        a1 = (2 * p[0] - 16 * p[1] + 16 * p[3] - 2 * p[4]) / 24
        a2 = (-p[0] + 16 * p[1] - 30 * p[2] + 16 * p[3] - p[4]) / 24
        a3 = (-9 * p[0] + 39 * p[1] - 70 * p[2] + 66 * p[3] - 33 * p[4] + 7 * p[5]) / 24
        a4 = (13 * p[0] - 64 * p[1] + 126 * p[2] - 124 * p[3] + 61 * p[4] - 12 * p[5]) / 24
        a5 = (-5 * p[0] + 25 * p[1] - 50 * p[2] + 50 * p[3] - 25 * p[4] + 5 * p[5]) / 24
        t = s / 5
        out.append(np.maximum(0, a0 + t * (a1 + t * (a2 + t * (a3 + t * (a4 + t * a5))))))
    return np.array(out)


CMF = cmf_1nm()
LAMBDA = np.arange(380, 781) * 1e-9


def blackbody(kelvin):
    m = 3.74183e-16 * LAMBDA ** -5 / (np.exp(0.014388 / (LAMBDA * kelvin)) - 1)
    xyz = (CMF * m[:, None]).sum(axis=0)
    return xyz[0] / xyz.sum(), xyz[1] / xyz.sum()


def mccamy(x, y):
    n = (x - 0.332) / (y - 0.1858)
    return int(5520.33 - 449 * n ** 3 + 3525 * n ** 2 - 6823.3 * n)


def crossing_points(geometry):
    if geometry.is_empty:
        return []
    if isinstance(geometry, Point):
        return [geometry]
    if isinstance(geometry, MultiPoint):
        return list(geometry.geoms)
    return [g for g in getattr(geometry, 'geoms', []) if isinstance(g, Point)]


def temperature_range(tri, target_kelvin):
    locus = [blackbody(k) for k in range(2000, 11001, 50)]
    ring = Polygon(tri)
    points = crossing_points(LineString(locus).intersection(ring.exterior))
    lo, hi = 2000, 11000
    if len(points) == 1:
        cct = mccamy(points[0].x, points[0].y)
        lo, hi = (2000, cct) if ring.covers(Point(locus[0])) else (cct, 11000)
    elif len(points) == 2:
        a, b = (mccamy(p.x, p.y) for p in points)
        lo, hi = min(a, b), max(a, b)
    return [min(lo, target_kelvin), max(hi, target_kelvin)]


def intersect(triangles):
    gamut = None
    for tri in triangles:
        poly = Polygon(tri)
        if gamut is None:
            gamut = poly
            continue
        common = gamut.intersection(poly)
        if common.geom_type != 'Polygon' or common.is_empty:
            continue
        gamut = common
    return {'ring': list(gamut.exterior.coords), 'area': gamut.area}


def xyz(Y, x, y):
    return np.array([Y * x / y, Y, (1 - x - y) * Y / y])


def weights(m, target):
    w = np.linalg.solve(m, target)
    if np.any(w < -1e-12) or np.all(w == 0):
        return None
    return w / w.max()


def luminance(native, targets):
    (Yw, wx, wy), prim = native[0], native[1]
    cols = np.array([xyz(1, x, y) for x, y in prim]).T
    scale = np.linalg.solve(cols, xyz(Yw, wx, wy))
    natives = cols * scale
    drives, achieved = [], []
    for i, (x, y) in enumerate(targets[:3]):
        d = weights(natives, xyz(10000, x, y))
        if d is None:
            d = np.eye(3)[i]
        drives.append(d)
        achieved.append(natives @ d)
    a = np.array(achieved).T
    w = weights(a, xyz(10000, *targets[3]))
    if w is None:
        w = np.ones(3)
    lum = int(w @ a[1] + 0.5)
    load = (np.array(drives).T @ w).max()
    if load > 1:
        lum = int(lum / load)
    return {'luminance': lum, 'primaries': list(scale * cols[1])}


answers = []
for case in json.load(sys.stdin):
    if case['kind'] == 'intersect':
        answers.append(intersect(case['triangles']))
    elif case['kind'] == 'temperature':
        answers.append(temperature_range(case['triangle'], case['kelvin']))
    else:
        answers.append(luminance(case['native'], case['targets']))
json.dump(answers, sys.stdout)
