"""Independent reading of where a GDTF file's head model is centred in the fixture.

Reads description.xml with zipfile and ElementTree, composes every Position matrix from the
top-level geometry down to the first geometry named Head (depth first, document order), and
lowers by half the head model's height along the head's composed z axis. Prints x y z in mm.
"""
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

IDENTITY = [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]


def matrix(text):
    if not text:
        return IDENTITY
    rows = [[float(x) for x in g.split(',')] for g in re.findall(r'\{([^}]*)\}', text)]
    return rows


def product(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def find_head(element, placement):
    for child in element:
        if child.get('Name') is None or child.tag in ('Model', 'Models'):
            continue
        here = product(placement, matrix(child.get('Position')))
        if child.get('Name') == 'Head':
            return child, here
        found = find_head(child, here)
        if found:
            return found
    return None


def main(path):
    root = ET.fromstring(zipfile.ZipFile(path).read('description.xml'))
    fixture_type = root.find('FixtureType')
    heights = {m.get('Name'): float(m.get('Height', '0')) for m in fixture_type.iter('Model')}
    found = find_head(fixture_type.find('Geometries'), IDENTITY)
    if not found:
        print('0 0 0')
        return
    head, m = found
    half = heights.get(head.get('Model'), 0.0) / 2
    print(' '.join(repr((m[i][3] - m[i][2] * half) * 1000) for i in range(3)))


main(sys.argv[1])
