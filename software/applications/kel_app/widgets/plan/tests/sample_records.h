#pragma once
// Valid clipboard and device-drag records for the reader tests.

#include "panel_drag_payload.h"
#include "plan_clipboard.h"

namespace PlanTest {

extern const FixtureTypeKey kPanelType;     // two layers
extern const FixtureTypeKey kFlexibleType;  // one layer
extern const QUuid kSession;

// A fixture of `layers` layers, the first at (x, y); flexible ones carry `pixels` custom pixels.
ShowObjects::FixtureCreateInfo fixtureRecord(double number, int layers, int pixels = 0, double x = 0, double y = 0);
// Two named groups of three fixtures in all, one of them flexible.
QVector<PlanClipboard::PlanClipboardGroup> twoGroups();
QByteArray groupRecord();

QVector<PanelDragRecord> twoDevices();
// Layer counts of the two types above; -1 for others.
int sampleTypeLayers(const FixtureTypeKey &type);

} // namespace PlanTest
