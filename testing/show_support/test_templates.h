#pragma once
// Small fixture types for tests, added to a library of their own.

#include "show_objects/fixture_library/fixture_library.h"

namespace ShowObjectsTest {

// A fixed-size panel of the given layers (width x height pixels each).
FixtureTemplate panelTemplate(const FixtureTypeKey& key, const QString& name, const QVector<QSize>& layers);
// A type whose layer 0 size is chosen per fixture.
FixtureTemplate variableTemplate(const FixtureTypeKey& key, const QString& name);

// Fixture types of the generated shows: panels of 1, 2 and 4 layers and a variable-size type.
extern const FixtureTypeKey kOneLayerKey;
extern const FixtureTypeKey kTwoLayerKey;
extern const FixtureTypeKey kFourLayerKey;
extern const FixtureTypeKey kVariableKey;
// Adds them to the library as show templates (removeShowTemplates takes them out).
void installShowFixtureTypes(FixtureLibrary& library);

// One type of each layer kind the plan draws, pitch 5 mm; five in a row hold 1300 pixels:
// a 24 x 8 panel, a 64 x 16 panel of 4 x 2 modules, 40 free pixels in a circle, a single
// pixel, and a flexible run (its fixtures get 43 pixels).
extern const FixtureTypeKey kPlanPanelKey;
extern const FixtureTypeKey kPlanModularKey;
extern const FixtureTypeKey kPlanFreePixelKey;
extern const FixtureTypeKey kPlanSinglePixelKey;
extern const FixtureTypeKey kPlanFlexibleKey;
void installPlanFixtureTypes(FixtureLibrary& library);

}  // namespace ShowObjectsTest
