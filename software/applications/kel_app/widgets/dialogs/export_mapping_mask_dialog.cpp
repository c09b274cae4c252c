/*
 * Lets the user choose the range, file type and look of a fixture mask, preview it and write it to
 * a file. The property model is the meeting point: the combo boxes write to it, and its changes
 * come back through onValueChanged() to the boxes and the preview. Preview and file both come from
 * renderImage(), so they show the same mask. The dialog closes itself only after an export has
 * succeeded.
 */
#include "export_mapping_mask_dialog.h"

#include "mapping_mask_image.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/services/app_paths.h"

#include "binding/editor_setters.h"
#include "prompt/prompt.h"
#include "settings/versioned_settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace MappingMask {

// -------------------------------------------------------------------- preview

ImagePreviewWidget::ImagePreviewWidget(GeometryCache *geometry, AbstractPropertyModel *model, QWidget *parent)
    : AbstractPropertyWidget(parent)
    , m_geometry(geometry)
{
    // Moved or changed fixtures make the cached picture stale. Without a geometry cache the widget
    // still works and renders an empty path.
    if (m_geometry)
        connect(m_geometry, &GeometryCache::fixturesRegionChanged, this, &ImagePreviewWidget::invalidate);
    setModel(model);
}

// Renders anew on each call from the area and format last reported by the model. Saving uses this
// image and not the scaled pixmap, so the size of the preview does not affect the file.
QImage ImagePreviewWidget::renderImage() const
{
    return MappingMaskImage::render(m_geometry ? m_geometry->allFixturesPath() : QPainterPath(), m_area, m_format);
}

bool ImagePreviewWidget::save(const QString &path, int fileType) const
{
    return MappingMaskImage::save(renderImage(), path, fileType);
}

QSize ImagePreviewWidget::sizeHint() const
{
    return m_area.size();
}

int ImagePreviewWidget::heightForWidth(int width) const
{
    if (width <= 0 || m_area.width() <= 0)
        return 0;
    // Keeps the area's shape: 1920 x 1080 at a width of 640 gives 640 * 1080 / 1920 = 360. The
    // product is taken in 64 bits so that large sizes cannot overflow before the division.
    return int(qint64(width) * m_area.height() / m_area.width());
}

void ImagePreviewWidget::onValueChanged(int propertyId, const QVariant &value)
{
    if (propertyId == MappingMaskImage::AreaProperty)
        m_area = value.toRect();
    else if (propertyId == MappingMaskImage::FormatProperty)
        m_format = value.toInt();
    else
        return;
    // The size hint is the area's size, so the layout has to ask again. Properties other than area
    // and format returned above, as they do not alter the picture.
    updateGeometry();
    invalidate();
}

// Only drops the cached pixmap; the next paint renders it. Several changes before that paint cost
// a single rendering.
void ImagePreviewWidget::invalidate()
{
    m_pixmap = QPixmap();
    update();
}

void ImagePreviewWidget::resizeEvent(QResizeEvent *event)
{
    AbstractPropertyWidget::resizeEvent(event);
    // The cached pixmap was scaled for the old widget size.
    invalidate();
}

void ImagePreviewWidget::paintEvent(QPaintEvent *)
{
    if (m_area.size().isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    if (m_pixmap.isNull()) {
        // The largest size of the area's shape that fits the widget, in device pixels. An area of
        // 1920 x 1080 in a 400 x 400 widget at ratio 2 fits as 400 x 225 and is rendered as 800 x
        // 450.
        const QSize target = (QSizeF(m_area.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * ratio).toSize();
        if (target.isEmpty())
            return;
        // The target already has the right proportions, so the aspect ratio need not be kept again
        // here.
        QImage scaled = renderImage().scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_pixmap = QPixmap::fromImage(scaled);
        // Makes the painter treat the 800 x 450 pixels of that example as 400 x 225 units, which
        // keeps the picture sharp on dense screens.
        m_pixmap.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    const QSizeF shown = QSizeF(m_pixmap.size()) / ratio;
    // Centres the picture by halving the space left over: a height of 225 in a widget of 400
    // starts at 87.5.
    const QRectF place(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    if (MappingMaskImage::hasTransparency(m_format)) {
        // A checkerboard under the mask shows which parts are clear.
        const QColor base = palette().window().color();
        const int cell = int(10 * ratio);
        painter.save();
        // The loops run past the right and bottom edges so that no strip stays bare; the clip cuts
        // off the excess.
        painter.setClipRect(place);
        for (int y = 0; y * cell < place.height() + cell; ++y)
            for (int x = 0; x * cell < place.width() + cell; ++x)
                painter.fillRect(QRectF(place.left() + x * cell, place.top() + y * cell, cell, cell),
                                 (x + y) % 2 ? base.darker(105) : base.lighter(125));
        painter.restore();
    }
    // Drawn after the squares, so they show through only where the mask is clear.
    painter.drawPixmap(place.topLeft(), m_pixmap);
}

// -------------------------------------------------------------------- settings

ExportWidget::ExportWidget(GeometryCache *geometry, AbstractPropertyModel *model, VersionedSettings *settings,
                           QWidget *parent)
    : TranslatableWidget<AbstractPropertyWidget>(parent)
    , m_settings(settings)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_settingsBox = new QGroupBox(this);
    auto *grid = new QGridLayout(m_settingsBox);
    m_rangeLabel = new QLabel(m_settingsBox);
    m_fileTypeLabel = new QLabel(m_settingsBox);
    m_formatLabel = new QLabel(m_settingsBox);
    m_range = new QComboBox(m_settingsBox);
    m_fileType = new QComboBox(m_settingsBox);
    m_format = new QComboBox(m_settingsBox);
    // Items are added without text but with their number as data. The number is what goes to the
    // model; retranslate() supplies the names.
    for (int range = 0; range < 2; ++range)
        m_range->addItem(QString(), range);
    m_fileType->addItem(QStringLiteral("PNG"), MappingMaskImage::kPng);
    m_fileType->addItem(QStringLiteral("BMP"), MappingMaskImage::kBmp);
    for (int format = 0; format < MappingMaskImage::kFormatCount; ++format)
        m_format->addItem(QString(), format);
    const QLabel *labels[] = {m_rangeLabel, m_fileTypeLabel, m_formatLabel};
    QComboBox *boxes[] = {m_range, m_fileType, m_format};
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(const_cast<QLabel *>(labels[row]), row, 0);
        grid->addWidget(boxes[row], row, 1, Qt::AlignRight);
    }
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(m_settingsBox);

    m_previewBox = new QGroupBox(this);
    m_previewBox->setFlat(true);
    auto *previewLayout = new QStackedLayout(m_previewBox);
    auto *scroll = new QScrollArea(m_previewBox);
    // Lets the container grow with the viewport, so the preview gets the space available and not
    // just its size hint.
    scroll->setWidgetResizable(true);
    auto *container = new QWidget(scroll);
    auto *containerLayout = new QStackedLayout(container);
    m_preview = new ImagePreviewWidget(geometry, model, container);
    containerLayout->addWidget(m_preview);
    scroll->setWidget(container);
    previewLayout->addWidget(scroll);
    layout->addWidget(m_previewBox, 1);

    // Each box writes its item's data to the model, not the row index, since the two need not
    // agree.
    connect(m_range, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this]() { setModelValue(MappingMaskImage::RangeProperty, m_range->currentData()); });
    connect(m_fileType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this]() { setModelValue(MappingMaskImage::FileTypeProperty, m_fileType->currentData()); });
    connect(m_format, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this]() { setModelValue(MappingMaskImage::FormatProperty, m_format->currentData()); });
    // Set last, because onValueChanged() works on the boxes created above.
    setModel(model);
}

void ExportWidget::onValueChanged(int propertyId, const QVariant &value)
{
    QComboBox *box = propertyId == MappingMaskImage::RangeProperty      ? m_range
                     : propertyId == MappingMaskImage::FileTypeProperty ? m_fileType
                     : propertyId == MappingMaskImage::FormatProperty   ? m_format
                                                                        : nullptr;
    // Other properties, such as the area, have no box here.
    if (!box)
        return;
    {
        // Without the blocker, setting the box would emit currentIndexChanged and write the value
        // straight back to the model.
        const QSignalBlocker blocker(box);
        // An invalid value is passed on as invalid. toInt() would turn it into 0, which is a real
        // entry of the range and format boxes.
        Pylon::setCurrentData(box, value.isValid() ? QVariant(value.toInt()) : QVariant());
    }
    // A change in either the file type or the format alters what the other box may offer.
    updateRestrictions();
}

// BMP keeps no transparency: the two never go together.
void ExportWidget::updateRestrictions()
{
    const QString why = tr("Masks involving transparency aren't supported by the BMP image format");
    auto setItemEnabled = [&why](QComboBox *box, int row, bool enabled) {
        // A combo box has a standard item model by default, and its items can be disabled one by
        // one. With another model, or a row that is not found, nothing is done.
        auto *items = qobject_cast<QStandardItemModel *>(box->model());
        if (QStandardItem *item = items ? items->item(row) : nullptr) {
            item->setEnabled(enabled);
            item->setToolTip(enabled ? QString() : why);
        }
    };
    // Each box limits the other. While a transparent format is chosen the BMP entry is disabled,
    // and while BMP is chosen every transparent format is disabled, so the user has to change the
    // blocking choice first.
    const bool transparent = MappingMaskImage::hasTransparency(m_format->currentData().toInt());
    setItemEnabled(m_fileType, m_fileType->findData(MappingMaskImage::kBmp), !transparent);
    const bool bmp = m_fileType->currentData().toInt() == MappingMaskImage::kBmp;
    for (int format = 0; format < MappingMaskImage::kFormatCount; ++format)
        if (MappingMaskImage::hasTransparency(format))
            setItemEnabled(m_format, m_format->findData(format), !bmp);
}

bool ExportWidget::exportMask()
{
    // The type is read from the model, with PNG as the fallback when there is none.
    const int fileType = model() ? model()->value(MappingMaskImage::FileTypeProperty).toInt() : MappingMaskImage::kPng;
    const bool bmp = fileType == MappingMaskImage::kBmp;
    const QString filter = bmp ? tr("BMP files (*.bmp)") : tr("PNG files (*.png)");
    // The dialog starts from the last exported path, or from the default folder when none is
    // stored.
    QString start = m_settings ? m_settings->value(QLatin1String(kPathKey)).toString() : QString();
    if (start.isEmpty())
        start = AppPaths::defaultFileFolder();
    // The file is found again by its extension: a name typed without one gets the format's.
    const QString path = Pylon::Prompt::saveFileName(window(), tr("Export Fixture Mask"), start, filter, nullptr,
                                                     bmp ? QStringLiteral("bmp") : QStringLiteral("png"));
    // Cancelling and failing to write both return false, so the dialog stays open and the stored
    // path is unchanged.
    if (path.isEmpty() || !m_preview->save(path, fileType))
        return false;
    const QFileInfo written(path);
    // Stored without its extension, so /masks/stage.png is kept as /masks/stage and the next
    // export can propose the same name for either file type.
    if (m_settings)
        m_settings->setValue(QLatin1String(kPathKey), written.path() + QLatin1Char('/') + written.baseName());
    return true;
}

void ExportWidget::retranslate()
{
    m_settingsBox->setTitle(tr("Export Settings"));
    m_previewBox->setTitle(tr("Preview"));
    m_rangeLabel->setText(tr("Mask range:"));
    m_fileTypeLabel->setText(tr("Output file format:"));
    m_formatLabel->setText(tr("Mask type:"));
    m_range->setItemText(0, QCoreApplication::translate("MappingMask", "Entire workspace"));
    m_range->setItemText(1, QCoreApplication::translate("MappingMask", "Video input area"));
    // The position in this list is the format's number, so the order must follow the format values
    // and the list must hold kFormatCount entries.
    const char *formats[] = {"White fixtures on black background", "Black fixtures on white background",
                             "Clear fixtures on black background", "Black fixtures on clear background"};
    for (int format = 0; format < MappingMaskImage::kFormatCount; ++format)
        m_format->setItemText(format, QCoreApplication::translate("MappingMask", formats[format]));
    // The tooltips on disabled entries are translated text too, so they are set again in the new
    // language.
    updateRestrictions();
}

} // namespace MappingMask

// -------------------------------------------------------------------- dialog

ExportMappingMaskDialog::ExportMappingMaskDialog(GeometryCache *geometry, AbstractPropertyModel *model,
                                                 VersionedSettings *settings, QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_export(new MappingMask::ExportWidget(geometry, model, settings, this))
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The action role neither accepts nor rejects by itself. The click handler decides, and closes
    // the dialog only when a file was written.
    m_exportButton = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    m_exportButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_exportButton, &QPushButton::clicked, this, [this]() {
        if (m_export->exportMask())
            accept();
    });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_export, 1);
    layout->addWidget(buttons);
    setInitialSize(QSize(600, 400), Tessella::AtLeast);
}

void ExportMappingMaskDialog::retranslate()
{
    setWindowTitle(tr("Export mapping mask"));
    m_exportButton->setText(tr("Export"));
}
