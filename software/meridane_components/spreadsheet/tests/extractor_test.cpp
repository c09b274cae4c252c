/*
 * Checks the extractors that show, edit and click cell values, and the registry that finds one by
 * the type of the value in a cell. The editor tests look an extractor up, create its editor under
 * a parent widget, fill it in and either validate the text or read it back into a first and a last
 * value. Tables drive the range, validator and key cases. Registry entries are shared by the whole
 * process, so the test that replaces one puts a plain one back.
 */
#include "spreadsheet/extractor.h"
#include "spreadsheet/extractor_registry.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A value type of another component, registered at static initialisation.
class TemperatureVarData : public VarData {
public:
    // Returns its own exact type, so a clone still finds the extractor registered for it.
    TemperatureVarData *clone() const override { return new TemperatureVarData(*this); }
    int32_t compare(const VarData &other) const override { return compareAcrossTypes(other); }

protected:
    const std::type_info &compareFamily() const override { return typeid(TemperatureVarData); }
};

class TemperatureExtractor : public Extractor {
public:
    void toString(const Variant &, QString &text, bool) const override { text = "warm"; }
};

// Constructed before main runs; the registry test at the end relies on this entry and does not
// register the type itself.
ExtractorRegistration temperatureRegistration(typeid(TemperatureVarData), new TemperatureExtractor);

// Reads a range typed into a number editor and fans it over n rows.
template <typename Data> QList<QString> fanTyped(const QString &typed, uint32_t n, Data *start)
{
    Variant cell(start);
    const Extractor &extractor = ExtractorRegistry::find(cell);
    QWidget parent;
    // The editor has two owners, the parent and this pointer. Being declared after the parent, it
    // is destroyed first and detaches itself; the reverse order would delete it twice.
    std::unique_ptr<QWidget> editor(extractor.createEditor(&parent, cell));
    auto *edit = qobject_cast<QLineEdit *>(editor.get());
    // An ASSERT does not compile here, because it returns without a value and this function
    // returns a list.
    EXPECT_NE(edit, nullptr);
    edit->setText(typed);
    // The first value starts as a copy of the cell and so brings its type along; the last value
    // starts empty.
    Variant first = cell;
    Variant last;
    extractor.readEditor(edit, first, last);
    QList<QString> out;
    // Row i gets first + i * (last - first) / (n - 1), cut to a whole number for integers. For 5>9
    // over 4 rows that is 5, 6.33, 7.67, 9, shown as 5, 6, 7, 9.
    for (uint32_t i = 0; i < n; ++i) {
        Variant value = cell;
        extractor.fanValue(i, n, value, first, last);
        out << extractor.text(value, false);
    }
    return out;
}

struct FanCase {
    const char *name;
    // A maker and not a value, so a test creates its start value when it runs.
    VarData *(*make)();
    const char *typed;
    uint32_t rows;
    QList<QString> expected;
};

class FanTest : public ::testing::TestWithParam<FanCase> {};

TEST_P(FanTest, SpreadsTheTypedRangeOverTheRows)
{
    const FanCase &c = GetParam();
    VarData *start = c.make();
    QList<QString> got;
    // The casts recover the concrete type, so fanTyped builds its Variant from that pointer type
    // and not from a VarData pointer.
    if (auto *i = dynamic_cast<IntVarData *>(start))
        got = fanTyped(c.typed, c.rows, i);
    else if (auto *u = dynamic_cast<UIntVarData *>(start))
        got = fanTyped(c.typed, c.rows, u);
    else if (auto *d = dynamic_cast<DoubleVarData *>(start))
        got = fanTyped(c.typed, c.rows, d);
    else
        got = fanTyped(c.typed, c.rows, dynamic_cast<StringVarData *>(start));
    EXPECT_EQ(got, c.expected);
}

// Besides plain ranges the table fixes the edges: one row takes the first value, a negative number
// in an unsigned cell becomes 0, text cells copy the part before the sign to the rows, and
// unreadable input gives 0 instead of the old 9. A suffix typed after one end only, as in 40%>60,
// still appears on the results.
INSTANTIATE_TEST_SUITE_P(
    Table, FanTest,
    ::testing::Values(
        FanCase{"IntFiveToNine", [] { return static_cast<VarData *>(new IntVarData(0)); }, "5>9", 4, {"5", "6", "7", "9"}},
        FanCase{"IntDownwards", [] { return static_cast<VarData *>(new IntVarData(0)); }, "10>0", 3, {"10", "5", "0"}},
        FanCase{"IntZeroToTen", [] { return static_cast<VarData *>(new IntVarData(0)); }, "0>10", 4, {"0", "3", "6", "10"}},
        FanCase{"IntSingleValue", [] { return static_cast<VarData *>(new IntVarData(1)); }, "7", 3, {"7", "7", "7"}},
        FanCase{"IntRangeOneRow", [] { return static_cast<VarData *>(new IntVarData(1)); }, "4>8", 1, {"4"}},
        FanCase{"IntSuffixKept", [] { return static_cast<VarData *>(new IntVarData(1, "%")); }, "40%>60", 3, {"40%", "50%", "60%"}},
        FanCase{"UIntNegativeStopsAtZero", [] { return static_cast<VarData *>(new UIntVarData(3)); }, "-5", 2, {"0", "0"}},
        FanCase{"UIntRange", [] { return static_cast<VarData *>(new UIntVarData(3)); }, "1>3", 3, {"1", "2", "3"}},
        FanCase{"DoubleThreeToSix", [] { return static_cast<VarData *>(new DoubleVarData(0, 1)); }, "3>6", 3, {"3.0", "4.5", "6.0"}},
        FanCase{"StringCopiesFirst", [] { return static_cast<VarData *>(new StringVarData("x")); }, "Key>Fill", 2, {"Key", "Key"}},
        FanCase{"UnreadableIsZero", [] { return static_cast<VarData *>(new IntVarData(9)); }, "abc", 1, {"0"}}),
    [](const ::testing::TestParamInfo<FanCase> &info) { return std::string(info.param.name); });

struct ValidatorCase {
    const char *name;
    QString suffix;
    QString typed;
    bool acceptable;
};

class NumberEditorValidatorTest : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(NumberEditorValidatorTest, AcceptsWholeNumbersAndRanges)
{
    const ValidatorCase &c = GetParam();
    // The validator comes with the editor made for this value, so the suffix has to be set on the
    // cell first.
    Variant cell(new IntVarData(0, c.suffix));
    QWidget parent;
    std::unique_ptr<QWidget> editor(ExtractorRegistry::find(cell).createEditor(&parent, cell));
    auto *edit = qobject_cast<QLineEdit *>(editor.get());
    ASSERT_NE(edit, nullptr);
    QString text = c.typed;
    int pos = 0;
    // validate takes both arguments by reference, hence the local copies. An Intermediate result
    // counts as not acceptable here.
    EXPECT_EQ(edit->validator()->validate(text, pos) == QValidator::Acceptable, c.acceptable);
}

// A minus sign is allowed on a single number but not on the end of a range. The suffix may be
// missing or cut short, as in 40m for ms. Its characters stand for themselves: the dot in "ms."
// does not match the x of 40msx.
INSTANTIATE_TEST_SUITE_P(Table, NumberEditorValidatorTest,
                         ::testing::Values(ValidatorCase{"Plain", "", "12", true}, ValidatorCase{"Negative", "", "-3", true},
                                           ValidatorCase{"Range", "", "3>6", true},
                                           ValidatorCase{"DecimalPoint", "", "3.5", false},
                                           ValidatorCase{"NegativeEnd", "", "1>-2", false},
                                           ValidatorCase{"Letters", "", "x1", false},
                                           ValidatorCase{"SuffixTyped", "%", "40%", true},
                                           ValidatorCase{"SuffixLeftOut", "%", "40", true},
                                           ValidatorCase{"SuffixIsLiteral", "ms.", "40msx", false},
                                           ValidatorCase{"SuffixLastCharOptional", "ms", "40m", true}),
                         [](const ::testing::TestParamInfo<ValidatorCase> &info) { return std::string(info.param.name); });

TEST(Extractors, ShowTheirValues)
{
    EXPECT_EQ(ExtractorRegistry::find(Variant(new BoolVarData(true))).text(Variant(new BoolVarData(true)), false), "Yes");
    const Variant percent(new IntVarData(40, "%"));
    EXPECT_EQ(ExtractorRegistry::find(percent).text(percent, true), "40%");
    // Index -1 means that no item is chosen, and the text is then empty instead of the first item.
    const Variant noChoice(new ComboBoxVarData(-1, {"a", "b"}));
    EXPECT_EQ(ExtractorRegistry::find(noChoice).text(noChoice, false), "");
    const Variant precise(new DoubleVarData(2.5, 3, " s"));
    EXPECT_EQ(ExtractorRegistry::find(precise).text(precise, false), "2.500 s");
}

TEST(Extractors, ClickTogglesBooleansAndButtons)
{
    const Variant yes(new BoolVarData(true));
    Variant out;
    // The new value goes to the second argument while the clicked one is const, so the caller
    // decides whether to store it.
    ASSERT_TRUE(ExtractorRegistry::find(yes).click(yes, out));
    EXPECT_FALSE(out.as<BoolVarData>()->value);

    const Variant up(new ButtonVarData("Go", false));
    Variant pressed;
    ASSERT_TRUE(ExtractorRegistry::find(up).click(up, pressed));
    EXPECT_TRUE(pressed.as<ButtonVarData>()->pressed);

    const Variant number(new IntVarData(1));
    // A type without a click action returns false.
    EXPECT_FALSE(ExtractorRegistry::find(number).click(number, out));
}

TEST(Extractors, ComboEditorReadsTheChosenItem)
{
    // Item data runs parallel to the texts: RGBW at index 1 carries 4.
    Variant cell(new ComboBoxVarData(0, {"RGB", "RGBW"}, {QVariant(3), QVariant(4)}));
    const Extractor &extractor = ExtractorRegistry::find(cell);
    QWidget parent;
    std::unique_ptr<QWidget> editor(extractor.createEditor(&parent, cell));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemData(1).toInt(), 4);
    combo->setCurrentIndex(1);
    Variant first = cell;
    Variant last;
    extractor.readEditor(combo, first, last);
    EXPECT_EQ(first.as<ComboBoxVarData>()->currentText(), "RGBW");
    // A combo box has no range to type, so the last value stays empty.
    EXPECT_TRUE(last.isEmpty());
}

struct KeyCase {
    const char *name;
    int key;
    QString text;
    bool opens;
};

class EditOnKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EditOnKeyTest, LettersAndDigitsOpenTheEditor)
{
    const KeyCase &c = GetParam();
    const Variant cell(new StringVarData("x"));
    QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
    EXPECT_EQ(ExtractorRegistry::find(cell).editOnKey(cell, event), c.opens);
}

// Being a letter is not enough: the accented one is refused, as are space, minus and a function
// key without text.
INSTANTIATE_TEST_SUITE_P(Table, EditOnKeyTest,
                         ::testing::Values(KeyCase{"Letter", Qt::Key_A, "a", true}, KeyCase{"Digit", Qt::Key_7, "7", true},
                                           KeyCase{"Space", Qt::Key_Space, " ", false},
                                           KeyCase{"Minus", Qt::Key_Minus, "-", false},
                                           KeyCase{"FunctionKey", Qt::Key_F2, "", false},
                                           KeyCase{"Accented", Qt::Key_Eacute, QString::fromUtf8("é"), false}),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

// Overrides the text alone and inherits the rest, so it can stand in for the usual integer
// extractor.
class CountingIntExtractor : public IntExtractor {
public:
    void toString(const Variant &, QString &text, bool) const override { text = "replaced"; }
};

TEST(ExtractorRegistryTest, ServesOtherComponentsAndReplacesAndRefusesUnknownTypes)
{
    const Variant warm(new TemperatureVarData);
    EXPECT_EQ(ExtractorRegistry::find(warm).text(warm, false), "warm");

    const Variant number(new IntVarData(5));
    ExtractorRegistry::registerExtractor(typeid(IntVarData), new CountingIntExtractor);
    EXPECT_EQ(ExtractorRegistry::find(number).text(number, false), "replaced");
    // Registering the same type again replaces the entry, so later lookups of integers in this
    // process get normal text.
    ExtractorRegistry::registerExtractor(typeid(IntVarData), new IntExtractor);
    EXPECT_EQ(ExtractorRegistry::find(number).text(number, false), "5");

    // Derives from a registered type on purpose of the lookup: the exact type counts, and there is
    // no fallback to the extractor of the base class.
    class UnknownVarData : public IntVarData {
        UnknownVarData *clone() const override { return new UnknownVarData(*this); }
    };
    try {
        ExtractorRegistry::find(Variant(new UnknownVarData));
        FAIL() << "an unregistered type must throw";
    } catch (const std::logic_error &e) {
        // rfind with start position 0 can match at the beginning only, which makes it a prefix
        // test.
        EXPECT_EQ(std::string(e.what()).rfind("No extractor registered for ", 0), 0u);
        EXPECT_NE(std::string(e.what()).find(typeid(UnknownVarData).name()), std::string::npos);
    }
}

} // namespace
