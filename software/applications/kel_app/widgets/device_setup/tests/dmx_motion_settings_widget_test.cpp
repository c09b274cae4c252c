/*
 * Drives the DMX settings widget through its setters and reads the outcome back from its getters
 * and from the label, combo boxes and address edit beneath them. Each test builds its own widget,
 * so no state passes between tests. Within a test the steps build on one another: the marker check
 * relies on the version the loop set last, and the language check on the choice made just before
 * it.
 */
#include "dmx_motion_settings_widget.h"

#include "input/ip_address_edit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(DmxMotionSettingsWidget, VersionText)
{
    DmxMotionSettingsWidget widget;
    EXPECT_EQ(widget.versionValue()->text(), QStringLiteral("K2 not detected"));
    const std::pair<int, const char*> cases[] = {{1, "0x0001"}, {0x102, "0x0102"}, {0x1234, "0x1234"},
                                                 {0xFFFF, "K2 not detected"}};
    for (const auto& [version, text] : cases) {
        widget.setDetectedK2ProtocolVersion(version);
        EXPECT_EQ(widget.versionValue()->text(), QString::fromLatin1(text)) << version;
    }
    // The loop ended on 0xFFFF, so the widget already holds that version; the planted text
    // survives only if the setter leaves the label alone.
    widget.versionValue()->setText(QStringLiteral("marker"));
    widget.setDetectedK2ProtocolVersion(0xFFFF);
    EXPECT_EQ(widget.versionValue()->text(), QStringLiteral("marker")) << "the same version rewrites nothing";
}

TEST(DmxMotionSettingsWidget, ValuesRoundTripAndOutOfEnumFallsBack)
{
    DmxMotionSettingsWidget widget;
    widget.show();
    widget.setDmxLossBehaviour(1);
    EXPECT_EQ(widget.lossCombo()->currentText(), QStringLiteral("Blackout DMX values on loss of data (timeout: 10s)"));
    EXPECT_EQ(widget.dmxLossBehaviour(), 1);
    widget.setDmxLossBehaviour(7);
    EXPECT_EQ(widget.lossCombo()->currentIndex(), -1) << "a stored value outside the enum selects nothing";
    EXPECT_EQ(widget.dmxLossBehaviour(), 0);

    widget.setDmxUniverseBoundaryBehaviour(1);
    EXPECT_EQ(widget.dmxUniverseBoundaryBehaviour(), 1);
    EXPECT_FALSE(widget.boundaryCombo()->itemData(1, Qt::ToolTipRole).toString().isEmpty());
    widget.setDmxUniverseBoundaryBehaviour(-3);
    EXPECT_EQ(widget.dmxUniverseBoundaryBehaviour(), 0);

    // Only the top byte is forced into the multicast range, 0xC0 to 0xE0, and the lower three
    // stay. 0xEFFFFFFF, the last multicast address, must pass unchanged.
    widget.setK2MulticastAddress(0xC0A80101); // 192.168.1.1
    EXPECT_EQ(widget.k2MulticastAddress(), 0xE0A80101u) << "kept a multicast address";
    EXPECT_EQ(widget.addressEdit()->text(), QStringLiteral("224.168.1.1"));
    widget.setK2MulticastAddress(0xEFFFFFFF);
    EXPECT_EQ(widget.k2MulticastAddress(), 0xEFFFFFFFu);

    widget.setRunNonPatchedFixturesWithoutDmx(true);
    EXPECT_TRUE(widget.runNonPatchedFixturesWithoutDmx());

    // A language change re-sets the texts and keeps the choices.
    widget.setDmxLossBehaviour(1);
    // Attached after the choice is set, so it counts only what the language change raises.
    QSignalSpy changed(widget.lossCombo(), QOverload<int>::of(&QComboBox::currentIndexChanged));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&widget, &change);
    EXPECT_EQ(widget.dmxLossBehaviour(), 1);
    EXPECT_EQ(changed.count(), 0);
}

} // namespace
