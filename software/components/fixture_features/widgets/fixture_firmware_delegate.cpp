/*
 * Puts a version chooser into the rows of the firmware table that have firmware. The model hands
 * over a FixtureRecord for the edit role; its versions fill the combo box, with the display text
 * as the label and the version's bytes as item data. Those bytes are what is matched when loading
 * and what is sent back on a choice, so the displayed text never has to be parsed.
 */
#include "fixture_features/widgets/fixture_firmware_delegate.h"

#include "fixture_features/firmware/firmware_bundle_info.h"
#include "fixture_features/widgets/wheel_event_blocker.h"

namespace {

// Rows without firmware and the Device column return no record, which keeps them on the standard
// painting and without a chooser.
bool holdsRecord(const QModelIndex &index)
{
    return index.data(Qt::EditRole).userType() == qMetaTypeId<FixtureRecord>();
}

} // namespace

FixtureFirmwareEditor::FixtureFirmwareEditor(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setFocusPolicy(Qt::StrongFocus);
    setFrame(false);
    new WheelEventBlocker(this, this);
    // activated fires for a user's pick, even of the item already shown, but not for
    // setCurrentIndex, so loading a row does not commit.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this] { emit itemChanged(this); });
}

QWidget *FixtureFirmwareDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                               const QModelIndex &index) const
{
    // Returning null tells the view that this cell gets no editor.
    if (!holdsRecord(index))
        return nullptr;
    const FixtureRecord record = index.data(Qt::EditRole).value<FixtureRecord>();
    auto *editor = new FixtureFirmwareEditor(parent);
    for (const auto &version : record.versions)
        editor->addItem(Pylon::SoftwareVersion::toString(version.first, true), version.first.toByteArray());
    connect(editor, &FixtureFirmwareEditor::itemChanged, this, &FixtureFirmwareDelegate::commitData);
    return editor;
}

void FixtureFirmwareDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *chooser = qobject_cast<FixtureFirmwareEditor *>(editor);
    if (!chooser || !holdsRecord(index)) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const FixtureRecord record = index.data(Qt::EditRole).value<FixtureRecord>();
    // A current version that is not in the list gives -1 and leaves the chooser blank instead of
    // showing a wrong version.
    chooser->setCurrentIndex(chooser->findData(record.currentVersion.toByteArray()));
}

void FixtureFirmwareDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *chooser = qobject_cast<FixtureFirmwareEditor *>(editor);
    if (!chooser) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Hands over the stored bytes, the form in which the model accepts a version.
    model->setData(index, chooser->currentData(), Qt::EditRole);
}

void FixtureFirmwareDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (holdsRecord(index)) {
        // The persistent editor shows the version.
        option->text.clear();
        option->icon = QIcon();
    }
}

void FixtureFirmwareDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                   const QModelIndex &) const
{
    // Falls back to the minimum in both directions as soon as one is too small: a 60 by 20 cell
    // with a minimum of 80 by 18 gets an 80 by 18 editor, which overlaps its neighbour but stays
    // readable.
    const QSize minimum = editor->minimumSizeHint();
    if (option.rect.width() >= minimum.width() && option.rect.height() >= minimum.height())
        editor->setGeometry(option.rect);
    else
        editor->setGeometry(QRect(option.rect.topLeft(), minimum));
}
