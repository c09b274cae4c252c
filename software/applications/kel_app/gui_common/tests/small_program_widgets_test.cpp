/*
 * Tests three small widgets from the outside, with key presses, clicks, focus changes and signal
 * spies. The password and notice tests first wait for their window to become active or exposed,
 * because focus and scroll bar results depend on it.
 */
#include "widgets/notice_lines.h"
#include "widgets/password_edit.h"
#include "widgets/rotation_anchor_selector.h"

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// QSignalSpy stores signal arguments as QVariant, so the optional anchor has to be a known
// metatype before the tests can read it back.
Q_DECLARE_METATYPE(std::optional<Kel::RotationAnchor>)

TEST(PasswordEditTest, EyeAppearsWithTextAndLeavingHidesThePassword)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new PasswordEdit;
    // Gives the focus somewhere to go, so that the password field can lose it later.
    auto *other = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
    // Focus events reach a widget only in the active window; without this the focus change at the
    // end would not hide the password.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_FALSE(edit->showAction()->isVisible());
    edit->setFocus();
    QSignalSpy changed(edit, &PasswordEdit::textChanged);
    QTest::keyClicks(edit->lineEdit(), "s");
    EXPECT_TRUE(edit->showAction()->isVisible());
    EXPECT_EQ(changed.count(), 1);
    edit->showAction()->setChecked(true);
    EXPECT_EQ(edit->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edit->showAction()->text(), "Hide password");
    // Leaving the field must undo both parts of showing it: the checked action and the readable
    // echo mode.
    other->setFocus();
    EXPECT_FALSE(edit->showAction()->isChecked());
    EXPECT_EQ(edit->lineEdit()->echoMode(), QLineEdit::Password);
}

TEST(RotationAnchorSelectorTest, ChoosingAndClearingTheAnchor)
{
    qRegisterMetaType<std::optional<Kel::RotationAnchor>>();
    RotationAnchorSelector selector;
    selector.show();
    QSignalSpy changed(&selector, &RotationAnchorSelector::currentAnchorChanged);
    selector.setCurrentAnchor(std::nullopt); // nothing checked: nothing to announce
    EXPECT_EQ(changed.count(), 0);

    // The choice is made once by a click and once by setCurrentAnchor(). Either way the count
    // rises by exactly one, although two buttons change state when the anchor moves from one to
    // another.
    QTest::mouseClick(selector.button(Kel::RotationAnchor::Right), Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1); // the button toggled off emits nothing
    EXPECT_EQ(changed.last().first().value<std::optional<Kel::RotationAnchor>>(), Kel::RotationAnchor::Right);
    selector.setCurrentAnchor(Kel::RotationAnchor::TopLeft);
    EXPECT_EQ(changed.count(), 2);
    // Going from an anchor to none is a real change and is announced, unlike the same call on the
    // fresh selector above.
    selector.setCurrentAnchor(std::nullopt);
    ASSERT_EQ(changed.count(), 3);
    EXPECT_FALSE(changed.last().first().value<std::optional<Kel::RotationAnchor>>());
    EXPECT_FALSE(selector.currentAnchor());
    EXPECT_EQ(selector.button(Kel::RotationAnchor::Top)->toolTip(), "Top");
}

// Notices longer than the lines' height: the height stays, what does not fit scrolls, and the
// place the operator scrolled to stays as one of the lines changes (a console's refusal naming
// one preset more), so that the line being read does not jump away.
TEST(NoticeLinesTest, LongerNoticesScrollWithinTheHeightAndKeepThePlaceScrolledTo)
{
    NoticeLines lines;
    // The height is fixed at the size hint before any text is set, so longer notices have to
    // scroll rather than enlarge the widget.
    lines.resize(200, lines.sizeHint().height());
    lines.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lines));
    const int height = lines.height();
    // The 120 letters offer no space to break at, so the path fits the 200 pixel width only if it
    // can be broken inside a word.
    const QString path = QStringLiteral("/srv/shows/") + QString(120, QLatin1Char('x')) + QStringLiteral(".t6show");
    lines.setLines({QStringLiteral("Invalid Preset Selected: the video is wider than this controller captures (Wide)"),
                    QStringLiteral("Failed to save show: ") + path});
    // Lets pending layout and scroll bar updates run before the range is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(lines.height(), height);
    QScrollBar *bar = lines.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "nothing to scroll";
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(lines.horizontalScrollBar()->isVisible()) << "a long path is not wrapped";

    // The end is the strictest place to keep. The text set next is the longer one, so the old
    // value is still within the range and any move would come from replacing the lines.
    bar->setValue(bar->maximum());
    const int place = bar->value();
    lines.setLines({QStringLiteral("Invalid Preset Selected: the video is wider than this controller captures (Wide, Wider)"),
                    QStringLiteral("Failed to save show: ") + path});
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), place) << "the place scrolled to went back to the top";
    // A single line fits, so the scroll range has to shrink back to nothing while the height
    // stays.
    lines.setLines({QStringLiteral("One line")});
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(lines.height(), height);
}
