#include "widgets/password_edit.h"
#include "widgets/rotation_anchor_selector.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

Q_DECLARE_METATYPE(std::optional<Kel::RotationAnchor>)

TEST(PasswordEditTest, EyeAppearsWithTextAndLeavingHidesThePassword)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new PasswordEdit;
    auto *other = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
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

    QTest::mouseClick(selector.button(Kel::RotationAnchor::Right), Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1); // the button toggled off emits nothing
    EXPECT_EQ(changed.last().first().value<std::optional<Kel::RotationAnchor>>(), Kel::RotationAnchor::Right);
    selector.setCurrentAnchor(Kel::RotationAnchor::TopLeft);
    EXPECT_EQ(changed.count(), 2);
    selector.setCurrentAnchor(std::nullopt);
    ASSERT_EQ(changed.count(), 3);
    EXPECT_FALSE(changed.last().first().value<std::optional<Kel::RotationAnchor>>());
    EXPECT_FALSE(selector.currentAnchor());
    EXPECT_EQ(selector.button(Kel::RotationAnchor::Top)->toolTip(), "Top");
}
