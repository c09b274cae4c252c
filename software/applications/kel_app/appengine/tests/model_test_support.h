#pragma once
// A show database with the singletons the models read, and a library of small types.

#include "show_objects/fixture_library/fixture_library.h"

#include <QSize>
#include <QVector>
#include <gtest/gtest.h>

namespace ModelTest {

struct TypeParams
{
    FixtureTypeKey key;
    QString name;
    uint8_t category = FixtureTemplate::Category_FIXTURE;
    uint16_t shape = FixtureTemplate::Shape_RECTANGLE;
    double pitch = 10.0;
    QSize pixels{4, 2};
};

FixtureTemplate makeType(const TypeParams &params);
// A variable-size type with the given standard sizes and free width and height.
FixtureTemplate variableType(const FixtureTypeKey &key, const QString &name, const QVector<QSize> &standardSizes);

class ShowModelTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void add(const FixtureTemplate &t) { ASSERT_TRUE(library.addShowTemplate(t, 280)); }
    // The show's stored custom sizes of a type.
    QVector<QSize> storedSizes(const FixtureTypeKey &key) const;
    void storeSizes(const FixtureTypeKey &key, const QVector<QSize> &sizes);
    void setInterpolationMode(uint8_t mode);

    FixtureLibrary library;
};

} // namespace ModelTest
