/*
 * Lets the user choose, scale, fade or clear the plan's background image and stores the result in
 * the show. The constructor builds the controls and then loadFromShow fills them from the project
 * properties. From there, chooseImage and clearImage change just the dialog's own name and bytes,
 * and setImageData passes the bytes to the preview and enables or disables the controls. The two
 * scale controls are kept equal by syncScale. Nothing reaches the show until applySettings, which
 * runs on Apply and from accept on OK, so Cancel drops what was not applied.
 */
#include "kel_app/widgets/mvr/import_background_image_dialog.h"
#include "input/clamping_spin_box.h"

#include "input/typed_number.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/show_values.h"
#include "kel_app/widgets/plan/image_scale/image_scale_edit.h"
#include "kel_app/widgets/plan/image_scale/image_scale_widget.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/file/regular_file.h"
#include "pylon_widgets/input/pylon_slider.h"
#include "pylon_widgets/input/slider_spin_box_helper.h"
#include "pylon_widgets/labels/elided_label.h"
#include "pylon_widgets/prompt/prompt.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A header that claims more pixels than this is no image: decoding it would take gigabytes.
constexpr qint64 kMaxImagePixels = 64 * 1024 * 1024;
// Even uncompressed, an image of that many pixels fits in this many bytes.
constexpr qint64 kMaxImageFileBytes = 4 * kMaxImagePixels;

// Checks the size in the header before decoding, so an oversized picture is refused without
// allocating its pixels. An exact 8192 x 8192 picture has 67,108,864 pixels and passes, as the
// test is "greater than"; one more row fails. Empty bytes or a header without a size give an
// invalid QSize and are refused too.
bool isImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Both factors are widened before multiplying: 65536 x 65536 would overflow a 32-bit int and
    // could slip under the limit.
    if (!size.isValid() || qint64(size.width()) * qint64(size.height()) > kMaxImagePixels)
        return false;
    // A good header does not prove the picture data can be decoded, so the whole image is read
    // once and thrown away.
    return !reader.read().isNull();
}

} // namespace

// Builds the controls without their captions, which retranslate sets. The stored settings are
// loaded last, once the widgets and connections they touch exist.
ImportBackgroundImageDialog::ImportBackgroundImageDialog(QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
{
    setModal(true);
    m_group = new QGroupBox(this);
    auto *grid = new QGridLayout(m_group);
    m_currentLabel = new QLabel(m_group);
    m_nameLabel = new ElidedLabel(m_group);
    m_choose = new QPushButton(m_group);
    grid->addWidget(m_currentLabel, 0, 0);
    grid->addWidget(m_nameLabel, 0, 1);
    grid->addWidget(m_choose, 0, 2, Qt::AlignRight);
    m_scaleEdit = new ImageScaleEdit(m_group);
    m_scaleEdit->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_scaleEdit, 1, 0, 1, 3);
    m_opacityLabel = new QLabel(m_group);
    m_opacitySlider = new PylonSlider(m_group);
    m_opacitySlider->setOrientation(Qt::Horizontal);
    m_opacitySpin = new ClampingSpinBox(m_group);
    m_opacitySpin->setSuffix(QStringLiteral("%"));
    auto *helper = new SliderSpinBoxHelper(m_opacitySlider, m_opacitySpin, this);
    // Percent, matching the factor of 100 in loadFromShow and the division by 100 in
    // applySettings.
    helper->setRange({0, 100});
    grid->addWidget(m_opacityLabel, 2, 0);
    grid->addWidget(m_opacitySlider, 2, 1);
    grid->addWidget(m_opacitySpin, 2, 2, Qt::AlignRight);
    m_clear = new QPushButton(m_group);
    grid->addWidget(m_clear, 3, 2, Qt::AlignRight);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);

    m_scaleWidget = new ImageScaleWidget(this);
    m_scaleWidget->setContentsMargins(0, 0, 0, 0);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    auto *left = new QVBoxLayout;
    left->addWidget(m_group);
    auto *outer = new QGridLayout(this);
    outer->addLayout(left, 0, 0);
    outer->addWidget(m_scaleWidget, 0, 1);
    outer->addWidget(m_buttons, 1, 0, 1, 2);
    outer->setColumnStretch(0, 1);
    outer->setColumnStretch(1, 2);
    outer->setRowStretch(0, 1);
    resize(780, 520);

    connect(m_choose, &QPushButton::clicked, this, &ImportBackgroundImageDialog::chooseImage);
    connect(m_clear, &QPushButton::clicked, this, &ImportBackgroundImageDialog::clearImage);
    // Either scale control may be the one the user changes; both report to syncScale, which brings
    // the other in line.
    connect(m_scaleEdit, &ImageScaleEdit::scaleChanged, this, &ImportBackgroundImageDialog::syncScale);
    connect(m_scaleWidget, &ImageScaleWidget::scaleChanged, this, &ImportBackgroundImageDialog::syncScale);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ImportBackgroundImageDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ImportBackgroundImageDialog::reject);
    // Apply emits neither accepted nor rejected from the button box, so its button is connected by
    // itself and the dialog stays open.
    connect(m_buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &ImportBackgroundImageDialog::applySettings);
    loadFromShow();
}

// Fills the dialog from the project properties. Without such an object the name stays empty and
// the controls are disabled through an empty image.
void ImportBackgroundImageDialog::loadFromShow()
{
    const auto properties =
        Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId);
    if (properties) {
        // Set before setImageData, which ends by showing m_name in the label.
        m_name = properties->backgroundImageName;
        setImageData(properties->backgroundImage);
        // Rounded, not cut: 29 percent is stored as 0.29, and 0.29 * 100.0 comes out just under
        // 29, which a plain cast would turn into 28.
        m_opacitySlider->setValue(int(std::lround(properties->backgroundImageOpacity * 100.0)));
        syncScale(properties->backgroundImageScale);
    } else {
        setImageData(QByteArray());
    }
    if (ShowValues::currentInterpolationMode() == 1) {
        m_scaleEdit->setOneToOne(true);
        m_scaleWidget->setOneToOne(true);
    }
}

// The single place that replaces the image, so that the bytes, the preview, the enabled state and
// the label stay in step. Empty bytes mean "no image".
void ImportBackgroundImageDialog::setImageData(const QByteArray &bytes)
{
    m_image = bytes;
    m_scaleWidget->setImageData(bytes);
    const bool present = !bytes.isEmpty();
    // The choose button is left out of the list, as it must work when there is no image yet.
    // Disabling keeps the opacity and scale values in their controls.
    for (QWidget *w : std::initializer_list<QWidget *>{m_opacitySlider, m_opacitySpin, m_opacityLabel, m_scaleEdit,
                                                      m_scaleWidget, m_clear})
        w->setEnabled(present);
    updateImageLabel();
}

// Goes by the bytes and not by the name: without an image it shows "None", whatever m_name holds.
void ImportBackgroundImageDialog::updateImageLabel()
{
    m_nameLabel->setText(m_image.isEmpty() ? tr("None") : m_name);
}

void ImportBackgroundImageDialog::syncScale(const ShowObjects::BackgroundImageScale &scale)
{
    // Without the blockers each setScale could emit scaleChanged and call this method again. The
    // control that sent the change is set as well, which lets loadFromShow use the same path.
    const QSignalBlocker a(m_scaleEdit), b(m_scaleWidget);
    m_scaleEdit->setScale(scale);
    m_scaleWidget->setScale(scale);
}

// Checks the chosen file fully before touching m_name or m_image, so each early return leaves the
// former image in place. The dialog's filter goes by extension; isImage judges the content.
void ImportBackgroundImageDialog::chooseImage()
{
    const QString path = Pylon::Prompt::openFileName(this, tr("Image File"), AppPaths::documentsFolder(),
                                                     tr("Images (*.jpg *.png *.gif)"));
    // An empty path means the file prompt was cancelled.
    if (path.isEmpty())
        return;
    // Opened without waiting and bounded: a FIFO would freeze the window, a device never ends.
    QFile file;
    QString refusal;
    if (!Pylon::openRegularFile(file, path, &refusal, kMaxImageFileBytes)) {
        Pylon::Prompt::warning(this, tr("Import Background Image"),
                               tr("\"%1\" cannot be used as the background image. %2.")
                                   .arg(QDir::toNativeSeparators(path), refusal));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (!isImage(bytes)) {
        // The background chosen before stays: losing it unsaid would remove it at OK.
        Pylon::Prompt::warning(this, tr("Import Background Image"),
                               tr("\"%1\" cannot be used as the background image. It is not an image that can be "
                                  "read.")
                                   .arg(QDir::toNativeSeparators(path)));
        return;
    }
    // Keeps the part before the first dot: "stage.png" gives "stage", and so does "stage.v2.png".
    // The name must be set before setImageData refreshes the label.
    m_name = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
    setImageData(bytes);
}

void ImportBackgroundImageDialog::clearImage()
{
    m_name.clear();
    setImageData(QByteArray());
}

// Passes all four settings in one call, also when the image is empty. A slider at 35 is stored as
// 0.35. Reading the scale from m_scaleEdit is enough, since syncScale keeps both controls equal.
void ImportBackgroundImageDialog::applySettings()
{
    ArchiveCommands::setBackgroundImageSettings(m_name, m_image, m_opacitySlider->value() / 100.0, m_scaleEdit->scale());
}

void ImportBackgroundImageDialog::accept()
{
    // Must come before applySettings reads the controls, so that a number still being typed is
    // settled first.
    Pylon::finishTypedNumber(this);
    applySettings();
    TranslatableWidget<Tessella::Dialog>::accept();
}

void ImportBackgroundImageDialog::retranslate()
{
    setWindowTitle(tr("Import Background Image"));
    m_group->setTitle(tr("Image Settings"));
    m_choose->setText(tr("Choose Image"));
    m_clear->setText(tr("Clear Background"));
    m_currentLabel->setText(tr("Current Image:"));
    m_opacityLabel->setText(tr("Opacity:"));
    // The label may be showing the translated "None", so it is refreshed with the other texts.
    updateImageLabel();
}
