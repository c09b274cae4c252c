/*
 * Wraps a dialog window around an ExportWidget, which in turn holds three combo boxes and an
 * ImagePreviewWidget. Both inner widgets are property widgets built on an AbstractPropertyModel,
 * so they learn of changed choices through onValueChanged(). Rendering and saving the image belong
 * to the preview, while exportMask() deals with asking for the file.
 */
#pragma once

// Exports the mapping mask of the show's fixtures as a PNG or BMP image, with a live preview.
// The choices live in the application's mapping-mask settings model for the rest of the run.

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include "binding/abstract_property_widget.h"

#include <QPixmap>

class GeometryCache;
class QComboBox;
class QGroupBox;
class QLabel;
class VersionedSettings;

namespace MappingMask {

class ImagePreviewWidget : public AbstractPropertyWidget
{
    Q_OBJECT
public:
    ImagePreviewWidget(GeometryCache *geometry, AbstractPropertyModel *model, QWidget *parent = nullptr);

    QImage renderImage() const;
    bool save(const QString &path, int fileType) const;

    QSize sizeHint() const override;
    // Qt layouts call heightForWidth() only when this answers true, so the two overrides must be
    // kept together.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void onValueChanged(int propertyId, const QVariant &value) override;
    void onFlagsChanged(int, AbstractPropertyModel::Flags) override {}
    void onModelChanged(AbstractPropertyModel *, AbstractPropertyModel *) override {}

private:
    void invalidate();

    // A plain pointer that no destructor declared here releases, so the cache must live as long as
    // the widget may use it.
    GeometryCache *m_geometry;
    int m_format = 0;
    // Starts as a null rectangle with width and height 0, so a ratio derived from it has to allow
    // for zero.
    QRect m_area;
    QPixmap m_pixmap;
};

class ExportWidget : public TranslatableWidget<AbstractPropertyWidget>
{
    Q_OBJECT
public:
    static constexpr const char *kPathKey = "export_mapping_mask/export_path";

    ExportWidget(GeometryCache *geometry, AbstractPropertyModel *model, VersionedSettings *settings,
                 QWidget *parent = nullptr);

    // Asks for the file and writes it; true when a file was written.
    bool exportMask();

    QComboBox *rangeBox() const { return m_range; }
    QComboBox *fileTypeBox() const { return m_fileType; }
    QComboBox *formatBox() const { return m_format; }
    ImagePreviewWidget *preview() const { return m_preview; }

    void retranslate() override;

protected:
    void onValueChanged(int propertyId, const QVariant &value) override;
    void onFlagsChanged(int, AbstractPropertyModel::Flags) override {}
    void onModelChanged(AbstractPropertyModel *, AbstractPropertyModel *) override {}

private:
    void updateRestrictions();

    // None of these pointers has an initialiser, so the constructor must set them before a getter,
    // retranslate() or onValueChanged() reads them.
    QGroupBox *m_settingsBox;
    QGroupBox *m_previewBox;
    QLabel *m_rangeLabel;
    QLabel *m_fileTypeLabel;
    QLabel *m_formatLabel;
    QComboBox *m_range;
    QComboBox *m_fileType;
    QComboBox *m_format;
    ImagePreviewWidget *m_preview;
    VersionedSettings *m_settings;
};

} // namespace MappingMask

// Not a property widget itself: it has no value hook and keeps neither the model nor the settings
// as members.
class ExportMappingMaskDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    ExportMappingMaskDialog(GeometryCache *geometry, AbstractPropertyModel *model, VersionedSettings *settings,
                            QWidget *parent = nullptr);

    MappingMask::ExportWidget *exportWidget() const { return m_export; }
    QPushButton *exportButton() const { return m_exportButton; }

    void retranslate() override;

private:
    MappingMask::ExportWidget *m_export;
    QPushButton *m_exportButton;
};
