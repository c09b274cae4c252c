/*
 * Provides the in-cell editors of the feature table, choosing the editor by the data type the
 * model returns for the edit role. createEditor builds the widget and ties its change signal to
 * commitData, on which the view calls setModelData to write to the model. setEditorData carries
 * values the other way and must not look like a user's edit, or merely showing a row would write
 * to devices. Label and address editors therefore keep a modified flag, which is lowered on
 * loading and checked before writing.
 */
#include "fixture_features/widgets/fixture_feature_delegate.h"

#include "fixture_features/features/feature_data.h"
#include "fixture_features/widgets/feature_editors.h"
#include "show_objects/fixture_library/fixture_feature.h"

#include <QSignalBlocker>

#include <cmath>
#include <limits>

namespace {

enum class Kind { None, Discrete, Range, Label, Address };

// The kind of row an index holds; None for read-only rows and the Feature column, which get
// the standard treatment.
Kind kindOf(const QVariant &edit)
{
    const int type = edit.userType();
    if (type == qMetaTypeId<DiscreteFeatureData>())
        return Kind::Discrete;
    if (type == qMetaTypeId<RangeFeatureData>())
        return Kind::Range;
    if (type == qMetaTypeId<LabelFeatureData>())
        return Kind::Label;
    if (type == qMetaTypeId<IpAddressFeatureData>())
        return Kind::Address;
    return Kind::None;
}

// Reads the edit value that decides the row's kind; the feature data types are registered first,
// before a value is fetched and compared by type id.
QVariant editData(const QModelIndex &index)
{
    registerFeatureDataTypes();
    return index.data(Qt::EditRole);
}

uint32_t addressOf(const QVariant &value)
{
    return uint32_t(value.toLongLong());
}

// The spin box value as the whole number the model takes; out-of-range doubles saturate.
qint64 truncated(double value)
{
    // NaN and the infinities have no whole number to go to and become 0; other values lose their
    // fraction towards zero, so -2.7 gives -2.
    if (!std::isfinite(value))
        return 0;
    const double t = std::trunc(value);
    // The literal rounds up to 2^63 as a double, one more than a qint64 holds, so equality must
    // saturate too: casting that value would be undefined behaviour.
    if (t >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (t <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(t);
}

} // namespace

QWidget *FixtureFeatureDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    const QVariant edit = editData(index);
    switch (kindOf(edit)) {
    case Kind::Discrete: {
        auto *editor = new DiscreteFeatureEditor(parent);
        for (const auto &label : edit.value<DiscreteFeatureData>().labels)
            editor->addItem(label.first);
        editor->setFrame(false);
        // itemChanged follows a user's pick, not setCurrentIndex, so filling the list or loading a
        // value commits nothing.
        connect(editor, &DiscreteFeatureEditor::itemChanged, this, &FixtureFeatureDelegate::commitData);
        return editor;
    }
    case Kind::Range: {
        const RangeFeatureData row = edit.value<RangeFeatureData>();
        auto *editor = new RangeFeatureEditor(parent);
        editor->spinBox()->setFrame(false);
        {
            // A value clamped into the new range is not a user's change.
            const QSignalBlocker blocker(editor);
            // Blocking the wrapper is enough, since its noteEdit checks its own blocked state. For
            // example, a box at 0 given the range 5 to 10 jumps to 5, and without the blocker that
            // would start the write timer.
            editor->spinBox()->setRange(double(row.minimum), double(row.maximum));
        }
        connect(editor, &RangeFeatureEditor::valueChanged, this, &FixtureFeatureDelegate::commitData);
        return editor;
    }
    case Kind::Label: {
        auto *editor = new LabelFeatureEditor(parent);
        editor->setFrame(false);
        connect(editor, &LabelFeatureEditor::textChanged, this, &FixtureFeatureDelegate::commitData);
        return editor;
    }
    case Kind::Address: {
        auto *editor = new IpAddressFeatureEditor(addressOf(edit.value<IpAddressFeatureData>().value), parent);
        editor->setFrame(false);
        connect(editor, &IpAddressFeatureEditor::textChanged, this, &FixtureFeatureDelegate::commitData);
        return editor;
    }
    case Kind::None:
        break;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void FixtureFeatureDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QVariant edit = editData(index);
    switch (kindOf(edit)) {
    case Kind::Discrete:
        if (auto *combo = qobject_cast<DiscreteFeatureEditor *>(editor)) {
            // Mixed values match no label and show an empty choice.
            const QVariant value = edit.value<DiscreteFeatureData>().value;
            // An invalid value selects index -1, and so does a text that is not among the labels,
            // because findText returns -1 for it.
            combo->setCurrentIndex(value.isValid() ? combo->findText(value.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1);
            return;
        }
        break;
    case Kind::Range:
        if (auto *range = qobject_cast<RangeFeatureEditor *>(editor)) {
            const RangeFeatureData row = edit.value<RangeFeatureData>();
            // The editor may ignore this value while the operator is typing in it, so a model
            // update does not overwrite a pending entry.
            range->showValue(row.value, row.access == FixtureFeature::Access_WRITE_ONLY);
            return;
        }
        break;
    case Kind::Label:
        if (auto *line = qobject_cast<LabelFeatureEditor *>(editor)) {
            // setText also clears the line edit's modified flag, which setModelData relies on to
            // tell a typed label from a loaded one.
            line->setText(edit.value<LabelFeatureData>().value.toString());
            return;
        }
        break;
    case Kind::Address:
        if (auto *address = qobject_cast<IpAddressFeatureEditor *>(editor)) {
            address->setFlag(IPAddressEdit::Multicast, false);
            address->setAddress(addressOf(edit.value<IpAddressFeatureData>().value));
            // Lowered after the address is set, so that just the edits made from here on count as
            // the user's.
            address->setAddressModified(false);
            return;
        }
        break;
    case Kind::None:
        break;
    }
    // Reached for rows without a special editor, and when the editor's class does not match the
    // row's kind.
    QStyledItemDelegate::setEditorData(editor, index);
}

// Goes by the class of the editor, not by the row's current kind, so the value written always has
// the form that this editor produces.
void FixtureFeatureDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<DiscreteFeatureEditor *>(editor)) {
        // No current item (mixed values) is no choice; an empty label would match nothing.
        if (combo->currentIndex() >= 0)
            model->setData(index, combo->currentText(), Qt::EditRole);
    } else if (auto *range = qobject_cast<RangeFeatureEditor *>(editor)) {
        model->setData(index, truncated(range->spinBox()->value()), Qt::EditRole);
    } else if (auto *line = qobject_cast<LabelFeatureEditor *>(editor)) {
        // Leaving an untouched cell writes nothing: for devices with different labels it
        // shows empty, and that would erase them all.
        if (line->isModified()) {
            // Lowered before the write, so a second commit of the same entry, such as focus loss
            // after Return, finds nothing to write.
            line->setModified(false);
            model->setData(index, line->text(), Qt::EditRole);
        }
    } else if (auto *address = qobject_cast<IpAddressFeatureEditor *>(editor)) {
        address->setFlag(IPAddressEdit::Multicast, false);
        if (address->isAddressModified()) {
            address->setAddressModified(false);
            model->setData(index, qint64(address->address()), Qt::EditRole);
        }
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
    }
}

// Blanks the painted cell beneath an editor; otherwise the model's text could show behind or
// around the widget.
void FixtureFeatureDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (kindOf(editData(index)) != Kind::None) {
        // The persistent editor shows the value.
        option->text.clear();
        option->icon = QIcon();
    }
}

// Gives the editor the whole cell, where the base class would fit it to the item's text area.
void FixtureFeatureDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                  const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
