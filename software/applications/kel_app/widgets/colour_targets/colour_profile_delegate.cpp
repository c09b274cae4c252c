/*
 * Connects rows of the profile list with their editor widgets. Data flows from the model through
 * setEditorData() into the widget, and a click there triggers commitData, which leads to
 * setModelData() and the model's setData(). Selection is the model's own flag rather than the
 * view's, and painting follows it too.
 */
#include "colour_profile_delegate.h"

#include "colour_profile_model.h"
#include "colour_profile_widget.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>

using ShowObjects::ColourTargetKey;

QString ColourProfileDelegate::profileName(const ColourTargetKey &key)
{
    // The key packs four 16-bit fields, lowest first: 0x0004000300020001 gives the type {1, 2, 3,
    // 0} and mode 4.
    const FixtureTypeKey type{uint16_t(key.id), uint16_t(key.id >> 16), uint16_t(key.id >> 32), 0};
    const uint16_t mode = uint16_t(key.id >> 48);
    const FixtureLibrary &library = FixtureLibrary::instance();
    QString name = library.templateName(type);
    if (name.isEmpty())
        name = tr("Unknown");
    const FixtureTemplate *t = library.findTemplate(type);
    if (!t)
        return name;
    if (t->layers.size() >= 2)
        name += QLatin1Char(' ') + t->layers.value(key.index).name;
    // The mode label is appended when the calibration's feature is valid and lists this mode;
    // otherwise the name stands without it.
    if (const auto calibration = t->layerColourCalibration(0)) {
        const FixtureFeature &feature = t->feature(calibration->featureId);
        if (feature.isValid() && feature.enumLabels.contains(mode))
            name += QLatin1Char(' ') + feature.enumLabels.value(mode);
    }
    return name;
}

void ColourProfileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    // Calls the override below, so the background shows the model's selection.
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QWidget *ColourProfileDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new ColourProfileWidget(parent);
    // createEditor() is const but commitData is a non-const signal, hence the cast.
    auto *self = const_cast<ColourProfileDelegate *>(this);
    connect(editor, &ColourProfileWidget::selectionChange, self, [self, editor] { emit self->commitData(editor); });
    connect(editor, &ColourProfileWidget::linkChange, self, [self, editor] {
        // Must precede the commit: setData() would otherwise read the row as unselected and drop
        // the selection right after linking.
        editor->setSelected(true);
        emit self->commitData(editor);
    });
    return editor;
}

void ColourProfileDelegate::setEditorData(QWidget *widget, const QModelIndex &index) const
{
    auto *editor = qobject_cast<ColourProfileWidget *>(widget);
    const QVariant value = index.data(Qt::DisplayRole);
    if (!editor || !value.canConvert<ColourTypeData>())
        return;
    const ColourTypeData d = value.value<ColourTypeData>();
    editor->setName(profileName(d.colourKey));
    editor->setSelected(d.selected);
    // A selected row is what others are linked to, so it offers no Link button itself.
    editor->linkButton()->setVisible(d.linkable && !editor->isSelected());
    const bool linked = d.groupId != 0 && d.groupId != ColourProfileModel::GroupId_INVALID;
    // data() leaves the link field false, so the editor has to be told the real state here.
    // setData() takes link false on a grouped row as a request to unlink, and an ordinary press
    // could then be read as one.
    editor->setLink(linked);
    editor->unlinkButton()->setVisible(linked);
    editor->unlinkButton()->setEnabled(editor->isSelected());
}

void ColourProfileDelegate::setModelData(QWidget *widget, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *editor = qobject_cast<ColourProfileWidget *>(widget);
    const QVariant value = index.data(Qt::DisplayRole);
    if (!editor || !value.canConvert<ColourTypeData>())
        return;
    // Starts from the model's current row and replaces just the two editor fields, so the key and
    // group id stay the model's.
    ColourTypeData d = value.value<ColourTypeData>();
    d.selected = editor->isSelected();
    d.link = editor->link();
    model->setData(index, QVariant::fromValue(d), Qt::EditRole);
}

void ColourProfileDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base class fills in the view's state first; the selected bit is then overwritten from
    // the model.
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant value = index.data(Qt::DisplayRole);
    if (value.canConvert<ColourTypeData>() && value.value<ColourTypeData>().selected)
        option->state |= QStyle::State_Selected;
    else
        option->state &= ~QStyle::State_Selected;
}

void ColourProfileDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                 const QModelIndex &) const
{
    // Leaves one pixel of row background above and below: a row 30 high gets an editor 28 high.
    editor->setGeometry(option.rect.adjusted(0, 1, 0, -1));
}
