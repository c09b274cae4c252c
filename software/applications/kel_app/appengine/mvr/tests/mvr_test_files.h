#pragma once
// Files the MVR and GDTF tests read: the shared outside files where present, and small
// GDTF archives written here.

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector3D>

#include <cstddef>
#include <string>
#include <set>

namespace MvrTestFiles {

// The shared outside files, empty when that folder is absent.
QString testDataFile(const QString &relative);

// A stored (uncompressed) ZIP archive of the given entries.
QByteArray zipArchive(const QList<QPair<QByteArray, QByteArray>> &entries);

// An MVR file of a few kB: a scene with one fixture beside three meshes of zeros that
// unpack to 400 MiB each, more together than any real scene.
QByteArray mvrArchiveBomb();
// An MVR file of a few kB whose scene description is the largest entry an archive may
// hold: 512 MiB of zeros.
QByteArray mvrWithLargestScene();

// An MVR file of a few kB whose scene holds `count` empty elements in its UserData ahead of
// a layer with one fixture: 4 million of them are 16 MB of text, and GBs of tree read whole.
QByteArray mvrWithEmptyElements(std::size_t count);
// An MVR file whose scene holds `userData` (elements) in its UserData ahead of that layer.
QByteArray mvrWithUserData(const std::string &userData);

// A GDTF description with the given models, geometries and DMX modes (XML fragments).
QByteArray gdtfDescription(const QByteArray &models, const QByteArray &geometries, const QStringList &modeNames);

bool writeFile(const QString &path, const QByteArray &bytes);

// A moving head, 200 x 200 mm on the plan, whose GDTF file is "Yoke_Spot.gdtf" (mode "Basic"):
// its device type file (as the library reads it, named kYokeSpotFile) and its GDTF file. The
// yoke hangs 0.2 m below the base, 0.1 m along x, turned a quarter about z; the head (a model
// 0.1 m high) hangs 0.1 m below the yoke, 0.3 m along the yoke's x. Composed, the head's centre
// is at (100, 300, -350) mm in the fixture; the head's own matrix alone says (300, 0, -150).
inline const FixtureTypeKey kYokeSpotKey{2, 3, 40, 0};
inline constexpr char kYokeSpotFile[] = "yoke_spot.xml";
extern const char kYokeSpotType[];
QByteArray yokeSpotGdtf();
// A GDTF archive at `path`; `headZ` and `headHeight` in metres, under `nesting` parents.
bool writeGdtf(const QString &path, const QStringList &modeNames, double headX = 0.0, double headZ = 0.0,
               double headHeight = 0.0, int nesting = 0, const QByteArray &headName = "Head");

// Fixture places no stage has, as an MVR file writes them (the offset row of the matrix, in
// doubles), with how the refusal shows the place (in floats, as the scene holds it); and the
// ends of the range, which are imported.
struct FixturePlace
{
    const char *why;
    QByteArray offsetRow; // "{x,y,z}"
    const char *refusal;  // empty: imported
};
const QList<FixturePlace> &fixturePlaces();
// An MVR file of one layer with one fixture "far" (spec LED_PAR_64_RGBW, mode Default) at the row.
QByteArray fixtureAt(const QByteArray &offsetRow);

// Fixtures in layers and groups, each with the container's transform and its own, as another tool
// writes them: an MVR file of scenes where the same fixtures stand either in moved and turned
// containers or loose at the places those containers give them.
struct ContainedFixture
{
    const char *uuidTail;      // the last 12 digits of the fixture's UUID
    QByteArray matrix;         // "{u}{v}{w}{o}", empty for none
};
struct SceneContainer
{
    QByteArray element;        // "Layer" or "GroupObject"
    QByteArray matrix;         // empty for none
    QList<ContainedFixture> fixtures;
    QList<SceneContainer> groups;
};
// One layer each (spec LED_PAR_64_RGBW, mode Default); groups after the fixtures of their parent.
QByteArray mvrOfLayers(const QList<SceneContainer> &layers);

// Fixture 000000000001 loose at the origin of a plain layer, and 000000000002 held in moved or
// turned containers (`nested`) or standing loose where they put it (`flat`): both files must
// place every fixture alike.
struct ContainerCase
{
    const char *why;
    QList<SceneContainer> nested;
    QList<SceneContainer> flat;
};
const QList<ContainerCase> &containerCases();

// The names of the files an MVR archive holds beside its scene, as the reader lists them.
std::set<QString> archivedFileNames(const QString &path);

// Moves fixtures of the MVR file at `path` along x, in millimetres by FixtureID, through the
// offset of their Matrix only: python3's zipfile rewrites the scene description, every other
// byte of it and every other entry kept. False when python3 is missing or a FixtureID is not
// in the file.
bool moveFixtures(const QString &path, const QList<QPair<int, double>> &moves);

// One fixture's change for editFixtures: moved along x by `dx` millimetres and, unless `spec`
// is empty, given that GDTFSpec (another type).
struct FixtureEdit
{
    int fixtureId;
    double dx;
    QString spec;
};
// The same rewrite for any of these changes, by FixtureID; false as for moveFixtures.
bool editFixtures(const QString &path, const QList<FixtureEdit> &edits);

// How another tool writes a file back: the whole scene turned by `turn` degrees about the axis
// the front view looks along, scaled per axis by `scale` and put at `origin` (millimetres), each
// fixture first moved by its FixtureID's vector of `moves` (x, y and z, millimetres).
struct OtherToolFrame
{
    QVector3D origin;
    QVector3D scale{1, 1, 1};
    double turn = 0.0;
};
// The rewrite as for editFixtures; false as there.
bool rewriteInOtherFrame(const QString &path, const OtherToolFrame &frame, const QList<QPair<int, QVector3D>> &moves);

// How another tool writes one fixture of a file back, by FixtureID: its first address as
// `addressText` (unless empty), a break-1 address `extraAddress` after it (unless empty), the
// whole fixture held by a Truss at the origin when `underTruss` is set, and moved up by `dz`
// millimetres (the z of its Matrix offset).
struct PeerEdit
{
    int fixtureId;
    QByteArray addressText;
    QByteArray extraAddress;
    bool underTruss = false;
    double dz = 0.0;
};
// The rewrite as for editFixtures; false as there.
bool rewriteAsPeer(const QString &path, const QList<PeerEdit> &edits);

// A copy at `to` of the MVR file at `from` whose fixtures all name `spec` and `mode`, the one
// `moved` (in file order; -1 for none) moved along x by `dx` millimetres, every other byte of
// its scene description and every other entry kept. The moved fixture's UUID goes to
// `movedUuid`. False when python3 is missing or the file holds no such fixture.
bool retypeFixtures(const QString &from, const QString &to, const QByteArray &spec, const QByteArray &mode,
                    int moved = -1, double dx = 0.0, QString *movedUuid = nullptr);

} // namespace MvrTestFiles

// Skips the test with a message when a shared outside file is absent.
#define SKIP_WITHOUT_TESTDATA(path)                                                                                    \
    if ((path).isEmpty())                                                                                              \
    GTEST_SKIP() << "shared test data absent"
