#!/usr/bin/env python3
"""An independent reading of an MVR or GDTF file (zipfile + ElementTree),
printed in the line format of the interface walk of the tests."""
import io
import sys
import xml.etree.ElementTree as ET
import zipfile


def offsets(text):
    if text in (None, "", "None"):
        return ""
    return ",".join(str(int(v)) for v in text.split(","))


def gdtf(data, indent, out):
    ft = ET.fromstring(data).find("FixtureType")
    out.append("%sTYPE\t%s\t%s" % (indent, ft.get("Name", ""), ft.get("Manufacturer", "")))
    modes = ft.find("DMXModes")
    for mode in (modes if modes is not None else []):
        chans = mode.find("DMXChannels")
        chans = list(chans) if chans is not None else []
        out.append("%sMODE\t%s\t%d" % (indent, mode.get("Name", ""), len(chans)))
        for ch in chans:
            out.append("%sCH\t%s\t%s\t%s\t%d" % (indent, ch.get("DMXBreak", "1"), offsets(ch.get("Offset")),
                                                 ch.get("Geometry", ""), len(ch.findall("LogicalChannel"))))


def address(text):
    text = (text or "0").strip()
    if "." in text:
        universe, channel = text.split(".")
        return (int(universe) - 1) * 512 + int(channel)
    return int(text)


def walk(children, archive, indent, out):
    if children is None:
        return
    for child in children:
        if child.tag == "GroupObject":
            out.append("%sGROUP\t%s\t%s" % (indent, child.get("name", ""), child.get("uuid", "").upper()))
            walk(child.find("ChildList"), archive, indent + "  ", out)
        elif child.tag == "Fixture":
            spec = (child.findtext("GDTFSpec") or "")
            addresses = child.find("Addresses")
            pairs = ["%s:%d" % (a.get("break", "0"), address(a.text))
                     for a in (addresses if addresses is not None else [])]
            out.append("%sFIXTURE\t%s\t%s\t%s\t%s\t%s" % (indent, child.get("name", ""), child.get("uuid", "").upper(),
                                                         spec, child.findtext("GDTFMode") or "", " ".join(pairs)))
            name = spec if ".gdtf" in spec else spec + ".gdtf"
            if spec and name in archive.namelist():
                inner = zipfile.ZipFile(io.BytesIO(archive.read(name)))
                gdtf(inner.read("description.xml"), indent + "  ", out)


def main(path):
    out = []
    archive = zipfile.ZipFile(path)
    if path.endswith(".gdtf"):
        gdtf(archive.read("description.xml"), "", out)
    else:
        scene = ET.fromstring(archive.read("GeneralSceneDescription.xml")).find("Scene")
        for layer in scene.find("Layers"):
            out.append("LAYER\t%s\t%s" % (layer.get("name", ""), layer.get("uuid", "").upper()))
            walk(layer.find("ChildList"), archive, "  ", out)
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
