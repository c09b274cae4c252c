/*
 * Builds a small show in the default database and saves it in an old stream layout, so that
 * loading can be tested on old data. The classes derive from today's objects and override write,
 * which picks fields by the stream's version; clone is overridden too, so that cloneObject is
 * given the derived type. writeLegacyShow turns one list of placements into fixtures, a group and
 * a working preset, commits them, saves the file and clears the database. Field order and version
 * branches are the format itself: moving a line changes the file that gets written.
 */
#include "legacy_show_writer.h"

#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <cfloat>
#include <stdexcept>

using namespace ShowObjects;

namespace ShowSessionTest {

namespace {

// Stands for a preset part that is absent: an opening and a closing Null tag under the part's key,
// with nothing between. The key keeps the part's place in the stream.
void writeNullPart(OutStream &out, const QString &key)
{
    out.beginTag(TypeCode::Null, key, false);
    out.endTag(TypeCode::Null);
}

// A fixture as versions 77 to 144 wrote it: one pixel size, the flexible pixels of
// their time and no split flag or identity.
class LegacyFixture : public Fixture
{
public:
    using Fixture::Fixture;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    // Goes by the version of the stream, not by any state of the fixture. For version 69 each of
    // the older branches runs and the method leaves at the pixel spacing; from 77 on those
    // branches are skipped, and the choice at 80 decides how the pixels are written.
    void write(OutStream &out) const override
    {
        const uint16_t v = out.getVersion();
        writeBaseObject(out, *this);
        out.write(name, QStringLiteral("name"));
        out.write(shortName, QStringLiteral("shortName"));
        if (v < 72) {
            out.write(int32_t(position.x()), QStringLiteral("positionX"));
            out.write(int32_t(position.y()), QStringLiteral("positionY"));
        }
        out.write(locked, QStringLiteral("locked"));
        if (v < 75)
            out.write(rotation, QStringLiteral("rotation"));
        // Four full levels in a fixed order, written as constants because the fixture has nothing
        // to fill them from here.
        if (v < 76) {
            for (const char *level : {"intensity", "red", "green", "blue"})
                out.write(uint16_t(0xFFFF), QString::fromLatin1(level));
        }
        out.write(fixTypeKey.toUInt64(), QStringLiteral("fixTypeKey"));
        out.write(groupId, QStringLiteral("groupId"));
        // This layout ends with the spacing, so the return keeps the later pixel fields and the
        // pixel size out of the stream.
        if (v < 73) {
            beginWriteContainer(out, TypeCode::Vector, QStringLiteral("fixturePixels"), 0);
            endContainer(out, TypeCode::Vector);
            out.write(uint32_t(0xFFFFFFFF), QStringLiteral("pixelSpacing"));
            return;
        }
        // Versions 77 to 79 get an empty pixel list and the largest double as spacing; from 80 the
        // flexible pixel info writes itself inside its own tag.
        if (v < 80) {
            beginWriteContainer(out, TypeCode::Vector, QStringLiteral("fixturePixels"), 0);
            endContainer(out, TypeCode::Vector);
            out.write(double(DBL_MAX), QStringLiteral("maxPixelSpacing"));
        } else {
            out.beginTag(FlexibleFixtureInfoType, QStringLiteral("flexiFixInfo"), true);
            flexiFixInfo.write(out);
            out.endTag(FlexibleFixtureInfoType);
        }
        // Only the first size is written, since the layout has room for one. With an empty list,
        // value(0) gives a default QSize instead of reading out of range.
        out.write(pixelSize.value(0), QStringLiteral("pixelSize"));
    }

    // Filled by writeLegacyShow for every version, but position reaches the stream only below 72
    // and rotation only below 75.
    QPoint position;
    int16_t rotation = 0;
};

// A group as the version wrote it: before 70 with its rotation anchor and rotation, from 90
// with its lock.
class LegacyGroup : public Group
{
public:
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    // The two fields from before 70 sit on either side of anchorLocked, so they need separate
    // checks and can't be joined into one block.
    void write(OutStream &out) const override
    {
        const uint16_t v = out.getVersion();
        writeBaseObject(out, *this);
        out.write(name, QStringLiteral("name"));
        out.write(colour, QStringLiteral("colour"));
        if (v < 70)
            out.write(QPoint(5, 5), QStringLiteral("rotationAnchor"));
        out.write(anchorLocked, QStringLiteral("anchorLocked"));
        if (v < 70)
            out.write(int16_t(0), QStringLiteral("rotation"));
        writeBitvector(out, fixtureIds, QStringLiteral("fixtureIds"));
        if (v >= 90)
            out.write(locked, QStringLiteral("locked"));
    }
};

// The working preset of version 69: a DVI video part (1920 x 1080, mode 7) and a global
// part with the image controls of its time, no mask; its placements were the fixtures'.
class LegacyPresetBeforeParts : public CapturePreset
{
public:
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    // Needs nothing from the object but its base part: the values are constants. The run of fields
    // written under k shares one key, so only their order tells them apart.
    void write(OutStream &out) const override
    {
        writeBaseObject(out, *this);
        out.write(QString(), QStringLiteral("name"));
        const QString k;
        out.write(int32_t(CaptureSource_DVI), k);
        out.write(int32_t(7), k);
        out.write(uint32_t(0), k);
        out.write(int32_t(0), k);
        out.write(int32_t(0), k);
        out.write(QRect(0, 0, 1920, 1080), k);
        out.write(QRect(0, 0, 1920, 1080), k);
        out.write(int32_t(0), k);
        for (int i = 0; i < 4; ++i)
            out.write(uint16_t(0x8000), k);
        out.write(uint32_t(0), QStringLiteral("gammaCurve"));
        out.write(uint8_t(100), QStringLiteral("maxBrightness"));
        out.write(uint16_t(6500), QStringLiteral("colourTemp"));
        out.write(uint32_t(0), QStringLiteral("fadeTime"));
    }
};

// The working preset of those versions with only its set-up part.
class LegacyWorkingPreset : public CapturePreset
{
public:
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    // The mask names the set-up part alone, and the other two parts follow as nulls in their
    // places. Mask and parts must agree: a part added here needs its bit in the mask.
    void write(OutStream &out) const override
    {
        writeBaseObject(out, *this);
        out.write(QString(), QStringLiteral("name"));
        out.write(uint8_t(CapturePreset::Setup), QStringLiteral("mask"));
        writeNullPart(out, QStringLiteral("globalProperties"));
        writeNullPart(out, QStringLiteral("videoProperties"));
        out.beginTag(SetupCapturePropertiesType, QStringLiteral("setupProperties"), true);
        beginWriteContainer(out, TypeCode::Map, QStringLiteral("transformations"), 0);
        endContainer(out, TypeCode::Map);
        // The entry count goes out ahead of the entries, so the loop must write exactly one key
        // and one value for each placement. Placements without a fixture are counted and written
        // as well.
        beginWriteContainer(out, TypeCode::Map, QStringLiteral("fixtureTransformations"), uint32_t(placements.size()));
        for (const LegacyPlacement &p : placements) {
            out.write(p.fixtureId, QStringLiteral("key"));
            out.beginTag(LayerTransformationsType, QStringLiteral("value"), true);
            out.write(p.offset, QStringLiteral("offset"));
            out.write(p.rotation, QStringLiteral("rotation"));
            for (const char *level : {"intensity", "red", "green", "blue"})
                out.write(uint16_t(0xFFFF), QString::fromLatin1(level));
            out.endTag(LayerTransformationsType);
        }
        endContainer(out, TypeCode::Map);
        out.endTag(SetupCapturePropertiesType);
        out.write(uint32_t(0), QStringLiteral("fadeTime"));
    }

    std::vector<LegacyPlacement> placements;
};

} // namespace

// Placements reach the file by two routes: version 69 carries them in the fixtures, later versions
// in the working preset.
void writeLegacyShow(const QString &path, uint16_t version, const std::vector<LegacyPlacement> &placements)
{
    const bool beforeParts = version == 69;
    // Checked before the database is touched. Because 70 to 76 are refused, the limits 70, 72, 73,
    // 75 and 76 in the write methods all just part version 69 from the rest; 80 and 90 divide the
    // later range.
    if (!beforeParts && (version < 77 || version > 131))
        throw std::invalid_argument("the legacy layouts written here are those of versions 69 and 77 to 131");
    const FixtureTemplate &panel = *FixtureLibrary::instance().findTemplate(ShowObjectsTest::kOneLayerKey);
    {
        // The block ends the change context before the save, so the file is written from committed
        // objects.
        Archive::ChangeContext context;
        auto group = std::make_unique<LegacyGroup>();
        for (const LegacyPlacement &p : placements) {
            // Skips the fixture only. From version 77 its placement still lands in the preset,
            // which gives the orphaned entry a test wants.
            if (!p.fixtureExists)
                continue;
            auto fixture = std::make_unique<LegacyFixture>(panel, QVector<QSize>{QSize(16, 8)}, QUuid());
            // toPoint rounds to whole pixels: an offset of (10.6, 3.2) becomes (11, 3). The preset
            // route keeps the fraction.
            fixture->position = p.offset.toPoint();
            fixture->rotation = p.rotation;
            // Membership is held on both sides, the fixture's groupId and the group's list, so the
            // two are set together.
            if (p.grouped) {
                fixture->groupId = 0;
                group->addFixture(p.fixtureId);
            }
            Archive::addObject(FIXTURE_ARRAY_ID, p.fixtureId, Archive::ObjectPtr(std::move(fixture)));
        }
        // The group its members name, as every version writes it.
        Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::move(group)));
        if (beforeParts) {
            Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0,
                               Archive::ObjectPtr(std::make_unique<LegacyPresetBeforeParts>()));
        } else {
            auto working = std::make_unique<LegacyWorkingPreset>();
            working->placements = placements;
            Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(working)));
        }
        context.commit();
    }
    Archive::saveDatabaseCopy(path, version, 0, 0, false);
    Archive::clearDatabase();
}

} // namespace ShowSessionTest
