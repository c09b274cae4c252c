/*
 * Builds the ZIP, MVR and GDTF bytes that tests feed to the importer, and rewrites existing MVR
 * files as another tool might. Uncompressed archives are put together from XML strings by
 * zipArchive, while the compressed ones come from MvrTest::DeflatedArchive. The rewriting
 * functions pass a path and their arguments to a python3 script, which reads the whole archive
 * before writing, changes the Fixture elements of GeneralSceneDescription.xml by regular
 * expression and copies the other entries. Failures come back as an empty value or false, so a
 * caller has to check them.
 */
#include "mvr_test_files.h"

#include "../../../../../mvr_gdtf/tests/archive_bomb.h"
#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "mvr_gdtf/core/zip_file.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

#include <zlib.h>

namespace MvrTestFiles {

QString testDataFile(const QString &relative)
{
    const QString path = QStringLiteral(KEL_TESTDATA_DIR "/") + relative;
    return QFileInfo::exists(path) ? path : QString();
}

QByteArray zipArchive(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // Local entries go straight to `out`, while their directory records gather in `central`,
    // because a ZIP file keeps its directory after the last entry.
    QByteArray out, central;
    QDataStream o(&out, QIODevice::WriteOnly), c(&central, QIODevice::WriteOnly);
    // QDataStream writes big-endian unless told otherwise, and ZIP fields are little-endian.
    o.setByteOrder(QDataStream::LittleEndian);
    c.setByteOrder(QDataStream::LittleEndian);
    for (const auto &[name, data] : entries) {
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        // The offset must be read before the local header is written. The header takes 30 bytes,
        // so after a first entry with a 15-byte name and 100 bytes of data the second one starts
        // at 145.
        const quint32 offset = quint32(out.size());
        // Method 0 means stored, which is why the compressed and the plain size are the same
        // number. The date 0x21 is 1 January 1980, the earliest a ZIP can express; a plain 0 would
        // mean month 0 and day 0.
        o << quint32(0x04034b50) << quint16(20) << quint16(0) << quint16(0) << quint16(0) << quint16(0x21) << crc
          << quint32(data.size()) << quint32(data.size()) << quint16(name.size()) << quint16(0);
        // Raw writes are needed here, as streaming a QByteArray with << would put a length in
        // front of the bytes.
        o.writeRawData(name.constData(), name.size());
        o.writeRawData(data.constData(), data.size());
        // This record repeats the CRC, sizes and name length of the local header, and the two must
        // agree. It ends with the offset through which a reader finds the entry.
        c << quint32(0x02014b50) << quint16(20) << quint16(20) << quint16(0) << quint16(0) << quint16(0)
          << quint16(0x21) << crc << quint32(data.size()) << quint32(data.size()) << quint16(name.size())
          << quint16(0) << quint16(0) << quint16(0) << quint16(0) << quint32(0) << offset;
        c.writeRawData(name.constData(), name.size());
    }
    // Taken before the directory is appended, so it marks where the directory begins.
    const quint32 centralOffset = quint32(out.size());
    o.writeRawData(central.constData(), central.size());
    // The end record counts entries in 16 bits, so this layout serves at most 65535 of them.
    o << quint32(0x06054b50) << quint16(0) << quint16(0) << quint16(entries.size()) << quint16(entries.size())
      << quint32(central.size()) << centralOffset << quint16(0);
    return out;
}

namespace {

// A scene with one layer and one fixture, with `userData` before the scene.
std::string bombScene(const std::string &userData = std::string())
{
    // `userData` goes in front of the Scene element, so a reader working from the top has to get
    // past it before it meets the layer and the fixture. It is inserted as it stands and must be
    // well-formed XML.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" verMinor=\"5\">" +
           userData +
           "<Scene><Layers><Layer name=\"Bomb\" uuid=\"b0b00001-0000-0000-0000-000000000000\"><ChildList><Fixture "
           "name=\"Bomb\" uuid=\"b0b00002-0000-0000-0000-000000000000\"><GDTFSpec>Bomb.gdtf</GDTFSpec><GDTFMode>"
           "Default</GDTFMode><FixtureID>1</FixtureID></Fixture></ChildList></Layer></Layers></Scene>"
           "</GeneralSceneDescription>";
}

} // namespace

QByteArray mvrArchiveBomb()
{
    // The meshes are given as a size without content. Together they unpack to 1200 MiB, while each
    // one alone stays below the 512 MiB allowed for a single entry, so only a check on the sum can
    // catch them.
    const std::vector<uint8_t> bytes = MvrTest::DeflatedArchive({{"GeneralSceneDescription.xml", bombScene()},
                                                                 {"mesh1.glb", "", 400ull << 20},
                                                                 {"mesh2.glb", "", 400ull << 20},
                                                                 {"mesh3.glb", "", 400ull << 20}});
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

QByteArray mvrWithUserData(const std::string &userData)
{
    const std::vector<uint8_t> bytes = MvrTest::DeflatedArchive(
        {{"GeneralSceneDescription.xml", bombScene("<UserData>" + userData + "</UserData>")}});
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

QByteArray mvrWithEmptyElements(std::size_t count)
{
    return mvrWithUserData(MvrTest::EmptyElements(count));
}

QByteArray mvrWithLargestScene()
{
    // The size is the reader's own limit, not a copied number, so the entry stays exactly at the
    // edge if that limit changes.
    const std::vector<uint8_t> bytes =
        MvrTest::DeflatedArchive({{"GeneralSceneDescription.xml", "", MvrGdtf::Filing::CZIPFileImpl::kMaxEntrySize}});
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

QByteArray gdtfDescription(const QByteArray &models, const QByteArray &geometries, const QStringList &modeNames)
{
    // Each mode points at a geometry called "Base", so `geometries` has to contain one of that
    // name. Mode names are inserted unescaped and must not hold XML special characters.
    QByteArray modes;
    for (const QString &name : modeNames)
        modes += "<DMXMode Name=\"" + name.toUtf8() + "\" Geometry=\"Base\"><DMXChannels/><Relations/><FTMacros/>"
                 "</DMXMode>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.1\"><FixtureType Name=\"T\" "
           "ShortName=\"T\" LongName=\"T\" Manufacturer=\"M\" Description=\"\" "
           "FixtureTypeID=\"00000000-0000-0000-0000-000000000001\" RefFT=\"\" Thumbnail=\"\">"
           "<AttributeDefinitions><ActivationGroups/><FeatureGroups/><Attributes/></AttributeDefinitions>"
           "<Wheels/><PhysicalDescriptions/><Models>" +
           models + "</Models><Geometries>" + geometries + "</Geometries><DMXModes>" + modes +
           "</DMXModes><Revisions/><FTPresets/><Protocols/></FixtureType></GDTF>\n";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place on commit. If opening or writing
    // fails, commit is not reached and a file already at `path` keeps its content.
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

bool writeGdtf(const QString &path, const QStringList &modeNames, double headX, double headZ, double headHeight,
               int nesting, const QByteArray &headName)
{
    // QByteArray::number writes six significant digits by default, which limits the precision of
    // the height here and of the positions below.
    const QByteArray models = "<Model Name=\"Base\" Height=\"0.1\" Width=\"0.1\" Length=\"0.1\" PrimitiveType=\"Cube\"/>"
                              "<Model Name=\"HeadModel\" Height=\"" +
                              QByteArray::number(headHeight) +
                              "\" Width=\"0.1\" Length=\"0.1\" PrimitiveType=\"Cube\"/>";
    // A GDTF position is a 4 x 4 matrix written row by row, with the translation in metres as the
    // last value of each row. Only x and z can be set; y stays 0.
    const auto position = [](double x, double z) {
        return "{1,0,0," + QByteArray::number(x) + "}{0,1,0,0}{0,0,1," + QByteArray::number(z) + "}{0,0,0,1}";
    };
    QByteArray head = "<Axis Name=\"" + headName + "\" Model=\"HeadModel\" Position=\"" + position(headX, headZ) +
                      "\"/>";
    // Wraps the head from the inside out, so Level0 is its direct parent. Each level shifts by 1 m
    // in x and z: with `nesting` 2, a head at x 0.1 and z -0.2 ends up at x 2.1 and z 1.8 in the
    // base.
    for (int i = 0; i < nesting; ++i)
        head = "<Axis Name=\"Level" + QByteArray::number(i) + "\" Model=\"Base\" Position=\"" + position(1.0, 1.0) +
               "\">" + head + "</Axis>";
    const QByteArray geometries = "<Geometry Name=\"Base\" Model=\"Base\" Position=\"" + position(0, 0) + "\">" +
                                  head + "</Geometry>";
    return writeFile(path, zipArchive({{"description.xml", gdtfDescription(models, geometries, modeNames)}}));
}

const QList<FixturePlace> &fixturePlaces()
{
    // The largest float is about 3.4e38, so 5e39 and -3.5e38 are finite as doubles but become
    // infinite as floats, and the expected text shows inf. The last row has both ends at 1e9,
    // which still count as inside.
    static const QList<FixturePlace> places = {
        {"past a float, both ways", "{1e300,5e39,0}", "(inf mm, inf mm, 0 mm)"},
        {"a finite double that is no float", "{0,-3.5e38,0}", "(0 mm, -inf mm, 0 mm)"},
        {"past the range", "{-2e9,0,0}", "(-2e+09 mm, 0 mm, 0 mm)"},
        {"high up", "{0,0,1.5e9}", "(0 mm, 0 mm, 1.5e+09 mm)"},
        {"the ends of the range", "{1e9,-1e9,0}", ""},
    };
    return places;
}

QByteArray fixtureAt(const QByteArray &offsetRow)
{
    // The first three matrix rows are the identity, so `offsetRow` alone decides where the fixture
    // stands.
    const QByteArray scene =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" verMinor=\"5\">"
        "<UserData/><Scene><Layers><Layer name=\"L\" uuid=\"00000000-0000-0000-0000-0000000000a1\"><ChildList>"
        "<Fixture name=\"far\" uuid=\"00000000-0000-0000-0000-000000000001\"><Matrix>{1,0,0}{0,1,0}{0,0,1}" +
        offsetRow +
        "</Matrix><GDTFSpec>LED_PAR_64_RGBW</GDTFSpec><GDTFMode>Default</GDTFMode><FixtureID>7</FixtureID>"
        "</Fixture></ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
    return zipArchive({{"GeneralSceneDescription.xml", scene}});
}

namespace {

// Writes one container and, by recursion, the groups inside it. `serial` is passed by reference so
// that numbering runs on through the whole scene, a parent before its groups. The first container
// is C1 with a UUID ending in 000000000001; the 0001 in the group before it keeps container UUIDs
// apart from those of the fixtures, which have 0000 there.
QByteArray containerXml(const SceneContainer &container, int &serial)
{
    const QByteArray uuid = QByteArray::number(++serial).rightJustified(12, '0');
    QByteArray xml = "<" + container.element + " name=\"C" + QByteArray::number(serial) +
                     "\" uuid=\"00000000-0000-0000-0001-" + uuid + "\">";
    // An empty matrix leaves the element out altogether instead of writing an identity, so a
    // reader also has to cope with a missing Matrix.
    if (!container.matrix.isEmpty())
        xml += "<Matrix>" + container.matrix + "</Matrix>";
    xml += "<ChildList>";
    for (const ContainedFixture &f : container.fixtures) {
        xml += "<Fixture name=\"F" + QByteArray(f.uuidTail) + "\" uuid=\"00000000-0000-0000-0000-" +
               QByteArray(f.uuidTail) + "\">";
        if (!f.matrix.isEmpty())
            xml += "<Matrix>" + f.matrix + "</Matrix>";
        xml += "<GDTFSpec>LED_PAR_64_RGBW</GDTFSpec><GDTFMode>Default</GDTFMode></Fixture>";
    }
    for (const SceneContainer &group : container.groups)
        xml += containerXml(group, serial);
    return xml + "</ChildList></" + container.element + ">";
}

} // namespace

QByteArray mvrOfLayers(const QList<SceneContainer> &layers)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" "
                     "verMinor=\"5\"><UserData/><Scene><Layers>";
    // One counter serves all layers; starting again for each would give two containers the same
    // name and UUID.
    int serial = 0;
    for (const SceneContainer &layer : layers)
        xml += containerXml(layer, serial);
    xml += "</Layers></Scene></GeneralSceneDescription>";
    return zipArchive({{"GeneralSceneDescription.xml", xml}});
}

const QList<ContainerCase> &containerCases()
{
    static const QByteArray plain = "{1,0,0}{0,1,0}{0,0,1}";
    // The rows are the images of the local axes: local x points along the parent's y, and local y
    // along its -x.
    static const QByteArray turned = "{0,1,0}{-1,0,0}{0,0,1}"; // 90 degrees about z
    static const ContainedFixture loose{"000000000001", {}};
    const auto held = [](const QByteArray &matrix) { return ContainedFixture{"000000000002", matrix}; };
    const auto layer = [](const QByteArray &matrix, const QList<ContainedFixture> &fixtures,
                          const QList<SceneContainer> &groups = {}) {
        return SceneContainer{"Layer", matrix, fixtures, groups};
    };
    const auto group = [](const QByteArray &matrix, const QList<ContainedFixture> &fixtures,
                          const QList<SceneContainer> &groups = {}) {
        return SceneContainer{"GroupObject", matrix, fixtures, groups};
    };
    // Each flat scene keeps the layers and the fixture order of its nested one, so only the
    // containers' transforms differ. In the turned group, the local (1000, 0, 500) turns to (0,
    // 1000, 500) and moves by 2000 to (2000, 1000, 500). In the nested case, (1000, 0, 0) turns to
    // (0, 1000, 0); adding 500 in z, 3000 in x and -4000 in z gives (3000, 1000, -3500).
    static const QList<ContainerCase> cases = {
        {"group offset",
         {layer({}, {loose}, {group(plain + "{3000,0,0}", {held(plain + "{1000,0,0}")})})},
         {layer({}, {loose, held(plain + "{4000,0,0}")})}},
        {"layer offset",
         {layer({}, {loose}), layer(plain + "{0,0,-4000}", {held(plain + "{1000,0,0}")})},
         {layer({}, {loose}), layer({}, {held(plain + "{1000,0,-4000}")})}},
        {"turned group",
         {layer({}, {loose}, {group(turned + "{2000,0,0}", {held(plain + "{1000,0,500}")})})},
         {layer({}, {loose, held(turned + "{2000,1000,500}")})}},
        {"nested groups in a moved layer",
         {layer({}, {loose}),
          layer(plain + "{0,0,-4000}", {},
                {group(plain + "{3000,0,0}", {}, {group(turned + "{0,0,500}", {held(plain + "{1000,0,0}")})})})},
         {layer({}, {loose}), layer({}, {held(turned + "{3000,1000,-3500}")})}},
    };
    return cases;
}

std::set<QString> archivedFileNames(const QString &path)
{
    std::set<QString> names;
    Mvr::FileHandle handle;
    // An archive that cannot be opened gives the same empty set as one without attached files, so
    // a test expecting no files should check separately that the archive opens.
    if (!Mvr::openMvrFile(handle, QFileInfo(path), false))
        return names;
    size_t count = 0;
    if (handle.get()->GetAttachedFileCount(count) != 0)
        return names;
    // Entries without a name are skipped. Folders are cut off and the result is a set, so two
    // files of the same name in different folders count as one.
    for (size_t i = 0; i < count; ++i)
        if (const char *file = handle.get()->GetAttachedFileAt(i))
            names.insert(QFileInfo(QString::fromUtf8(file)).fileName());
    return names;
}

bool editFixtures(const QString &path, const QList<FixtureEdit> &edits)
{
    // The word boundary after Fixture keeps the pattern from starting at a FixtureID element. The
    // result goes to a second file that replaces the original only once all requested IDs were
    // found, so a failed run leaves `path` as it was. An offset row of 1000,0,0 with dx 250
    // becomes 1250.0,0.0,0.0.
    static const char *const kScript = R"(import json, os, re, sys, zipfile
path, edits = sys.argv[1], json.loads(sys.argv[2])
found = set()
def edit(block):
    fid = re.search(r'<FixtureID>\s*(\d+)\s*</FixtureID>', block.group(0))
    if not fid or fid.group(1) not in edits:
        return block.group(0)
    change = edits[fid.group(1)]
    def offset(matrix):
        rows = re.findall(r'\{([^}]*)\}', matrix.group(1))
        if len(rows) != 4:
            sys.exit('matrix without an offset row')
        o = [float(v) for v in rows[3].split(',')]
        o[0] += change['dx']
        rows[3] = ','.join(repr(v) for v in o)
        return '<Matrix>' + ''.join('{%s}' % r for r in rows) + '</Matrix>'
    found.add(fid.group(1))
    text = block.group(0)
    if change['spec']:
        text, n = re.subn(r'<GDTFSpec>.*?</GDTFSpec>', '<GDTFSpec>%s</GDTFSpec>' % change['spec'], text, count=1)
        if n != 1:
            sys.exit('fixture without a GDTFSpec')
    return re.sub(r'<Matrix>(.*?)</Matrix>', offset, text, count=1, flags=re.S)
with zipfile.ZipFile(path) as archive:
    entries = [(info, archive.read(info.filename)) for info in archive.infolist()]
with zipfile.ZipFile(path + '.edited', 'w') as archive:
    for info, data in entries:
        if info.filename == 'GeneralSceneDescription.xml':
            text = re.sub(r'<Fixture\b.*?</Fixture>', edit, data.decode('utf-8'), flags=re.S)
            data = text.encode('utf-8')
        archive.writestr(info, data)
if found != set(edits):
    sys.exit('fixtures not found: %s' % sorted(set(edits) - found))
os.replace(path + '.edited', path)
)";
    QJsonObject changes;
    // The IDs become the text keys of a JSON object, and the script compares them as text: 7
    // matches "7" in the file but not "007". If an ID is listed twice, the later edit wins.
    for (const FixtureEdit &edit : edits)
        changes.insert(QString::number(edit.fixtureId),
                       QJsonObject{{QStringLiteral("dx"), edit.dx}, {QStringLiteral("spec"), edit.spec}});
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kScript), path,
                                             QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact))});
    // The wait fails when python3 cannot be started or runs longer than 60 seconds. A message
    // given to sys.exit goes to standard error with exit code 1, so the warning below shows the
    // script's own reason.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning("editFixtures: %s", python.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool rewriteInOtherFrame(const QString &path, const OtherToolFrame &frame, const QList<QPair<int, QVector3D>> &moves)
{
    // Every fixture is rewritten here, not only those in `moves`, and each must have a Matrix.
    // Offsets are moved first, then turned, scaled and shifted by the origin, while the three axis
    // rows are only turned. With turn 90, scale 2 and origin (0, 0, 500), an offset of (1000, 0,
    // 0) turns to about (0, 0, -1000), scales to -2000 and ends at z -1500.
    static const char *const kScript = R"py(import json, math, os, re, sys, zipfile
path, frame = sys.argv[1], json.loads(sys.argv[2])
moves = frame['moves']
found = set()
c, s = math.cos(math.radians(frame['turn'])), math.sin(math.radians(frame['turn']))
def turned(r):
    return [r[0] * c + r[2] * s, r[1], -r[0] * s + r[2] * c]
def edit(block):
    text = block.group(0)
    fid = re.search(r'<FixtureID>\s*(\d+)\s*</FixtureID>', text)
    move = [0.0, 0.0, 0.0]
    if fid and fid.group(1) in moves:
        found.add(fid.group(1))
        move = moves[fid.group(1)]
    def matrix(m):
        rows = [[float(v) for v in r.split(',')] for r in re.findall(r'\{([^}]*)\}', m.group(1))]
        if len(rows) != 4:
            sys.exit('matrix without four rows')
        rows = [turned(r) for r in rows[:3]] + [turned([rows[3][i] + move[i] for i in range(3)])]
        rows[3] = [frame['origin'][i] + frame['scale'][i] * rows[3][i] for i in range(3)]
        return '<Matrix>' + ''.join('{%s}' % ','.join(repr(v) for v in r) for r in rows) + '</Matrix>'
    text, n = re.subn(r'<Matrix>(.*?)</Matrix>', matrix, text, count=1, flags=re.S)
    if n != 1:
        sys.exit('fixture without a matrix')
    return text
with zipfile.ZipFile(path) as archive:
    entries = [(info, archive.read(info.filename)) for info in archive.infolist()]
with zipfile.ZipFile(path + '.edited', 'w') as archive:
    for info, data in entries:
        if info.filename == 'GeneralSceneDescription.xml':
            text = re.sub(r'<Fixture\b.*?</Fixture>', edit, data.decode('utf-8'), flags=re.S)
            data = text.encode('utf-8')
        archive.writestr(info, data)
if found != set(moves):
    sys.exit('fixtures not found: %s' % sorted(set(moves) - found))
os.replace(path + '.edited', path)
)py";
    // The components are floats widened to doubles, so a value such as 0.1 arrives in the script
    // with its float rounding.
    const auto vector = [](const QVector3D &v) { return QJsonArray{v.x(), v.y(), v.z()}; };
    // With no moves this stays an empty object, which the script accepts: it then applies just the
    // frame.
    QJsonObject moved;
    for (const auto &[fixtureId, by] : moves)
        moved.insert(QString::number(fixtureId), vector(by));
    const QJsonObject arguments{{QStringLiteral("origin"), vector(frame.origin)},
                                {QStringLiteral("scale"), vector(frame.scale)},
                                {QStringLiteral("turn"), frame.turn},
                                {QStringLiteral("moves"), moved}};
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kScript), path,
                                             QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning("rewriteInOtherFrame: %s", python.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool retypeFixtures(const QString &from, const QString &to, const QByteArray &spec, const QByteArray &mode, int moved,
                    double dx, QString *movedUuid)
{
    // The py delimiter is needed because the script contains a closing bracket followed by a
    // quote, which would end a plain raw string early. Fixtures are counted from 0, so a `moved`
    // of -1 matches none of them and also passes the check at the end. The UUID of the moved
    // fixture is printed, and standard output carries nothing else.
    static const char *const kScript = R"py(import re, sys, zipfile
source, target, spec, mode, moved, dx = sys.argv[1:7]
moved, dx = int(moved), float(dx)
count = [0]
def edit(block):
    text = block.group(0)
    text = re.sub(r'<GDTFSpec>.*?</GDTFSpec>', '<GDTFSpec>%s</GDTFSpec>' % spec, text, count=1, flags=re.S)
    text = re.sub(r'<GDTFMode>.*?</GDTFMode>', '<GDTFMode>%s</GDTFMode>' % mode, text, count=1, flags=re.S)
    if count[0] == moved:
        def offset(matrix):
            rows = re.findall(r'\{([^}]*)\}', matrix.group(1))
            o = [float(v) for v in rows[3].split(',')]
            o[0] += dx
            rows[3] = ','.join(repr(v) for v in o)
            return '<Matrix>' + ''.join('{%s}' % r for r in rows) + '</Matrix>'
        text = re.sub(r'<Matrix>(.*?)</Matrix>', offset, text, count=1, flags=re.S)
        print(re.search(r'uuid="([^"]*)"', text).group(1))
    count[0] += 1
    return text
with zipfile.ZipFile(source) as archive:
    entries = [(info, archive.read(info.filename)) for info in archive.infolist()]
with zipfile.ZipFile(target, 'w') as archive:
    for info, data in entries:
        if info.filename == 'GeneralSceneDescription.xml':
            data = re.sub(r'<Fixture\b.*?</Fixture>', edit, data.decode('utf-8'), flags=re.S).encode('utf-8')
        archive.writestr(info, data)
if moved >= count[0]:
    sys.exit('no fixture %d' % moved)
)py";
    QProcess python;
    // `dx` travels as text with six significant digits, so 1234.567 arrives as 1234.57; the JSON
    // used by the other rewrites does not shorten its numbers this way.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kScript), from, to,
                                             QString::fromUtf8(spec), QString::fromUtf8(mode), QString::number(moved),
                                             QString::number(dx)});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning("retypeFixtures: %s", python.readAllStandardError().constData());
        return false;
    }
    // Filled only on success. Trimming removes the line end added by print, and with `moved` at -1
    // the result is empty.
    if (movedUuid)
        *movedUuid = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    return true;
}

bool rewriteAsPeer(const QString &path, const QList<PeerEdit> &edits)
{
    // The address is replaced through a function, since in a replacement pattern its first digit
    // would merge with the group number: group 1 followed by "1.5" would read as group 11. The
    // extra address goes in after the first one. The truss comes last so that it wraps the
    // finished fixture, and having no Matrix it does not shift it. Its UUID is random, so two runs
    // give different bytes.
    static const char *const kScript = R"(import json, os, re, sys, uuid, zipfile
path, edits = sys.argv[1], json.loads(sys.argv[2])
found = set()
def edit(block):
    text = block.group(0)
    fid = re.search(r'<FixtureID>\s*(\d+)\s*</FixtureID>', text)
    if not fid or fid.group(1) not in edits:
        return text
    change = edits[fid.group(1)]
    found.add(fid.group(1))
    if change['address']:
        text, n = re.subn(r'(<Address\b[^>]*>)[^<]*(</Address>)', lambda m: m.group(1) + change['address'] + m.group(2),
                          text, count=1)
        if n != 1:
            sys.exit('fixture without an address')
    if change['extra']:
        text = text.replace('</Address>', '</Address><Address break="1">%s</Address>' % change['extra'], 1)
    if change['dz']:
        def lift(matrix):
            rows = re.findall(r'\{([^}]*)\}', matrix.group(1))
            o = [float(v) for v in rows[3].split(',')]
            o[2] += change['dz']
            rows[3] = ','.join(repr(v) for v in o)
            return '<Matrix>' + ''.join('{%s}' % r for r in rows) + '</Matrix>'
        text, n = re.subn(r'<Matrix>(.*?)</Matrix>', lift, text, count=1, flags=re.S)
        if n != 1:
            sys.exit('fixture without a matrix')
    if change['truss']:
        text = '<Truss name="truss" uuid="%s"><ChildList>%s</ChildList></Truss>' % (str(uuid.uuid4()).upper(), text)
    return text
with zipfile.ZipFile(path) as archive:
    entries = [(info, archive.read(info.filename)) for info in archive.infolist()]
with zipfile.ZipFile(path + '.edited', 'w') as archive:
    for info, data in entries:
        if info.filename == 'GeneralSceneDescription.xml':
            text = re.sub(r'<Fixture\b.*?</Fixture>', edit, data.decode('utf-8'), flags=re.S)
            data = text.encode('utf-8')
        archive.writestr(info, data)
if found != set(edits):
    sys.exit('fixtures not found: %s' % sorted(set(edits) - found))
os.replace(path + '.edited', path)
)";
    QJsonObject changes;
    // Empty texts, false and a `dz` of 0 all count as false in Python, so the script skips the
    // steps for fields left at those values.
    for (const PeerEdit &edit : edits)
        changes.insert(QString::number(edit.fixtureId),
                       QJsonObject{{QStringLiteral("address"), QString::fromUtf8(edit.addressText)},
                                   {QStringLiteral("extra"), QString::fromUtf8(edit.extraAddress)},
                                   {QStringLiteral("truss"), edit.underTruss},
                                   {QStringLiteral("dz"), edit.dz}});
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kScript), path,
                                             QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact))});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning("rewriteAsPeer: %s", python.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool moveFixtures(const QString &path, const QList<QPair<int, double>> &moves)
{
    QList<FixtureEdit> edits;
    // The empty spec tells editFixtures to leave the GDTFSpec alone.
    for (const auto &[id, dx] : moves)
        edits.append({id, dx, QString()});
    return editFixtures(path, edits);
}

// Several values here must match others: the manufacturer, series and product IDs are those of
// kYokeSpotKey, and the GDTF mode "Basic" is the one yokeSpotGdtf writes. Inside the file,
// ModeFeatureId 51 names the DMX Mode feature, whose value 1 is the one the DMXMode entry uses.
// One pixel at a pitch of 200 gives the 200 mm size on the plan.
const char kYokeSpotType[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<T6Model xmlns="fixtures.kel-wall.local" ManufacturerId="2" SeriesId="3" ProductId="40">
  <Name>Yoke Spot</Name>
  <Checksum>94e55cff 8cdbefee 40573498 c5b4d3a1 81356b2a</Checksum>
  <MvrProperties><MvrRotationType>YokeFixture</MvrRotationType></MvrProperties>
  <PhysicalProperties>
    <Dimensions>
      <HorizontalPixels>1</HorizontalPixels>
      <VerticalPixels>1</VerticalPixels>
      <HorizontalPixelPitch>200</HorizontalPixelPitch>
      <VerticalPixelPitch>200</VerticalPixelPitch>
    </Dimensions>
  </PhysicalProperties>
  <ConfigurationOptions>
    <Feature FeatureName="DMX Mode" FeatureId="51" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
      <EnumMap>
        <Enum EnumVal="1" EnumLabel="Basic"/>
      </EnumMap>
    </Feature>
    <Feature FeatureName="DMX Override" FeatureId="52" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
    </Feature>
  </ConfigurationOptions>
  <DMXModes ModeFeatureId="51" OverrideFeatureId="52" GDTFSpec="Yoke_Spot.gdtf">
    <DMXMode Value="1" GDTFMode="Basic">
      <Channel Name="Dimmer"/>
    </DMXMode>
  </DMXModes>
</T6Model>
)";

// The yoke hangs 0.2 m below the base, 0.1 m along x, turned a quarter about z; the head (a
// model 0.1 m high) hangs 0.1 m below the yoke, 0.3 m along the yoke's x. Composed, the head's
// centre is at (100, 300, -350) mm in the fixture; the head's own matrix alone says (300, 0, -150).
QByteArray yokeSpotGdtf()
{
    const QByteArray models = "<Model Name=\"Base\" Height=\"0.1\" Width=\"0.1\" Length=\"0.1\" PrimitiveType=\"Cube\"/>"
                              "<Model Name=\"HeadModel\" Height=\"0.1\" Width=\"0.1\" Length=\"0.1\" "
                              "PrimitiveType=\"Cube\"/>";
    // The yoke's rows send the head's x of 0.3 to y, so its origin lands at (0.1, 0.3, -0.2 -
    // 0.1). The centre lies another half model height, 0.05, further down, which makes z -0.35.
    // The quarter turn is there so that merely adding up the offsets gives a wrong place, (0.4, 0,
    // -0.35).
    const QByteArray geometries =
        "<Geometry Name=\"Base\" Model=\"Base\" Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}\">"
        "<Axis Name=\"Yoke\" Model=\"Base\" Position=\"{0,-1,0,0.1}{1,0,0,0}{0,0,1,-0.2}{0,0,0,1}\">"
        "<Axis Name=\"Head\" Model=\"HeadModel\" Position=\"{1,0,0,0.3}{0,1,0,0}{0,0,1,-0.1}{0,0,0,1}\"/>"
        "</Axis></Geometry>";
    return MvrTestFiles::zipArchive(
        {{"description.xml", MvrTestFiles::gdtfDescription(models, geometries, {QStringLiteral("Basic")})}});
}

} // namespace MvrTestFiles
