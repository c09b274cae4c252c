#pragma once
// Small fixture types for tests, added to a library of their own.

#include "show_objects/fixture_library/fixture_library.h"

namespace ShowObjectsTest {

// A fixed-size panel of the given layers (width x height pixels each).
FixtureTemplate panelTemplate(const FixtureTypeKey& key, const QString& name, const QVector<QSize>& layers);
// A type whose layer 0 size is chosen per fixture.
FixtureTemplate variableTemplate(const FixtureTypeKey& key, const QString& name);

}  // namespace ShowObjectsTest
