/*
 * Checks how an AbstractPropertyWidget loads from a model, follows it and lets it go, and how a
 * few editor helpers set widgets and report rows. TestModel keeps its values in a map and
 * announces changes through its base class, while RecordingWidget turns each callback into a
 * string, so a test can compare the exact order of calls. The later tests use no binding: they
 * pass values to a combo box and a spin box while a signal spy listens, and collect the blocks
 * that emitRowsChanged reports for a set of row bits.
 */
#include "binding/abstract_property_widget.h"
#include "binding/editor_setters.h"
#include "binding/model_helper.h"
#include "pylon_core/containers/bitvector.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Two properties; property 2 can be hidden.
class TestModel : public AbstractPropertyModel
{
public:
    enum { Brightness = 1, Gamma = 2 };

    // An id without an entry gives an invalid QVariant, which the recorder prints as "-".
    QVariant value(int id) const override { return m_values.count(id) ? m_values.at(id) : QVariant(); }
    bool setValue(int id, const QVariant &value) override
    {
        // Looking for the id first matters, because operator[] would insert a missing one. An
        // unknown id and an equal value both return before the notification, so a second write of
        // 70 records no call.
        if (!m_values.count(id) || m_values[id] == value)
            return false;
        m_values[id] = value;
        notifyValueChanged(id);
        return true;
    }
    // A hidden Gamma reports 0x1, which lacks the Visible bit, so the recorder prints "flags 2 1"
    // and stores false; the default flags print as 3.
    Flags flags(int id) const override { return id == Gamma && m_gammaHidden ? 0x1 : DefaultFlags; }
    std::vector<int> propertyIds() const override { return m_ids; }

    void hideGamma()
    {
        m_gammaHidden = true;
        notifyFlagsChanged(Gamma);
    }

    // Adds up the connections to both signals. receivers() is protected in QObject, so only the
    // model itself can count them.
    int watchers() const
    {
        return receivers(SIGNAL(valueChanged(int, QVariant)))
            + receivers(SIGNAL(flagsChanged(int, AbstractPropertyModel::Flags)));
    }

    // The listed ids are separate from the stored values: a test can shorten this list and value()
    // still answers for the ids left out.
    std::vector<int> m_ids{Brightness, Gamma};
    std::map<int, QVariant> m_values{{Brightness, 50}, {Gamma, 2.2}};
    bool m_gammaHidden = false;
};

// Records every call the binding makes, in order.
class RecordingWidget : public AbstractPropertyWidget
{
public:
    QStringList calls;
    std::map<int, bool> visible;

protected:
    void onValueChanged(int id, const QVariant &value) override
    {
        calls << QString("value %1 %2").arg(id).arg(value.isValid() ? value.toString() : "-");
    }
    void onFlagsChanged(int id, AbstractPropertyModel::Flags flags) override
    {
        calls << QString("flags %1 %2").arg(id).arg(flags);
        visible[id] = flags & AbstractPropertyModel::Visible;
    }
    void onModelChanged(AbstractPropertyModel *previous, AbstractPropertyModel *current) override
    {
        // Models are recorded by object name, so a test has to name them before binding.
        calls << QString("model %1 %2").arg(previous ? previous->objectName() : "-").arg(current ? current->objectName() : "-");
    }
};

TEST(PropertyBindingTest, BindLoadsFollowsAndRebindsBlankFirst)
{
    TestModel first;
    first.setObjectName("first");
    TestModel second;
    second.setObjectName("second");
    second.m_ids = {TestModel::Gamma};
    RecordingWidget widget;

    widget.setModel(&first);
    // Each id is loaded as value, then flags, in the order of propertyIds(); the model callback
    // comes last, when everything is loaded.
    EXPECT_EQ(widget.calls, QStringList({"value 1 50", "flags 1 3", "value 2 2.2", "flags 2 3", "model - first"}));

    widget.calls.clear();
    widget.setModel(&first);
    EXPECT_TRUE(widget.calls.isEmpty()) << "re-binding the same model reloads nothing";

    first.hideGamma();
    EXPECT_FALSE(widget.visible[TestModel::Gamma]);
    EXPECT_TRUE(widget.setModelValue(TestModel::Brightness, 70));
    EXPECT_FALSE(widget.setModelValue(TestModel::Brightness, 70)) << "an equal value changes nothing";
    EXPECT_EQ(widget.calls, QStringList({"flags 2 1", "value 1 70"}));

    widget.calls.clear();
    widget.setModel(&second);
    // Both ids of the first model are blanked before anything of the second is loaded. The second
    // lists only Gamma, so id 1 stays blank although its map still holds a brightness.
    EXPECT_EQ(widget.calls, QStringList({"value 1 -", "flags 1 0", "value 2 -", "flags 2 0",
                                         "value 2 2.2", "flags 2 3", "model first second"}));

    widget.calls.clear();
    first.notifyValueChanged(TestModel::Brightness);
    EXPECT_TRUE(widget.calls.isEmpty()) << "the previous model is no longer followed";

    widget.setModel(nullptr);
    // Only id 2 is blanked, as it is the only one the second model listed.
    EXPECT_EQ(widget.calls, QStringList({"value 2 -", "flags 2 0", "model second -"}));
}

TEST(PropertyBindingTest, ModelWithoutIdsBindsWithoutLoading)
{
    TestModel empty;
    empty.setObjectName("empty");
    empty.m_ids.clear();
    RecordingWidget widget;
    widget.setModel(&empty);
    EXPECT_EQ(widget.calls, QStringList({"model - empty"}));
}

TEST(PropertyBindingTest, ModelDestroyedElsewhereIsTreatedAsAbsent)
{
    RecordingWidget widget;
    {
        TestModel model;
        widget.setModel(&model);
    }
    EXPECT_EQ(widget.model(), nullptr);
    EXPECT_FALSE(widget.setModelValue(TestModel::Brightness, 1));
    // Drops what binding recorded, so that the check below sees only the effect of
    // setModel(nullptr).
    widget.calls.clear();
    widget.setModel(nullptr);
    EXPECT_TRUE(widget.calls.isEmpty()) << "an expired model compares as none";
}

TEST(PropertyBindingTest, DeletedWidgetIsNoLongerCalled)
{
    TestModel model;
    auto widget = std::make_unique<RecordingWidget>();
    widget->setModel(&model);
    // One connection to each of the two signals.
    EXPECT_EQ(model.watchers(), 2);
    widget.reset();
    EXPECT_EQ(model.watchers(), 0);
    model.hideGamma(); // must not reach the destroyed widget
}

TEST(EditorSetterTest, ComboBoxSelectsExactDataWithoutSignals)
{
    QComboBox combo;
    combo.addItem("A", "alpha");
    combo.addItem("B", "Beta");
    combo.setCurrentIndex(0);
    QSignalSpy spy(&combo, qOverload<int>(&QComboBox::currentIndexChanged));

    struct Case {
        QVariant value;
        int index;
    };
    // Every case moves the index away from the one before, 0 to 1, -1, 0 and -1, so a call that
    // did nothing would fail. "beta" finds nothing because the match is case-sensitive.
    const Case cases[] = {{QString("Beta"), 1}, {QString("beta"), -1}, {QString("alpha"), 0}, {QVariant(), -1}};
    for (const Case &c : cases) {
        Pylon::setCurrentData(&combo, c.value);
        EXPECT_EQ(combo.currentIndex(), c.index) << c.value.toString().toStdString();
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(combo.signalsBlocked());

    combo.blockSignals(true);
    Pylon::setCurrentData(&combo, QString("alpha"));
    EXPECT_TRUE(combo.signalsBlocked()) << "the caller's blocking state is kept";
}

TEST(EditorSetterTest, SpinBoxWithoutValueShowsNoNumber)
{
    QSpinBox spin;
    spin.setRange(5, 100);
    spin.setSuffix(" %");
    QSignalSpy spy(&spin, qOverload<int>(&QSpinBox::valueChanged));
    Pylon::setSpinBoxValue(&spin, 42);
    EXPECT_EQ(spin.value(), 42);
    EXPECT_EQ(spin.text(), "42 %");
    // Without a value the number falls back to the minimum of the range, here 5, while the line
    // edit keeps only the suffix.
    Pylon::setSpinBoxValue(&spin, QVariant());
    EXPECT_EQ(spin.value(), 5);
    EXPECT_EQ(spin.findChild<QLineEdit *>()->text(), " %") << "only the suffix shows";
    EXPECT_EQ(spy.count(), 0);
}

// Derives from both bases so that one object can be passed for both pointer arguments of
// emitRowsChanged.
class RecordingTableModel : public QStandardItemModel, public ModelHelper
{
public:
    RecordingTableModel() : QStandardItemModel(12, 3) {}
    QStringList blocks;
    void emitDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight) override
    {
        blocks << QString("%1,%2-%3,%4").arg(topLeft.row()).arg(topLeft.column()).arg(bottomRight.row()).arg(bottomRight.column());
    }
};

TEST(EmitRowsChangedTest, OneBlockPerRunOfRows)
{
    RecordingTableModel model;
    Pylon::bitvector rows(12);
    for (int row : {2, 3, 4, 9})
        rows.set(row);
    Pylon::emitRowsChanged(&model, &model, rows);
    // Bits 2, 3 and 4 join into one block and bit 9 stands alone; without column arguments a block
    // spans columns 0 to 2, the whole width.
    EXPECT_EQ(model.blocks, QStringList({"2,0-4,2", "9,0-9,2"}));

    model.blocks.clear();
    // The last two arguments limit the blocks to column 1; the runs of rows stay the same.
    Pylon::emitRowsChanged(&model, &model, rows, 1, 1);
    EXPECT_EQ(model.blocks, QStringList({"2,1-4,1", "9,1-9,1"}));

    model.blocks.clear();
    Pylon::emitRowsChanged(&model, &model, Pylon::bitvector(12));
    EXPECT_TRUE(model.blocks.isEmpty());
}

} // namespace
