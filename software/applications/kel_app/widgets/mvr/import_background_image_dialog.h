/*
 * Declares the dialog, which edits a working copy of the image name and bytes while opacity and
 * scale live in their controls. The accessors expose that state and the dialog's own child
 * widgets, which callers must not delete. Changes go through chooseImage and clearImage and reach
 * the show by applySettings, which accept also calls.
 */
#pragma once
// The setup plan's background image: the picture (kept in the show as the file's bytes), its
// opacity and its scale, stored in the show with one undoable step per OK or Apply.

#include "show_objects/objects/project/project_properties.h"
#include "tessella_style/templates/translatable_widget.h"
#include "tessella_style/window/dialog.h"

#include <QByteArray>

class ElidedLabel;
class ImageScaleEdit;
class ImageScaleWidget;
class PylonSlider;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

class ImportBackgroundImageDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    explicit ImportBackgroundImageDialog(QWidget *parent = nullptr);

    // Emptiness of the bytes is the sole sign of "no image".
    bool hasImage() const { return !m_image.isEmpty(); }
    const QString &imageName() const { return m_name; }
    const QByteArray &imageData() const { return m_image; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *clearButton() const { return m_clear; }
    QSpinBox *opacitySpinBox() const { return m_opacitySpin; }
    QDialogButtonBox *buttons() const { return m_buttons; }

    void chooseImage();
    void clearImage();
    void applySettings();
    void accept() override;
    void retranslate() override;

private:
    void loadFromShow();
    void setImageData(const QByteArray &bytes);
    void updateImageLabel();
    void syncScale(const ShowObjects::BackgroundImageScale &scale);

    // Name and bytes belong together: whatever replaces one must replace the other before the
    // label is refreshed.
    QString m_name;
    QByteArray m_image;
    QGroupBox *m_group;
    QPushButton *m_choose;
    QPushButton *m_clear;
    QLabel *m_currentLabel;
    ElidedLabel *m_nameLabel;
    QLabel *m_opacityLabel;
    PylonSlider *m_opacitySlider;
    // Created as a ClampingSpinBox and kept by its base type.
    QSpinBox *m_opacitySpin;
    ImageScaleEdit *m_scaleEdit;
    ImageScaleWidget *m_scaleWidget;
    QDialogButtonBox *m_buttons;
};
