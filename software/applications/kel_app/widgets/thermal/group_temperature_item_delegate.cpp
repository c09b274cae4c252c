/*
 * Edits and paints the cells of a table of group temperature settings. A value travels from the
 * model's edit role as a signed char into a spin box and back, with one end of the range standing
 * for "Default". Cells at rest are painted with spin arrows too, and painting takes its range and
 * rectangle from the same helpers as the editor, so the two agree. Separately, a reading's notify
 * level sets the text colour of its cell and a fill that keeps it legible.
 */
#include "group_temperature_item_delegate.h"

#include "appengine/thermal/model/device_temperature_model.h"

#include "palette/palette.h"
#include "widgets/blankable_spinbox.h"
#include "sections/small_widgets.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QSpinBox>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>

namespace Thermal {

namespace {

// The largest int8_t. The start temperature's range ends at 126 or lower, so this value cannot be
// entered there as a temperature.
constexpr int8_t kUnset = 127;

int editValue(const QModelIndex& index)
{
    const QVariant v = index.data(Qt::EditRole);
    return v.canConvert<signed char>() ? int(v.value<signed char>()) : 0;
}

// Translated anew on each call, so that eventFilter gets the new language's word after a switch.
QString defaultText()
{
    return QCoreApplication::translate("GroupTemperatureItemDelegate", "Default");
}

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const QColor& colour)
{
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    // The lighter colour goes on top, so the order of the arguments does not matter. The result
    // runs from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

GroupTemperatureItemDelegate::EditorRange GroupTemperatureItemDelegate::editorRange(const QModelIndex& index)
{
    const QString degrees = QString(QChar(0x00B0)) + QLatin1Char('C');
    switch (DeviceTemperatureModel::thermalPropertyOfColumn(index.column())) {
    case 0: {
        // A start temperature has to stay below the shutdown temperature: with shutdown at 80 the
        // highest choice is 79. The minimum of -1 is no temperature but the place of "Default".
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
    // A temperature typed past the column's range takes the nearest one, not fewer digits.
    auto* spin = new ExtendedSpinBox(parent);
    // Qt shows this text in place of the number at the range's minimum: -1 for the start
    // temperature, 0 in the other columns.
    spin->setSpecialValueText(defaultText());
    spin->setSizePolicy(QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed, QSizePolicy::SpinBox));
    spin->setFrame(false);
    const Tessella::UserPalette user = Tessella::userPalette(parent);
    QPalette palette = spin->palette();
    palette.setBrush(QPalette::AlternateBase, user.brush(Tessella::UserPalette::CellBase));
    spin->setBackgroundRole(QPalette::AlternateBase);
    spin->setPalette(palette);
    // Without a filled background the cell's own text would show through the editor.
    spin->setAutoFillBackground(true);
    const EditorRange range = editorRange(index);
    // Must be set before setEditorData fills in the value; a spin box starts with 0 to 99 and
    // would cut 110 down to 99.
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
    // Turns text still being typed into the value before it is read.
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
    // Just the arrows are drawn, over the cell the base class has already painted, so its text
    // stays visible.
    spin.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const EditorRange range = editorRange(index);
    const int value = editValue(index);
    // An arrow is enabled only if a step that way stays in range: at a maximum of 79, a value of
    // 79 leaves only the down arrow.
    spin.stepEnabled = QAbstractSpinBox::StepNone;
    if (value < range.maximum)
        spin.stepEnabled |= QAbstractSpinBox::StepUpEnabled;
    if (value > range.minimum)
        spin.stepEnabled |= QAbstractSpinBox::StepDownEnabled;
    // Has to follow the assignment above, which copies the whole cell's rectangle.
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
    const Tessella::UserPalette user = Tessella::userPalette(option->widget);
    const QBrush brush = user.brush(*role);
    // Setting both text roles in all three groups keeps the level colour when the cell is
    // selected, disabled or in an inactive window.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        option->palette.setBrush(group, QPalette::Text, brush);
        option->palette.setBrush(group, QPalette::HighlightedText, brush);
    }
    // The level colours are mid-tones, and so is the table's cell colour: the dark theme's
    // error red on its grey cell cannot be read at all. The coloured cell is filled with
    // whichever of the theme's two extremes (its active base and text) sets the reading off
    // best.
    const QBrush& light = user.brush(Tessella::UserPalette::ActiveBase);
    const QBrush& dark = user.brush(Tessella::UserPalette::ActiveText);
    // With a contrast of 4 against the light brush and 5 against the dark one, the dark one
    // becomes the fill; a tie goes to the light one.
    option->backgroundBrush =
        contrast(brush.color(), light.color()) >= contrast(brush.color(), dark.color()) ? light : dark;
}

bool GroupTemperatureItemDelegate::eventFilter(QObject* object, QEvent* event)
{
    // The event is not consumed: the base class still sees it, along with the keys and focus
    // changes by which it commits or closes the editor.
    if (event->type() == QEvent::LanguageChange)
        if (auto* spin = qobject_cast<QSpinBox*>(object))
            spin->setSpecialValueText(defaultText());
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace Thermal
