#pragma once
// A small show for command tests: every singleton, presets 0 and 1 with a set-up part and
// preset 2 without, two panel types in the library, the current undo stack and scripted
// prompts (a box nobody expected fails the test). Helpers place fixtures, groups and
// controls directly, and take a byte snapshot of every stored object.

#include "support/scripted_prompts.h"

#include "show_objects/fixture_library/fixture_type_key.h"
#include "show_objects/objects/creation/fixture_create_info.h"

#include "pylon_core/archive/object_ptr.h"
#include "pylon_core/containers/bitvector.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <utility>

namespace SmallShow {

// 16 x 8 pixels at pitch 10; 124 x 75 pixels at pitch 10.
extern const FixtureTypeKey kPanelKey;
extern const FixtureTypeKey kWidePanelKey;

using ShowState = std::map<std::pair<uint32_t, uint32_t>, QByteArray>;
// Every object of every array, written in binary form.
ShowState showState();
// Names the objects that differ, for a readable failure.
std::string stateDifference(const ShowState& a, const ShowState& b);

Pylon::bitvector ids(uint64_t size, std::initializer_list<uint32_t> bits);

// A record for one fixture of the type, its layer 0 at the offset.
ShowObjects::FixtureCreateInfo createInfo(double number, const QPointF& offset = {}, const FixtureTypeKey& type = kPanelKey);
// Where a fixture shows on the plan in a preset (its group's placement applied).
QRectF planRect(uint32_t fixtureId, uint32_t presetId);
// Number of a fixture in the committed directory; +infinity for none.
double committedNumber(uint32_t fixtureId);

class SmallShowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Committed; in its own change context. Returns the id.
    uint32_t addFixture(double number, const QPointF& offset = {}, const FixtureTypeKey& type = kPanelKey, bool locked = false);
    uint32_t addGroup(std::initializer_list<uint32_t> members, const QString& name = QString(), bool locked = false);
    uint32_t addColourControl(uint32_t targetArray, uint32_t target, uint16_t start = 1, uint8_t mode = 1,
                              int32_t protocol = 2, uint16_t universe = 1);
    uint32_t addMotionControl(uint32_t targetArray, uint32_t target, int32_t protocol = 2, uint16_t start = 1);

    template <typename T>
    Archive::TypedObjectPtr<T> committed(uint32_t arrayId, uint32_t objectId) const;

    QUndoStack stack;
    std::unique_ptr<KelTest::ScriptedPrompts> prompts;
    // Inside a running program the show goes into the program's own database, emptied before
    // and after, so that the program's observers of that database stay valid.
    bool useProgramDatabase = false;

private:
    // The stack current before this case (a running program's own), current again after it.
    QUndoStack *m_stackBefore = nullptr;
};

Archive::ObjectPtr committedObject(uint32_t arrayId, uint32_t objectId);

template <typename T>
Archive::TypedObjectPtr<T> SmallShowTest::committed(uint32_t arrayId, uint32_t objectId) const
{
    return Archive::objectCast<T>(committedObject(arrayId, objectId));
}

}  // namespace SmallShow
