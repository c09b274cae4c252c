#include "group_temperature_item_delegate.h"

#include "appengine/thermal/model/device_temperature_model.h"

#include "palette/palette.h"
#include "sections/small_widgets.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QSpinBox>
#include <QStyleOptionSpinBox>

namespace Thermal {

namespace {

constexpr int8_t kUnset = 127;

int editValue(const QModelIndex& index)
{
    const QVariant v = index.data(Qt::EditRole);
    return v.canConvert<signed char>() ? int(v.value<signed char>()) : 0;
}

QString defaultText()
{
    return QCoreApplication::translate("GroupTemperatureItemDelegate", "Default");
}

} // namespace

GroupTemperatureItemDelegate::EditorRange GroupTemperatureItemDelegate::editorRange(const QModelIndex& index)
{
    const QString degrees = QString(QChar(0x00B0)) + QLatin1Char('C');
    switch (DeviceTemperatureModel::thermalPropertyOfColumn(index.column())) {
    case 0: {
        const QVariant shutdown = index.data(DeviceTemperatureModel::ShutdownRole);
        const int maximum = shutdown.canConvert<signed char>() ? int(shutdown.value<signed char>()) - 1 : 126;
        return {-1, maximum, degrees};
    }
    case 2: return {0, 100, QStringLiteral("%")};
    case 3: return {0, 126, QString()};
    default: return {0, 127, QString()};
    }
}

QWidget* GroupTemperatureItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                    const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    auto* spin = new QSpinBox(parent);
    spin->setSpecialValueText(defaultText());
    spin->setSizePolicy(QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed, QSizePolicy::SpinBox));
    spin->setFrame(false);
    const Tessella::UserPalette user = Tessella::userPalette(parent);
    QPalette palette = spin->palette();
    palette.setBrush(QPalette::AlternateBase, user.brush(Tessella::UserPalette::CellBase));
    spin->setBackgroundRole(QPalette::AlternateBase);
    spin->setPalette(palette);
    spin->setAutoFillBackground(true);
    const EditorRange range = editorRange(index);
    spin->setRange(range.minimum, range.maximum);
    spin->setSuffix(range.suffix);
    spin->installEventFilter(const_cast<GroupTemperatureItemDelegate*>(this));
    return spin;
}

void GroupTemperatureItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(editValue(index));
}

void GroupTemperatureItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                const QModelIndex& index) const
{
    auto* spin = qobject_cast<QSpinBox*>(editor);
    if (!spin)
        return;
    spin->interpretText();
    int value = spin->value();
    // "Default" of the start temperature puts the type's own default back.
    if (value == -1)
        value = kUnset;
    model->setData(index, QVariant::fromValue<signed char>(static_cast<signed char>(value)), Qt::EditRole);
}

void GroupTemperatureItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                        const QModelIndex&) const
{
    editor->setGeometry(editorRect(option.rect));
}

void GroupTemperatureItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (!(index.flags() & Qt::ItemIsEditable))
        return;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionSpinBox spin;
    spin.QStyleOption::operator=(option);
    spin.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const EditorRange range = editorRange(index);
    const int value = editValue(index);
    spin.stepEnabled = QAbstractSpinBox::StepNone;
    if (value < range.maximum)
        spin.stepEnabled |= QAbstractSpinBox::StepUpEnabled;
    if (value > range.minimum)
        spin.stepEnabled |= QAbstractSpinBox::StepDownEnabled;
    spin.rect = editorRect(option.rect);
    spin.frame = false;
    style->drawComplexControl(QStyle::CC_SpinBox, &spin, painter, nullptr);
}

void GroupTemperatureItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant level = index.data(DeviceTemperatureModel::NotifyLevelRole);
    const std::optional<Tessella::UserPalette::ColourRole> role =
        NotifyLabel::paletteRole(level.canConvert<Kel::NotifyLevel>() ? int(level.value<Kel::NotifyLevel>()) : 0);
    if (!role)
        return;
    const QBrush brush = Tessella::userPalette(option->widget).brush(*role);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        option->palette.setBrush(group, QPalette::Text, brush);
        option->palette.setBrush(group, QPalette::HighlightedText, brush);
    }
}

bool GroupTemperatureItemDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        if (auto* spin = qobject_cast<QSpinBox*>(object))
            spin->setSpecialValueText(defaultText());
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace Thermal
