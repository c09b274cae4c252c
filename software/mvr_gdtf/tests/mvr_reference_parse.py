#!/usr/bin/env python3
"""An independent reading of an MVR file (zipfile + ElementTree), printed in
the line format of the mvr_tool report, so the test can compare the two."""
import sys
import xml.etree.ElementTree as ET
import zipfile


def matrix(text):
    rows = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0], [0.0, 0.0, 0.0]]
    if text:
        groups = text.strip()[1:-1].split("}{")
        for i, g in enumerate(groups[:4]):
            nums = [float(v) for v in g.split(",")]
            if len(nums) >= 3:
                rows[i] = nums[:3]
            if len(nums) == 4 and i < 3:
                rows[3][i] = nums[3]
    return " ".join("%.6f" % v for row in rows for v in row)


def text_of(element, name):
    child = element.find(name)
    return (child.text or "") if child is not None else ""


def address(text):
    text = (text or "0").strip()
    if "." in text:
        universe, channel = text.split(".", 1)
        return (int(universe) - 1) * 512 + int(channel)
    return int(text)


def walk(children, out):
    if children is None:
        return
    for child in children:
        if child.get("uuid") is None:
            continue
        if child.tag == "Fixture":
            addresses = ",".join("%d:%d" % (int(a.get("break") or 0), address(a.text))
                                 for a in child.findall("Addresses/Address"))
            out.append("\t".join(["fixture", child.get("name", ""), child.get("uuid").upper(),
                                  text_of(child, "FixtureID"), text_of(child, "GDTFSpec"),
                                  text_of(child, "GDTFMode"), addresses,
                                  matrix(text_of(child, "Matrix"))]))
        if child.tag in ("GroupObject", "Fixture", "Truss", "SceneObject"):
            walk(child.find("ChildList"), out)


with zipfile.ZipFile(sys.argv[1]) as z:
    root = ET.fromstring(z.read("GeneralSceneDescription.xml"))
lines = []
for layer in root.findall("Scene/Layers/Layer"):
    if layer.get("uuid") is None:
        continue
    lines.append("\t".join(["layer", layer.get("name", ""), layer.get("uuid").upper()]))
    walk(layer.find("ChildList"), lines)
print("\n".join(lines))
