/*
 * Drives the feature table's cell editors with real key, wheel and focus events and checks which
 * raw bytes come out of the model. The fixture describes one device type, gives devices 3 and 5
 * their raw values, and shows the model in a table whose second column uses the delegate under
 * test. A test first calls select(), which builds the rows and opens the editors, then acts on an
 * editor and compares the recorded writes. Range editors write after a delay, so those tests wait,
 * both for an expected write and to show that no further one follows.
 */
#include "fixture_features/features/abstract_fixture_feature_model.h"
#include "fixture_features/widgets/feature_editors.h"
#include "fixture_features/widgets/fixture_feature_delegate.h"
#include "support/hang_deadline.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// Shared by the template in SetUp and by nodeTypeKey(), so that the devices resolve to that
// template's features.
const FixtureTypeKey kType{4, 1, 1, 0};

struct Write
{
    uint32_t node;
    uint8_t feature;
    QByteArray bytes;
    bool operator==(const Write &o) const { return node == o.node && feature == o.feature && bytes == o.bytes; }
};

// Lets gtest print a failed comparison readably, for example 3/11/6e for raw 110 written to
// feature 11 of device 3. The cast to int keeps the uint8_t from being printed as a character.
std::ostream &operator<<(std::ostream &out, const Write &w)
{
    return out << w.node << "/" << int(w.feature) << "/" << w.bytes.toHex().constData();
}

// Devices of one type held in the test; every write the table makes is recorded.
class RecordingFeatureModel : public AbstractFixtureFeatureModel
{
public:
    FixtureTypeKey nodeTypeKey(uint32_t nodeId) const override
    {
        // An id without an entry in devices gets a default key, and nodeFeatureValue() gives
        // nullopt for it.
        return devices.count(nodeId) ? kType : FixtureTypeKey();
    }
    std::optional<QByteArray> nodeFeatureValue(uint32_t nodeId, uint8_t featureId) const override
    {
        const auto it = devices.find(nodeId);
        if (it == devices.end() || it->second.count(featureId) == 0)
            return std::nullopt;
        return it->second.at(featureId);
    }
    bool writeNodeFeature(uint32_t nodeId, uint8_t featureId, const QByteArray &bytes) override
    {
        // The write is recorded and reported as successful, but devices keeps its old bytes. A new
        // value seen in a cell afterwards therefore comes from the base model, not from this
        // store.
        writes.push_back({nodeId, featureId, bytes});
        return true;
    }

    std::map<uint32_t, std::map<uint8_t, QByteArray>> devices;
    std::vector<Write> writes;
};

// With the default access of 1 a row is editable; Temperature passes 0 and is the row that gets no
// editor.
FixtureFeature feature(uint8_t id, const char *name, int32_t type, uint16_t bytes, uint16_t access = 1)
{
    FixtureFeature f;
    f.id = id;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.encodeByteCount = bytes;
    f.access = access;
    return f;
}

// A one-byte feature whose display range is spread linearly over raw 0..200. For 10..110 one
// display unit is two raw steps, so 60 is stored as (60 - 10) * 2 = 100.
FixtureFeature level(uint8_t id, const char *name, int64_t rangeMin, int64_t rangeMax)
{
    FixtureFeature f = feature(id, name, FixtureFeature::Type_RANGE, 1);
    f.rangeMin = rangeMin;
    f.rangeMax = rangeMax;
    f.encodeMin = 0;
    f.encodeMax = 200;
    return f;
}

// A write-only level of 0..50 on raw 0..200: it has no value to show.
FixtureFeature trim()
{
    FixtureFeature f = level(17, "Trim", 0, 50);
    f.access = FixtureFeature::Access_WRITE_ONLY;
    return f;
}

// Row numbers follow the order of type.features in SetUp; a feature added or moved there must be
// added or moved here too. RowCount comes last and is what select() expects the table to hold.
enum Row { Mode, Level, Name, Address, Mask, Flat, Temperature, Trim, RowCount };

class FixtureFeatureDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FixtureFeature mode = feature(10, "Mode", FixtureFeature::Type_DISCRETE, 1);
        // Both directions are filled from the same pairs, so label to raw value and raw value to
        // label stay inverse to each other.
        for (const auto &l : {std::make_pair(0, "Off"), std::make_pair(1, "On"), std::make_pair(2, "Auto")}) {
            mode.enumLabels.insert(l.first, QString::fromLatin1(l.second));
            mode.enumValues.insert(QString::fromLatin1(l.second), l.first);
        }
        FixtureTemplate type;
        type.typeKey = kType;
        type.name = QStringLiteral("Panel");
        // Level maps 10..110 onto raw 0..200; Flat's display range is empty.
        type.features = {mode,
                         level(11, "Level", 10, 110),
                         feature(12, "Name", FixtureFeature::Type_LABEL, 4),
                         feature(13, "Address", FixtureFeature::Type_IP_ADDRESS, 4),
                         feature(14, "Mask", FixtureFeature::Type_SUBNET_MASK, 4),
                         level(15, "Flat", 7, 7),
                         feature(16, "Temperature", FixtureFeature::Type_LABEL, 3, 0),
                         trim()};
        library.addShowTemplate(type, 280);
        model.setFixtureLibrary(&library);
        // Values with zero bytes are built with an explicit length, since a QByteArray made from a
        // plain literal ends at the first zero. Level's raw 100 reads as 10 + 100 / 2 = 60.
        model.devices[3] = {{10, "\x01"}, {11, QByteArray(1, char(100))}, {12, QByteArray("ab\0\0", 4)},
                            {13, QByteArray("\x0a\x00\x00\x01", 4)}, {14, QByteArray("\xff\xff\xff\x00", 4)},
                            {15, QByteArray(1, char(0))}, {16, "32C"}, {17, QByteArray(1, char(0))}};
        // Disagrees with device 3 on every feature.
        model.devices[5] = {{10, "\x02"}, {11, QByteArray(1, char(40))}, {12, QByteArray("cd\0\0", 4)},
                            {13, QByteArray("\x0a\x00\x00\x02", 4)}, {14, QByteArray("\xff\xff\x00\x00", 4)},
                            {15, QByteArray(1, char(1))}, {16, "33C"}, {17, QByteArray(1, char(0))}};
        view.setModel(&model);
        view.setItemDelegateForColumn(1, &delegate);
        view.resize(500, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // A widget only reports hasFocus() while its window is active, and most tests here depend
        // on focus.
        QApplication::setActiveWindow(&view);
    }

    // Builds the rows for the devices and opens an editor in every editable Value cell, as
    // the device panel does.
    void select(std::initializer_list<uint64_t> ids)
    {
        Pylon::bitvector bits(64);
        for (uint64_t id : ids)
            bits.set(id);
        // The editors are opened after the rebuild because they belong to the rows it creates. Two
        // ids give one set of rows shared by both devices, not a set for each.
        model.rebuild(bits);
        ASSERT_EQ(model.rowCount(), int(RowCount));
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.flags(model.index(row, 1)) & Qt::ItemIsEditable)
                view.openPersistentEditor(model.index(row, 1));
    }
    // Waits (bounded) for the delayed write of a range editor.
    bool writesReach(size_t count)
    {
        // Waiting stops as soon as there are enough writes, then the count must match exactly, so
        // a surplus write makes this false instead of passing unnoticed.
        return QTest::qWaitFor([&] { return model.writes.size() >= count; }, KelTest::kHangDeadlineMs) && model.writes.size() == count;
    }
    QWidget *editor(Row row) const { return view.indexWidget(model.index(row, 1)); }
    // Needs select() to have run, since the Level editor is dereferenced without a check.
    QDoubleSpinBox *spin() const { return qobject_cast<RangeFeatureEditor *>(editor(Level))->spinBox(); }

    // One wheel notch (120 units) sent straight to the widget, so the real mouse position plays no
    // part and the event is handled before sendEvent() returns.
    void wheelUp(QWidget *target)
    {
        const QPoint centre = target->rect().center();
        QWheelEvent wheel(centre, target->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }

    // Members are destroyed in reverse order: the view goes first, then the delegate and model it
    // points to, and last the library the model points to. Keep this order.
    FixtureLibrary library;
    RecordingFeatureModel model;
    FixtureFeatureDelegate delegate;
    QTableView view;
};

TEST_F(FixtureFeatureDelegateTest, EditorsShowTheRowsValues)
{
    select({3});
    auto *mode = qobject_cast<DiscreteFeatureEditor *>(editor(Mode));
    ASSERT_TRUE(mode);
    QStringList items;
    for (int i = 0; i < mode->count(); ++i)
        items << mode->itemText(i);
    // The expected order is alphabetical, not that of the raw values, where Off is 0, On is 1 and
    // Auto is 2.
    EXPECT_EQ(items, (QStringList{"Auto", "Off", "On"})) << "labels in the table's order";
    EXPECT_EQ(mode->currentText(), QStringLiteral("On"));
    EXPECT_FALSE(mode->isEditable());

    EXPECT_EQ(spin()->minimum(), 10);
    EXPECT_EQ(spin()->maximum(), 110);
    EXPECT_EQ(spin()->value(), 60);
    EXPECT_EQ(spin()->decimals(), 0);
    EXPECT_EQ(editor(Level)->focusProxy(), spin());

    EXPECT_EQ(qobject_cast<LabelFeatureEditor *>(editor(Name))->text(), QStringLiteral("ab"));
    EXPECT_EQ(qobject_cast<IpAddressFeatureEditor *>(editor(Address))->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(qobject_cast<IpAddressFeatureEditor *>(editor(Mask))->text(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(editor(Temperature), nullptr) << "a read-only row gets no editor";
    EXPECT_EQ(model.index(Temperature, 1).data().toString(), QStringLiteral("32C"));

    // The cells paint nothing under the editors; a read-only value is painted by its cell.
    struct Probe : FixtureFeatureDelegate
    {
        using FixtureFeatureDelegate::initStyleOption;
    } probe;
    for (Row row : {Mode, Level, Name, Address, Mask, Temperature}) {
        QStyleOptionViewItem option;
        probe.initStyleOption(&option, model.index(row, 1));
        EXPECT_EQ(option.text.isEmpty(), row != Temperature) << "row " << row;
    }

    // Filling the editors (and clamping into their ranges) wrote nothing, now or later.
    QTest::qWait(RangeFeatureEditor::kWriteDelayMs + 100);
    EXPECT_TRUE(model.writes.empty());
}

TEST_F(FixtureFeatureDelegateTest, DisagreeingDevicesShowNoValue)
{
    select({3, 5});
    struct Case { Row row; QString shown; };
    const Case cases[] = {
        {Mode, QString()},            // no current choice
        {Level, QStringLiteral("10")}, // 0, bounded to the range
        {Name, QString()},
        {Address, QStringLiteral("0.0.0.0")},
        {Mask, QStringLiteral("0.0.0.0")},
    };
    // The kind of editor decides where the text is read. The label and both address editors are
    // read as line edits, while a range editor only wraps its spin box and has to be asked for it.
    for (const Case &c : cases) {
        QString shown;
        if (auto *combo = qobject_cast<QComboBox *>(editor(c.row))) {
            EXPECT_EQ(combo->currentIndex(), -1);
            shown = combo->currentText();
        } else if (auto *range = qobject_cast<RangeFeatureEditor *>(editor(c.row))) {
            shown = range->spinBox()->text();
        } else if (auto *line = qobject_cast<QLineEdit *>(editor(c.row))) {
            shown = line->text();
        }
        EXPECT_EQ(shown, c.shown) << "row " << c.row;
    }
}

TEST_F(FixtureFeatureDelegateTest, AChoiceIsWrittenAtOnceToEveryDevice)
{
    select({3, 5});
    auto *mode = qobject_cast<DiscreteFeatureEditor *>(editor(Mode));
    mode->setFocus();
    // The mixed row starts at index -1, so Down lands on the first item, Auto, which is raw 2.
    // Device 5 already holds 2 and is still written.
    QTest::keyClick(mode, Qt::Key_Down); // a key on a closed combo box activates the next item
    EXPECT_EQ(model.writes, (std::vector<Write>{{3, 10, "\x02"}, {5, 10, "\x02"}}));
    EXPECT_EQ(model.index(Mode, 1).data().toString(), QStringLiteral("Auto"));
    EXPECT_EQ(view.indexWidget(model.index(Mode, 1)), mode) << "the editor stays open";
}

TEST_F(FixtureFeatureDelegateTest, HeldArrowWritesOncePerDelay)
{
    select({3});
    spin()->setFocus();
    ASSERT_TRUE(spin()->hasFocus());
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(spin(), Qt::Key_Up);
    // Five steps from 60 give 65, stored as (65 - 10) * 2 = 110. The single write must carry this
    // final value, not one for each step.
    EXPECT_EQ(spin()->value(), 65);
    EXPECT_TRUE(model.writes.empty()) << "nothing before the delay";
    ASSERT_TRUE(writesReach(1));
    EXPECT_EQ(model.writes.back(), (Write{3, 11, QByteArray(1, char(110))})) << "the value at expiry, 65";

    // Typing several digits is one run as well.
    spin()->selectAll();
    QTest::keyClicks(spin(), "105");
    EXPECT_EQ(model.writes.size(), size_t(1));
    ASSERT_TRUE(writesReach(2));
    QTest::qWait(RangeFeatureEditor::kWriteDelayMs + 100);
    EXPECT_EQ(model.writes.size(), size_t(2)) << "one write per run";
    EXPECT_EQ(model.writes.back(), (Write{3, 11, QByteArray(1, char(190))}));
}

// Keys at a person's pace: the entry stays as typed while the write of an earlier part of it
// comes back to the cell, and what is written is the whole entry, 300 ms after its last key,
// taken to the nearest value in range.
TEST_F(FixtureFeatureDelegateTest, AnEntryTypedAtAPersonsPaceIsWrittenWhole)
{
    select({3});
    spin()->setFocus();
    ASSERT_TRUE(spin()->hasFocus());
    spin()->selectAll();
    QString typed;
    // Each pause of 100 ms is shorter than the write delay. After the third key the text is above
    // the maximum of 110, and the editor has to leave it alone until the entry is finished.
    for (const QChar key : QStringLiteral("150")) {
        QTest::keyClicks(spin(), QString(key));
        typed += key;
        EXPECT_EQ(spin()->text(), typed);
        QTest::qWait(100);
    }
    EXPECT_EQ(spin()->text(), QStringLiteral("150")) << "the cell was filled under the cursor";
    ASSERT_TRUE(writesReach(1)) << model.writes.size() << " writes, first " << model.writes.front();
    EXPECT_EQ(model.writes.back(), (Write{3, 11, QByteArray(1, char(200))})) << "110, the top of the range";
    EXPECT_EQ(spin()->value(), 110);
    QTest::qWait(RangeFeatureEditor::kWriteDelayMs + 100);
    EXPECT_EQ(model.writes.size(), size_t(1));

    // Return ends the entry and writes it at once.
    model.writes.clear();
    spin()->selectAll();
    QTest::keyClicks(spin(), "42");
    QTest::keyClick(spin(), Qt::Key_Return);
    // Runs the work that Return has queued. The first write is the one checked, so 42 must arrive
    // whole, as (42 - 10) * 2 = 64, with no write for the 4 before it.
    QApplication::processEvents();
    ASSERT_FALSE(model.writes.empty());
    EXPECT_EQ(model.writes.front(), (Write{3, 11, QByteArray(1, char(64))}));
}

// A held arrow on a write-only level (auto-repeat every 50 ms) goes on from the value it has
// reached, which is what is written, not from the blank the write would show.
TEST_F(FixtureFeatureDelegateTest, AHeldArrowOnAWriteOnlyLevelWritesTheValueReached)
{
    select({3});
    auto *trim = qobject_cast<RangeFeatureEditor *>(editor(Trim));
    ASSERT_TRUE(trim);
    QDoubleSpinBox *box = trim->spinBox();
    EXPECT_EQ(box->text().trimmed(), QString()) << "a write-only level shows blank";
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    // Twenty steps at 50 ms take about a second, longer than one write delay, yet exactly one
    // write is accepted below. Trim has four raw steps per unit, so 20 is stored as 80.
    for (int step = 0; step < 20; ++step)
        QTest::keyClick(box, Qt::Key_Up, Qt::NoModifier, 50);
    EXPECT_EQ(box->value(), 20);
    ASSERT_TRUE(writesReach(1)) << model.writes.size() << " writes, first " << model.writes.front();
    EXPECT_EQ(model.writes.back(), (Write{3, 17, QByteArray(1, char(80))}));
    EXPECT_EQ(box->value(), 20) << "the cell kept the value reached";
}

TEST_F(FixtureFeatureDelegateTest, WheelChangesNothingWithoutFocus)
{
    select({3});
    auto *mode = qobject_cast<DiscreteFeatureEditor *>(editor(Mode));
    view.setFocus();
    ASSERT_FALSE(spin()->hasFocus());
    wheelUp(spin());
    wheelUp(mode);
    QTest::qWait(RangeFeatureEditor::kWriteDelayMs + 100);
    EXPECT_EQ(spin()->value(), 60);
    EXPECT_EQ(mode->currentText(), QStringLiteral("On"));
    EXPECT_TRUE(model.writes.empty());

    // The same event with focus must have an effect, which shows that the events above did reach
    // the spin box and were ignored there. The step to 61 is then written after the delay.
    spin()->setFocus();
    ASSERT_TRUE(spin()->hasFocus());
    wheelUp(spin());
    EXPECT_EQ(spin()->value(), 61) << "with the focus the wheel steps";
    ASSERT_TRUE(writesReach(1));
}

TEST_F(FixtureFeatureDelegateTest, AddressIsWrittenWhenEditingEnds)
{
    select({3});
    auto *address = qobject_cast<IpAddressFeatureEditor *>(editor(Address));
    address->setFocus();
    ASSERT_TRUE(address->hasFocus());
    QTest::keyClicks(address, "192.168.1.20");
    EXPECT_EQ(address->text(), QStringLiteral("192.168.1.20"));
    EXPECT_TRUE(model.writes.empty()) << "nothing while typing";
    QTest::keyClick(address, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_FALSE(model.writes.empty());
    EXPECT_EQ(model.writes.back(), (Write{3, 13, QByteArray("\xc0\xa8\x01\x14", 4)}));
    EXPECT_EQ(model.index(Address, 1).data().toString(), QStringLiteral("192.168.1.20"));
}

TEST_F(FixtureFeatureDelegateTest, PassingThroughMixedCellsWritesNothing)
{
    select({3, 5});
    // Each editor takes the focus and loses it again, the address one also sees Return; the
    // empty label and the 0.0.0.0 shown for different values must not reach the devices.
    for (Row row : {Mode, Level, Name, Address, Mask}) {
        QWidget *w = editor(row);
        w->setFocus();
        // The Level editor passes the focus on to its spin box, so the proxy is accepted as well.
        ASSERT_TRUE(w->hasFocus() || w->focusProxy()->hasFocus()) << "row " << row;
        if (row == Address)
            QTest::keyClick(w, Qt::Key_Return);
        view.setFocus();
        QApplication::processEvents();
    }
    QTest::qWait(RangeFeatureEditor::kWriteDelayMs + 100);
    EXPECT_TRUE(model.writes.empty()) << model.writes.size() << " writes, first " << model.writes.front();
    EXPECT_FALSE(model.index(Name, 1).data().isValid()) << "the row still shows the devices disagree";
}

// What reaches the model from each editor, including values the model refuses.
TEST_F(FixtureFeatureDelegateTest, EditorValuesReachTheModel)
{
    select({3});
    struct Case
    {
        const char *name;
        Row row;
        std::function<void(QWidget *)> edit;
        std::vector<Write> writes;
        const char *shown; // nullptr: not checked
    };
    // The returned function keeps its own copy of the address, because it runs later, when the
    // case loop reaches it.
    const auto address = [](uint32_t a) {
        return [a](QWidget *w) {
            auto *edit = qobject_cast<IpAddressFeatureEditor *>(w);
            edit->setAddress(a);
            edit->setAddressModified(true); // as typing does
        };
    };
    const auto label = [](const char *text) {
        return [text](QWidget *w) {
            auto *edit = qobject_cast<QLineEdit *>(w);
            edit->setText(QString::fromLatin1(text));
            // This has to follow setText(), which clears the modified flag. Without the flag the
            // text would count as untouched, and the "not touched" cases show that such an editor
            // writes nothing.
            edit->setModified(true); // as typing does
        };
    };
    const auto level = [](double v) {
        return [v](QWidget *w) { qobject_cast<RangeFeatureEditor *>(w)->spinBox()->setValue(v); };
    };
    const Case cases[] = {
        {"mask", Mask, address(0xFFFF0000u), {{3, 14, QByteArray("\xff\xff\x00\x00", 4)}}, "255.255.0.0"},
        {"mask with a hole refused", Mask, address(0xFF00FF00u), {}, "255.255.0.0"},
        {"all-ones mask refused", Mask, address(0xFFFFFFFFu), {}, "255.255.0.0"},
        {"zero mask refused", Mask, address(0), {}, "255.255.0.0"},
        {"level at the top", Level, level(110), {{3, 11, QByteArray(1, char(200))}}, "110"},
        {"level clamped by the editor", Level, level(500), {{3, 11, QByteArray(1, char(200))}}, "110"},
        {"level at the bottom", Level, level(10), {{3, 11, QByteArray(1, char(0))}}, "10"},
        {"empty range writes nothing", Flat, level(7), {}, nullptr},
        {"label cut to its bytes", Name, label("abcdef"), {{3, 12, "abcd"}}, "abcdef"},
        {"label padded", Name, label("x"), {{3, 12, QByteArray("x\0\0\0", 4)}}, "x"},
        {"label not touched", Name, [](QWidget *) {}, {}, "x"},
        {"address not touched", Address, [](QWidget *) {}, {}, "10.0.0.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.writes.clear();
        QWidget *w = editor(c.row);
        ASSERT_TRUE(w);
        if (c.row == Flat) {
            // An empty range: the editor can hold only its one value and the model shows none.
            EXPECT_EQ(qobject_cast<RangeFeatureEditor *>(w)->spinBox()->maximum(), 7);
            EXPECT_FALSE(model.index(Flat, 1).data().isValid());
        }
        c.edit(w);
        // Called directly, as the view would on a commit, so the result depends on neither focus
        // nor the write delay.
        delegate.setModelData(w, &model, model.index(c.row, 1));
        EXPECT_EQ(model.writes, c.writes);
        if (c.shown) {
            EXPECT_EQ(model.index(c.row, 1).data().toString(), QString::fromLatin1(c.shown));
        }
    }
}

} // namespace
