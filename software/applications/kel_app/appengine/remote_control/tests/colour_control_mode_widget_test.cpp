/*
 * Drives the mode panel as a user or a stored control would and checks what it then reports. Each
 * test first gives the widget a selection of fixture types, which decides the modes on offer, then
 * picks a mode and segment settings. Channel count, layout lines and enabled state are read back
 * after each step. The fixture holds the templates, since the selection refers to them by pointer.
 */
#include "remote_control/colour_control_mode_widget.h"

#include "dmx_mode_template.h"
#include "remote_control/channel_layouts.h"
#include "remote_control/light_control_modes.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_support/test_templates.h"

#include "sections/small_widgets.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace RemoteControl;
using namespace ShowObjects;
using namespace ShowObjects::Control::Colour;

namespace {

// Members are built in declaration order: the templates and the library come before the widget,
// which takes the library by reference, and they also outlive it.
class ModePanel : public ::testing::Test {
protected:
    ModePanel()
        : ten(ShowObjectsTest::panelTemplate({0x7B01, 1, 1, 0}, "Ten", {{10, 1}})),
          eight(ShowObjectsTest::panelTemplate({0x7B01, 1, 2, 0}, "Eight", {{8, 1}})),
          par(RemoteControlTest::dmxModeTemplate())
    {
        // Markup characters in the name let the tool tip test see whether it is escaped.
        par.name = QStringLiteral("Par <b>&</b>");
        for (FixtureTemplate::Layer& layer : par.layers)
            layer.shape = FixtureTemplate::Shape_RECTANGLE;
        // Children of a window that is not shown report isVisible() as false, so the check for the
        // hidden option would pass without proving anything.
        widget.show();
    }
    static ColourControlModeOptions selection(std::initializer_list<const FixtureTemplate*> types,
                                              uint32_t array = FIXTURE_ARRAY_ID)
    {
        ColourControlModeOptions options;
        options.targetArray = int32_t(array);
        for (const FixtureTemplate* t : types)
            options.types.insert(ExactFixtureType{t, std::nullopt});
        return options;
    }
    int indexOf(uint8_t kind) const
    {
        for (int i = 0; i < widget.modeBox()->count(); ++i) {
            if (widget.modeBox()->itemData(i).value<ExactMode>().kind == kind)
                return i;
        }
        // Passed on to setCurrentIndex, -1 would clear the choice instead of failing.
        return -1;
    }
    QString count() const { return widget.channelCountValue()->text(); }

    FixtureTemplate ten, eight, par;
    FixtureLibrary library;
    ColourControlModeWidget widget{library};
};

}  // namespace

TEST_F(ModePanel, MixedPixelCountsHaveNoCountPerPixelsButOnePerSegments)
{
    widget.setFixtureType(selection({&ten, &eight}));
    // Watches the mode list's model for the rest of the test and logs a warning when the model
    // breaks Qt's rules.
    QAbstractItemModelTester tester(widget.findChild<QListView*>()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_GE(indexOf(Hybrid), 0);
    EXPECT_EQ(widget.modeBox()->itemText(0), modeName(widget.mode()));

    QSignalSpy changes(&widget, &ColourControlModeWidget::modeDataChanged);
    widget.modeBox()->setCurrentIndex(indexOf(Hybrid));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(widget.segmentWidget()->isEnabled());
    // Two pixels per segment cut 10 pixels into 5 segments and 8 pixels into 4, so no single
    // channel count fits both types.
    widget.segmentWidget()->setPixelsPerSegment(2);
    EXPECT_EQ(count(), QStringLiteral("Various"));
    EXPECT_FALSE(widget.channelCount());

    widget.segmentWidget()->setSegmentsPerFixture(4);  // 8 and 10 pixels both cut into 4
    // Hybrid has three leading channels and three per segment: 3 + 4 x 3 = 15.
    EXPECT_EQ(count(), QStringLiteral("15"));
    EXPECT_EQ(widget.segmentSettings(), (PixelMapSettings{true, 4, false}));
    // Just a lower bound, because one setter of the segment widget can emit several signals.
    EXPECT_GT(changes.size(), 1);

    widget.modeBox()->setCurrentIndex(indexOf(Rgb));
    EXPECT_FALSE(widget.segmentWidget()->isEnabled());
    EXPECT_FALSE(widget.flipBox()->isEnabled());
    EXPECT_EQ(count(), QStringLiteral("3"));
    EXPECT_EQ(widget.layoutLines(), channelLayout(Rgb));
}

TEST_F(ModePanel, FlippedPixelMapNumbersFromTheLastSegment)
{
    widget.setFixtureType(selection({&ten}));
    widget.modeBox()->setCurrentIndex(indexOf(PixelMap));
    widget.segmentWidget()->setPixelsPerSegment(3);
    // 10 pixels at 3 per segment make 4 segments, the last with a single pixel, and 4 x 3 = 12
    // channels. Flipped, the list therefore starts at segment 4.
    EXPECT_EQ(count(), QStringLiteral("12"));
    EXPECT_EQ(widget.layoutLines(), segmentChannelLayout(PixelMap, 1));
    widget.flipBox()->click();
    EXPECT_TRUE(widget.isPixelOrderFlipped());
    EXPECT_EQ(widget.layoutLines(), segmentChannelLayout(PixelMap, 4));
    EXPECT_TRUE(widget.layoutLines().first().contains(QStringLiteral("Segment 4")));
}

TEST_F(ModePanel, GroupsOfferOnlySegmentsPerFixture)
{
    widget.setFixtureType(selection({&ten}, GROUP_ARRAY_ID));
    EXPECT_FALSE(widget.segmentWidget()->pixelsOption()->isVisible());
    // The mode has to follow when the pixels option is hidden, though the test never chose it.
    EXPECT_TRUE(widget.isSegmentsPerFixtureMode());
}

TEST_F(ModePanel, StoredChoicesAndUnknownModes)
{
    widget.setFixtureType(selection({&ten}));
    widget.setExactMode(ColourControlModeChoice{ExactMode::of(PixelMap), PixelMapSettings{true, 5, true}});
    EXPECT_EQ(widget.mode(), PixelMap);
    EXPECT_EQ(widget.segmentSettings(), (PixelMapSettings{true, 5, true}));
    // Pixel Map has no leading channels: 5 segments x 3 = 15.
    EXPECT_EQ(count(), QStringLiteral("15"));

    // Not offered for this selection: nothing is current and the count is off.
    widget.setExactMode(ColourControlModeChoice{ExactMode::dmx(3), PixelMapSettings{}});
    EXPECT_EQ(widget.modeBox()->currentIndex(), -1);
    EXPECT_EQ(widget.mode(), None);
    EXPECT_FALSE(widget.channelCountLabel()->isEnabled());
    EXPECT_FALSE(widget.segmentWidget()->isEnabled());
    // The default settings passed in ask for pixels per segment with value 0. What is read back is
    // still segments per fixture, at 1, with the flip off.
    EXPECT_EQ(widget.segmentSettings(), (PixelMapSettings{true, 1, false}));

    widget.setExactMode(std::nullopt);
    EXPECT_EQ(widget.modeBox()->currentIndex(), -1);
    EXPECT_FALSE(widget.isPixelOrderFlipped());

    widget.clear();
    EXPECT_EQ(widget.modeBox()->count(), 0);
    EXPECT_EQ(widget.segmentWidget()->segmentsBox()->count(), 0);
}

// Qt's warnings while a panel fills, e.g. "QString::arg: 1 argument(s) missing".
QStringList& warnings()
{
    // Static because a Qt message handler is a plain function pointer, so the lambda installed
    // below cannot capture a list.
    static QStringList seen;
    return seen;
}

TEST_F(ModePanel, FixtureDmxModesOfOneType)
{
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings() << text;
        });
    widget.setFixtureType(selection({&par}));
    // Put back before the checks, so that only messages from filling the panel are collected.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(widget.modeBox()->count(), 2);
    EXPECT_EQ(widget.mode(), FixtureDmxMode);
    EXPECT_EQ(widget.dmxModeIndex(), 1);
    EXPECT_EQ(widget.modeBox()->itemText(0), dmxModeName(par, 1));
    EXPECT_EQ(count(), QStringLiteral("18"));  // 16-bit dimmer, 4 x RGB, 4 x white
    EXPECT_FALSE(widget.flipBox()->isEnabled());  // the type names no pixel-flip feature
    // The type's name is shown as text, never obeyed as markup.
    EXPECT_TRUE(widget.modeBox()->toolTip().contains(QStringLiteral("Par &lt;b&gt;&amp;&lt;/b&gt; fixtures")));
    // This text would mean the name had been escaped twice.
    EXPECT_FALSE(widget.modeBox()->toolTip().contains(QStringLiteral("&amp;amp;")));
    // The list position is not the DMX mode index: entry 1 stands for mode 3, which has three
    // channels.
    widget.modeBox()->setCurrentIndex(1);
    EXPECT_EQ(widget.dmxModeIndex(), 3);
    EXPECT_EQ(count(), QStringLiteral("3"));
}
