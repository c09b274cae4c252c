#pragma once
// A show database with the program's array table, the show types registered and
// a few fixture types in the library, for tests that store objects in a show.

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"

#include <gtest/gtest.h>

namespace ShowObjectsTest {

// Fixture types the tests use: panels of 1, 2 and 4 layers and a variable-size type.
extern const FixtureTypeKey kOneLayerKey;
extern const FixtureTypeKey kTwoLayerKey;
extern const FixtureTypeKey kFourLayerKey;
extern const FixtureTypeKey kVariableKey;

class ShowDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    uint32_t createShowDatabase();
};

// Field-by-field equality of two show objects of the same class.
bool sameShowObject(const Archive::ObjectBase& a, const Archive::ObjectBase& b);

}  // namespace ShowObjectsTest
