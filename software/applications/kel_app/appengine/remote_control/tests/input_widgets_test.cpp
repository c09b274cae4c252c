/*
 * Drives the input and patch mode widgets through their child controls and setters and watches
 * their signals with QSignalSpy. The fixture fills a channel map before the widget is built on it,
 * and the addresses the widget proposes follow from the highest channel marked in the chosen
 * universe. Changing a child control counts as a user's choice and is signalled, while setProtocol
 * and setPatchMode change the state silently. Each spy records only what is emitted after its
 * creation, so where it is created decides which signals are counted.
 */
#include "remote_control/input_widget.h"
#include "remote_control/patch_mode_widget.h"
#include "remote_control/patched_channel_map.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace RemoteControl;
using ShowObjects::Control::Universe;
namespace Control = ShowObjects::Control;

namespace {

class InputPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The arguments are universe, first channel and count, so this marks 1 to 20 and the next
        // call 40 to 45. Channels 21 to 39 stay free as a gap, and 46 is the first channel after
        // the highest used one.
        channels.markChannels(Universe::artNet(1), 1, 20);
        channels.markChannels(Universe::artNet(1), 40, 6);
        channels.markChannels(Universe::artNet(2), 500, 13);  // up to 512
        channels.markChannels(Universe::sacn(1), 1, 3);
        channels.markChannels(Universe::k2(), 7, 1);
        widget = std::make_unique<InputWidget>(&channels);
        // isVisible() is false for the children of a window that is not shown, so the visibility
        // checks need this.
        widget->show();
    }
    // Declared before the widget, which is built on a pointer to it: members are destroyed in
    // reverse order, so the map outlives the widget.
    PatchedChannelMap channels;
    std::unique_ptr<InputWidget> widget;
};

}  // namespace

TEST_F(InputPanel, ProtocolsProposeTheNextFreeAddress)
{
    QSignalSpy inputs(widget.get(), &InputWidget::inputChanged);
    QSignalSpy addresses(widget.get(), &InputWidget::startAddressChanged);
    widget->setAvailableProtocols(Control::ArtNet | Control::K2 | Control::sACN);
    ASSERT_EQ(widget->protocolBox()->count(), 3);
    EXPECT_EQ(widget->protocolBox()->itemText(0), QStringLiteral("Art-Net"));
    EXPECT_EQ(widget->protocolBox()->itemText(2), QStringLiteral("sACN"));
    // Filling the box with three protocols must report one input change, not one for each entry
    // added.
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs.last().at(0).value<Control::InputProtocol>(), Control::ArtNet);
    EXPECT_EQ(widget->universeBox()->minimum(), 1);
    EXPECT_EQ(widget->universeBox()->maximum(), 32768);
    EXPECT_EQ(widget->startAddress(), (Address{1, 46}));  // after the highest used channel, not the gap

    // The user picks universe 2, whose channel 512 is taken: the box holds 512.
    widget->universeBox()->setValue(2);
    EXPECT_EQ(widget->startAddress(), (Address{2, 512}));
    EXPECT_EQ(addresses.last().at(0).value<Address>(), (Address{2, 512}));

    // The same universe again moves nothing.
    widget->addressBox()->setValue(300);
    // Taken after the address was set to 300, so that the signal of that change is not counted.
    const int before = addresses.size();
    widget->setUniverse(2);
    EXPECT_EQ(addresses.size(), before);
    EXPECT_EQ(widget->startAddress().address, 300);

    // A real change of universe drops the 300 and proposes an address again.
    widget->setUniverse(1);
    EXPECT_EQ(widget->startAddress(), (Address{1, 46}));
}

TEST_F(InputPanel, K2ShowsConstructsAndDmxHasNoUniverse)
{
    widget->setAvailableProtocols(Control::DMX | Control::K2);
    EXPECT_EQ(widget->protocol(), int(Control::DMX));
    EXPECT_FALSE(widget->universeBox()->isEnabled());
    EXPECT_FALSE(widget->splitBox()->isEnabled());
    EXPECT_TRUE(widget->addressBox()->isVisible());

    QSignalSpy inputs(widget.get(), &InputWidget::inputChanged);
    // DMX is entry 0 and K2 entry 1. Changing the box itself is signalled, unlike a call to
    // setProtocol.
    widget->protocolBox()->setCurrentIndex(1);
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_TRUE(widget->constructBox()->isVisible());
    EXPECT_FALSE(widget->addressBox()->isVisible());
    EXPECT_EQ(widget->startAddress(), (Address{0, 8}));  // after construct 7
    widget->setLastUsed(Address{0, 12});
    EXPECT_EQ(widget->lastUsedLabel()->text(), QStringLiteral("Construct 12"));
    widget->clearLastUsed();
    EXPECT_EQ(widget->lastUsedLabel()->text(), QStringLiteral("Invalid address"));
}

TEST_F(InputPanel, SettersApplyWithoutUserSignals)
{
    widget->setAvailableProtocols(Control::ArtNet | Control::sACN);
    // Created after the protocols are set, because that call emits inputChanged too.
    QSignalSpy inputs(widget.get(), &InputWidget::inputChanged);

    widget->setProtocol(Control::K2);  // not offered: nothing changes
    EXPECT_EQ(widget->protocol(), int(Control::ArtNet));
    widget->setProtocol(Control::sACN);
    EXPECT_EQ(widget->protocol(), int(Control::sACN));
    // The universe range has to follow the protocol even when the change is silent.
    EXPECT_EQ(widget->universeBox()->maximum(), 63999);
    EXPECT_TRUE(inputs.isEmpty());

    QSignalSpy addresses(widget.get(), &InputWidget::startAddressChanged);
    widget->setStartAddress(Address{1, 77});
    // Unlike setProtocol, this setter does signal, and only once for universe and address
    // together.
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_EQ(widget->startAddress(), (Address{1, 77}));

    widget->setLastUsed(Address{3, 120});
    // The label takes its protocol name from the current selection, as Address holds only universe
    // and channel.
    EXPECT_EQ(widget->lastUsedLabel()->text(), QStringLiteral("sACN 3, Channel: 120"));

    QSignalSpy split(widget.get(), &InputWidget::splitAcrossUniverseChanged);
    QTest::mouseClick(widget->splitBox(), Qt::LeftButton);
    EXPECT_TRUE(widget->isSplitAcrossUniverses());
    ASSERT_EQ(split.size(), 1);
    EXPECT_TRUE(widget->splitBox()->toolTip().contains(QStringLiteral("patching behavior at universe borders")));
}

TEST(PatchModePanel, UserClicksSignalAndSettersDoNot)
{
    PatchModeWidget w;
    w.show();
    EXPECT_EQ(w.patchMode(), PatchMode::ConsecutiveChannels);
    EXPECT_EQ(w.button(PatchMode::SameChannel)->text(), QStringLiteral("Same Channel"));
    QSignalSpy spy(&w, &PatchModeWidget::patchModeChanged);
    // The widget starts with consecutive channels, so this click is a real change.
    QTest::mouseClick(w.button(PatchMode::SameChannel), Qt::LeftButton);
    EXPECT_EQ(w.patchMode(), PatchMode::SameChannel);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.last().at(0).value<PatchMode>(), PatchMode::SameChannel);
    w.setPatchMode(PatchMode::ConsecutiveChannels);
    EXPECT_EQ(w.patchMode(), PatchMode::ConsecutiveChannels);
    // The count is still the one from the click, so the setter added no signal.
    EXPECT_EQ(spy.size(), 1);
}
