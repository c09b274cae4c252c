#pragma once
// A show database with the program's array table, the show types registered and
// a few fixture types in the library, for tests that store objects in a show.

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"

#include "test_templates.h"

#include <gtest/gtest.h>

namespace ShowObjectsTest {

class ShowDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    uint32_t createShowDatabase();
};

// Field-by-field equality of two show objects of the same class.
bool sameShowObject(const Archive::ObjectBase& a, const Archive::ObjectBase& b);

}  // namespace ShowObjectsTest
