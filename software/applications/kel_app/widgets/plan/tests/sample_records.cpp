/*
 * Builds the valid records that the reader tests start from and then spoil. twoGroups assembles
 * its fixtures with fixtureRecord, and groupRecord turns the groups into bytes; twoDevices and
 * sampleTypeLayers belong together for device drags. Tests compute byte positions from these
 * values, so a changed name or layer count can move them.
 */
#include "sample_records.h"

namespace PlanTest {

// The extern declarations in the header give these constants external linkage; const alone would
// keep them local to this source file.
const FixtureTypeKey kPanelType{0x2101, 4, 2, 0};
const FixtureTypeKey kFlexibleType{0x2101, 9, 1, 0};
const QUuid kSession(QStringLiteral("{6c2a1f0e-3b4d-4e5f-8a9b-0c1d2e3f4a5b}"));

ShowObjects::FixtureCreateInfo fixtureRecord(double number, int layers, int pixels, double x, double y)
{
    ShowObjects::FixtureCreateInfo fixture;
    // Any pixel count but zero makes the fixture flexible. The type does not follow the layer
    // count, so a panel here may carry another number of layers than sampleTypeLayers gives.
    fixture.typeKey = pixels ? kFlexibleType : kPanelType;
    fixture.fixtureNumber = number;
    for (int i = 0; i < layers; ++i) {
        ShowObjects::LayerCreateRecord layer;
        // Each layer is half the size of the one before: 16 x 8, 8 x 4, 4 x 2.
        layer.size = QSize(16 >> i, 8 >> i);
        layer.offset = QPointF(x + i, y - i);
        layer.rotation = 90 * i;
        fixture.layers.push_back(layer);
    }
    if (pixels) {
        fixture.flexible.layout = 3;
        fixture.flexible.isCustom = true;
        for (int i = 0; i < pixels; ++i)
            fixture.flexible.customPixels.push_back(ShowObjects::PixelData{10.0 * i, 2.5 * i, true});
    }
    fixture.split = layers > 1;
    return fixture;
}

QVector<PlanClipboard::PlanClipboardGroup> twoGroups()
{
    PlanClipboard::PlanClipboardGroup first;
    first.offset = QPointF(100, 50);
    first.rotationAnchor = QPointF(120, 60);
    first.rotation = 30;
    first.fixtureIds = Pylon::bitvector(PlanClipboard::groupFixtureSetBits);
    first.colour = 0x12345678;
    first.name = QStringLiteral("Stage left");
    first.fixtures = {fixtureRecord(1, 2), fixtureRecord(2, 1, 5, 40, 0)};
    // The copy brings along the placement and the 2000-bit set, without which the reader refuses a
    // group copy.
    PlanClipboard::PlanClipboardGroup second = first;
    second.name = QStringLiteral("Ceiling");
    second.fixtures = {fixtureRecord(7, 3)};
    return {first, second};
}

QByteArray groupRecord()
{
    QByteArray record;
    PlanClipboard::write(kSession, PlanClipboard::groupKind, twoGroups(), QRectF(0, -10, 200, 80), 1.0, record);
    return record;
}

QVector<PanelDragRecord> twoDevices()
{
    PanelDragRecord panel;
    panel.type = kPanelType;
    panel.number = 4;
    panel.nodeAddress = 0x0001000200030004ull;
    // QSize() is -1 x -1, so the second layer checks that an unset size is accepted and carried
    // through.
    panel.layerSizes = {QSize(16, 8), QSize()};
    PanelDragRecord flexible;
    flexible.type = kFlexibleType;
    flexible.number = 5;
    flexible.nodeAddress = 77;
    flexible.layerSizes = {QSize(1, 64)};
    flexible.flexiblePixelCount = 64;
    flexible.flexiblePixelSpacing = 25;
    return {panel, flexible};
}

int sampleTypeLayers(const FixtureTypeKey &type)
{
    if (type == kPanelType)
        return 2;
    if (type == kFlexibleType)
        return 1;
    return -1;
}

} // namespace PlanTest
