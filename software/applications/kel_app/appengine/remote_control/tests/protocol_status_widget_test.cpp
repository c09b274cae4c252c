/*
 * Checks that the widget turns two independent sets of flags, patched and received, into three
 * indicators for DMX, eDMX and K2. Patching decides whether an indicator is enabled, reception
 * decides its icon, and the tooltip depends on both. Art-Net and sACN share the eDMX indicator, so
 * a flag for one can combine with a flag for the other. The shared check helper compares icons by
 * rendered pixels, which needs the resources and theme paths set up beforehand.
 */
#include "remote_control/protocol_status_widget.h"

#include "icon_registry.h"
#include "labels/icon_label.h"
#include "theme/theme.h"

#include <QDir>

#include <QEvent>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using ShowObjects::Control::InputStatus;

namespace {

// The icon shown is told apart by its rendering.
QImage render(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    EXPECT_FALSE(image.isNull());
    return image;
}

class ProtocolStatus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Icons::registerResources();
        // Makes file names with this prefix resolve in the dark theme's directories. The setting
        // holds for the whole process, so once per suite is enough.
        QDir::setSearchPaths(QStringLiteral("tessella"), Tessella::themeSearchPaths(Tessella::Theme::Dark));
    }
};

struct Expected {
    bool enabled;
    bool received;
    QString toolTip;
};

void check(ProtocolStatusWidget& w, const std::array<Expected, 3>& expected)
{
    const int received[] = {17, 21, 51};
    const int otherwise[] = {18, 22, 52};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Guards the comparison below: if both icons of a pair rendered alike, a wrong icon would
        // pass unnoticed. A failure here leaves only this helper, not the calling test.
        ASSERT_NE(render(Icons::icon(received[i])), render(Icons::icon(otherwise[i])));
        IconLabel* label = w.indicator(i);
        EXPECT_EQ(label->isEnabled(), expected[size_t(i)].enabled);
        EXPECT_EQ(label->toolTip(), expected[size_t(i)].toolTip);
        EXPECT_EQ(render(label->icon()),
                  render(Icons::icon(expected[size_t(i)].received ? received[i] : otherwise[i])));
    }
}

}  // namespace

TEST_F(ProtocolStatus, IndicatorsFollowPatchedAndReceivedInputs)
{
    ProtocolStatusWidget w;
    w.show();
    check(w, {{{false, false, "No DMX patched controls"},
               {false, false, "No eDMX patched controls"},
               {false, false, "No K2 patched controls"}}});

    // Art-Net controls patched and sACN received; DMX patched with no input; K2 arriving unpatched.
    w.setPatchedStatus(InputStatus{true, true, false, false});
    // The flags run DMX, Art-Net, K2, sACN, so the eDMX indicator gets its enabled state from
    // Art-Net and its received icon from sACN.
    w.setReceivedStatus(InputStatus{false, false, true, true});
    check(w, {{{true, false, "No DMX signal"}, {true, true, "eDMX being received"}, {false, true, "No K2 patched controls"}}});

    // The show closes: both states go to none.
    w.setPatchedStatus(InputStatus{});
    w.setReceivedStatus(InputStatus{});
    check(w, {{{false, false, "No DMX patched controls"},
               {false, false, "No eDMX patched controls"},
               {false, false, "No K2 patched controls"}}});
}

TEST_F(ProtocolStatus, IconSizeReachesEveryIndicatorAndLayoutIsFixed)
{
    ProtocolStatusWidget w;
    w.setIconSize(QSize(24, 24));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w.indicator(i)->iconSize(), QSize(24, 24));
    EXPECT_EQ(w.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(w.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // A language change rebuilds the texts from the stored states.
    w.setPatchedStatus(InputStatus{false, false, true, false});
    w.setReceivedStatus(InputStatus{false, false, true, false});
    // Blanks the text first, so the expected tooltip can only come back through the language
    // change.
    w.indicator(2)->setToolTip(QString());
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&w, &change);
    EXPECT_EQ(w.indicator(2)->toolTip(), QStringLiteral("K2 being received"));
}
