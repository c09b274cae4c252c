/*
 * Checks TranslatableWidget, which has a widget set its texts before the first show and again on a
 * language change, and EnumCombo, which ties combo box items to enum values. No real translations
 * are loaded: the tests raise g_textGeneration, which fruitText and FruitPanel add to their texts,
 * so a new text is told from an old one by its number. FruitPanel joins the two by registering its
 * EnumCombo as a retranslation entry.
 */
#include "templates/translatable_widget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTranslator>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

enum class Fruit { Apple = 0, Pear = 1, Plum = 2 };

int g_textGeneration = 0;

// Indexes the names by enum value, so a Fruit outside 0 to 2 must not get here. Plum in generation
// 2 gives "Plum2".
QString fruitText(Fruit f)
{
    static const char *names[] = {"Apple", "Pear", "Plum"};
    return QString::fromLatin1(names[int(f)]) + QString::number(g_textGeneration);
}

class FruitPanel : public TranslatableWidget<QGroupBox>
{
public:
    explicit FruitPanel(QWidget *parent = nullptr)
        : TranslatableWidget<QGroupBox>(parent)
        , label(new QLabel(this))
        , combo(new QComboBox(this))
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(label);
        layout->addWidget(combo);
        // The entry's items are retexted along with the panel, which is why retranslate does not
        // touch the combo box. Giving Plum as the last value offers Apple, Pear and Plum.
        fruits = addRetranslationEntry(EnumCombo<Fruit>::create(combo, Fruit::Plum, fruitText));
    }

    void retranslate() override
    {
        ++retranslations;
        ownSignalsBlocked = signalsBlocked();
        childSignalsBlocked = label->signalsBlocked();
        setTitle(QStringLiteral("Fruit %1").arg(g_textGeneration));
        label->setText(QStringLiteral("Pick %1").arg(g_textGeneration));
    }

    QLabel *label;
    QComboBox *combo;
    EnumCombo<Fruit> *fruits = nullptr;
    int retranslations = 0;
    // Both flags start with the opposite of what the test expects, so a retranslate that never ran
    // cannot pass.
    bool ownSignalsBlocked = false;
    bool childSignalsBlocked = true;
};

} // namespace

// Lets a QVariant hold a Fruit as item data. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Fruit)

TEST(TranslatableWidgetTest, RetranslatesBeforeFirstShowWithOnlyItsOwnSignalsBlocked)
{
    g_textGeneration = 1;
    FruitPanel panel;
    // Nothing runs during construction, when a virtual call from the base class would not yet
    // reach FruitPanel.
    EXPECT_EQ(panel.retranslations, 0);
    panel.show();
    EXPECT_EQ(panel.retranslations, 1);
    EXPECT_TRUE(panel.ownSignalsBlocked);
    EXPECT_FALSE(panel.childSignalsBlocked);
    EXPECT_FALSE(panel.signalsBlocked());
    EXPECT_EQ(panel.title(), "Fruit 1");
}

TEST(TranslatableWidgetTest, LanguageChangeRetextsItemsAndKeepsTheSelectionSilently)
{
    g_textGeneration = 1;
    FruitPanel panel;
    panel.show();
    panel.fruits->setValue(Fruit::Pear);
    ASSERT_EQ(panel.combo->currentIndex(), 1);
    // Set up after the selection, so that it counts just what the language change causes.
    QSignalSpy changed(panel.combo, qOverload<int>(&QComboBox::currentIndexChanged));

    g_textGeneration = 2;
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&panel, &change);

    EXPECT_EQ(panel.retranslations, 2);
    EXPECT_EQ(panel.combo->currentIndex(), 1);
    EXPECT_EQ(panel.combo->itemText(2), "Plum2");
    EXPECT_EQ(panel.label->text(), "Pick 2");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(panel.combo->signalsBlocked());
}

TEST(EnumComboTest, ItemsCarryTheirValueAfterExistingItems)
{
    QComboBox combo;
    combo.addItem("Keep");
    // This form takes the values in the order they are to appear, so Plum lands at index 1 and
    // Apple at 2, after the item already there.
    auto bound = EnumCombo<Fruit>::create(&combo, {Fruit::Plum, Fruit::Apple}, fruitText);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), "Keep");
    EXPECT_EQ(combo.itemData(1).value<Fruit>(), Fruit::Plum);
    EXPECT_EQ(combo.itemData(2).value<Fruit>(), Fruit::Apple);
    EXPECT_TRUE(combo.itemIcon(1).isNull());

    QSignalSpy changed(&combo, qOverload<int>(&QComboBox::currentIndexChanged));
    // The current item was "Keep", so going to 2 and then to -1 makes the two changes counted
    // below.
    bound->setValue(Fruit::Apple);
    EXPECT_EQ(combo.currentIndex(), 2);
    bound->setValue(Fruit::Pear); // not offered: no current item, not an error
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(changed.count(), 2); // the owner sees it like a user's choice
}

TEST(EnumComboTest, UnconvertibleItemDataIsRetextedAsTheFirstValue)
{
    QComboBox combo;
    auto bound = EnumCombo<Fruit>::create(&combo, Fruit::Pear, fruitText);
    // The text cannot be converted, so value<Fruit>() falls back to 0, which is Apple.
    combo.setItemData(1, QStringLiteral("not a fruit"));
    g_textGeneration = 5;
    bound->retranslateItems();
    EXPECT_EQ(combo.itemText(1), "Apple5");
}

TEST(EnumComboTest, EmptyTextFunctionFailsAndLeavesSignalsAsTheyWere)
{
    QComboBox combo;
    EXPECT_THROW(EnumCombo<Fruit>::create(&combo, Fruit::Plum, {}), std::bad_function_call);

    QComboBox other;
    // With no values there is no text to ask for, so creation succeeds; the item added by hand
    // then makes the retranslation call the empty function.
    auto bound = EnumCombo<Fruit>::create(&other, std::vector<Fruit>(), {});
    other.addItem("x", QVariant::fromValue(Fruit::Apple));
    EXPECT_THROW(bound->retranslateItems(), std::bad_function_call);
    // The exception must not skip the unblocking, or the combo box would stay silent for good.
    EXPECT_FALSE(other.signalsBlocked());
}
