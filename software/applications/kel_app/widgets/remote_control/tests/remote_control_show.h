#pragma once
// A show for the remote-control tables: numbered fixtures of one panel type, groups and
// controls committed one helper call at a time, and an undo stack for the table edits.

#include "show_support/show_database.h"

#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/motion_control.h"

#include "spreadsheet/data_set.h"

#include <QUndoStack>

#include <initializer_list>

namespace RemoteControlTest {

class RemoteControlShow : public ShowObjectsTest::ShowDatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Fixtures 0..count-1 numbered 1..count unless numbers are given (NAN: none).
    void addFixtures(uint32_t count, std::initializer_list<double> numbers = {});
    void addGroup(uint32_t id, const QString& name, std::initializer_list<uint32_t> members);
    void addColourControl(uint32_t id, const ShowObjects::ColourControl& control);
    void addMotionControl(uint32_t id, const ShowObjects::MotionControl& control);
    void setGlobalControl(uint16_t startAddress);
    void setProjectInputs(const ShowObjects::Control::Universe& global, const ShowObjects::Control::Universe& motion);

    static ShowObjects::ColourControl fixtureControl(uint32_t fixture, uint8_t kind, uint32_t protocol, uint16_t universe,
                                                     uint16_t address, bool flip = false);

    QUndoStack stack;
};

// The text of a cell as its extractor paints it.
QString cellText(const DataSet& set, uint32_t row, FieldKey key);
// One cell edit of one row as the spreadsheet hands it over.
EditBatch oneEdit(uint32_t row, FieldKey key, VarData* value);

}  // namespace RemoteControlTest
