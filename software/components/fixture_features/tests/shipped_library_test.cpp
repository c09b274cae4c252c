// The device-type library the program ships: every feature a type names (by its controls,
// sizes, calibration and DMX modes) is declared, every declared feature can be written in the
// width it declares, and every type declares the firmware version its units report.

#include "fixture_features/features/feature_data.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace {

// The features a type names outside its feature list, with what names them.
std::vector<std::pair<uint8_t, const char *>> namedFeatures(const FixtureTemplate &t)
{
    std::vector<std::pair<uint8_t, const char *>> named = {
        {t.flexiblePixelQuantityFeatureId, "flexible pixel count"},
        {t.flexiblePixelPitchFeatureId, "flexible pixel pitch"},
        {t.dmxAddressFeatureId, "DMX address"},
        {t.dmxUniverseFeatureId, "DMX universe"},
        {t.dmxModes.modeFeatureId, "DMX mode"},
        {t.dmxModes.overrideFeatureId, "DMX override"},
        {t.dmxModes.pixelFlipFeatureId.value_or(FixtureFeature::INVALID_ID), "pixel flip"},
        {t.configurationOptions.testPattern.featureId, "test pattern"},
        {t.configurationOptions.testPattern.intensityFeatureId, "test pattern intensity"},
        {t.configurationOptions.identify.featureId.value_or(FixtureFeature::INVALID_ID), "identify"},
    };
    for (const FixtureTemplate::Layer &layer : t.layers) {
        named.push_back({layer.variableSize.widthDetails.featureId, "layer width"});
        named.push_back({layer.variableSize.heightDetails.featureId, "layer height"});
        named.push_back({layer.colourCalibration.featureId, "colour calibration"});
    }
    return named;
}

// Why a declared feature cannot be written; empty when it can.
QString unwritable(const FixtureFeature &f)
{
    switch (f.type) {
    case FixtureFeature::Type_RANGE: {
        RangeFeatureData row;
        row.nodes[0] = FeatureData::NodeFeature{f.encodeByteCount, f.id};
        row.nodeToRange[0] = RangeFeatureData::Range::of(f);
        row.value = qint64(f.rangeMin == FixtureFeature::UNSET ? 0 : f.rangeMin);
        const QByteArray bytes = row.encodeValue(0);
        return bytes.size() == f.encodeByteCount && bytes.size() > 0 ? QString()
                                                                     : QStringLiteral("a range value encodes to nothing");
    }
    case FixtureFeature::Type_DISCRETE:
        if (f.encodeByteCount != 1 && f.encodeByteCount != 2 && f.encodeByteCount != 4)
            return QStringLiteral("a choice of %1 bytes").arg(f.encodeByteCount);
        return QString();
    default:
        return f.encodeByteCount > 0 ? QString() : QStringLiteral("no bytes");
    }
}

TEST(ShippedLibrary, EveryFeatureATypeNamesIsDeclaredAndCanBeWritten)
{
    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(QStringLiteral(KEL_SHIPPED_LIBRARY), errors)) << qPrintable(errors.join('\n'));
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    ASSERT_FALSE(library.templates().empty());
    for (const auto &entry : library.templates()) {
        const FixtureTemplate &t = entry.second;
        SCOPED_TRACE(t.name.toStdString());
        std::set<uint8_t> declared;
        for (const FixtureFeature &f : t.features) {
            declared.insert(f.id);
            const QString why = unwritable(f);
            EXPECT_TRUE(why.isEmpty()) << "feature " << int(f.id) << " \"" << f.name.toStdString()
                                       << "\": " << why.toStdString();
        }
        for (const auto &[id, what] : namedFeatures(t)) {
            if (id != FixtureFeature::INVALID_ID)
                EXPECT_TRUE(declared.count(id)) << "the " << what << " feature " << int(id) << " is not declared";
        }
    }
}

// A unit reports its firmware version as feature 2, four bytes: a type that does not declare it
// ends the reading of the unit's features there, and the program never learns the version.
TEST(ShippedLibrary, EveryTypeDeclaresTheFirmwareVersionItsUnitsReport)
{
    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(QStringLiteral(KEL_SHIPPED_LIBRARY), errors)) << qPrintable(errors.join('\n'));
    ASSERT_FALSE(library.templates().empty());
    for (const auto &entry : library.templates()) {
        const FixtureTemplate &t = entry.second;
        const auto version = std::find_if(t.features.cbegin(), t.features.cend(),
                                          [](const FixtureFeature &f) { return f.id == 2; });
        ASSERT_NE(version, t.features.cend()) << t.name.toStdString() << " declares no feature 2";
        EXPECT_EQ(version->encodeByteCount, 4) << t.name.toStdString();
        EXPECT_EQ(version->access, FixtureFeature::Access_READ_ONLY) << t.name.toStdString();
    }
}

} // namespace
