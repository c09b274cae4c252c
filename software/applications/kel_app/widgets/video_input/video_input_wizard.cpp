/*
 * Sets up a capture preset in one dialog with three pages: the input, the way it is scaled, and
 * the name, slot and fade time to store it under. The pages report changes through
 * completeChanged, and the wizard then works out afresh whether OK may be pressed. Input choices
 * take effect on the working preset during editing, so a copy taken at the start is put back on
 * cancel. Accepting computes the grab region and the output rectangle from the input size and the
 * fixture layout, applies them to the working preset and then saves it.
 */
#include "widgets/video_input/video_input_wizard.h"
#include "input/clamping_spin_box.h"

#include "input/typed_number.h"
#include "widgets/video_input/video_input_widget.h"

#include "appengine/video_input/video_input_config_model.h"
#include "appengine/video_input/video_input_show.h"
#include "archive_commands/archive_command_functions.h"
#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/show_values.h"

#include "fonts/fonts.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/containers/bitvector.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "style/style.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

using namespace ShowObjects;
using namespace VideoInput;
using Model = VideoInputConfigPropertyModel;

namespace VideoWizard {

// ------------------------------------------------------------------------------- input

InputWidget::InputWidget(Model *model, int supportedSources, QAbstractItemModel *rudar, QAbstractItemModel *ndi,
                         QAbstractItemModel *screens, QWidget *parent)
    : QWidget(parent)
    , m_supportedSources(supportedSources)
    , m_model(model)
    , m_input(new VideoInputWidget(model, supportedSources, rudar, ndi, screens, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_input);
    // Completeness depends on these two properties alone; changes to other properties are not
    // passed on.
    connect(model, &AbstractPropertyModel::valueChanged, this, [this](int id) {
        if (id == Model::Source || id == Model::InputSize)
            emit completeChanged(isComplete());
    });
}

// A 0 x 0 input would leave nothing to fit into: the page needs a size with area.
bool InputWidget::isComplete() const
{
    const int source = m_model->value(Model::Source).toInt();
    // The range test comes before the shift, because shifting by a negative number or by 32 and
    // more is undefined. With a mask of 6, kinds 1 and 2 count as supported.
    const bool supported = source >= 0 && source < 32 && (m_supportedSources & (1 << source));
    return supported && !m_model->value(Model::InputSize).toSize().isEmpty();
}

// ----------------------------------------------------------------------------- scaling

ScalingWidget::ScalingWidget(QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_caption(new QLabel(this))
    , m_combo(new QComboBox(this))
    , m_description(new QLabel(this))
{
    qRegisterMetaType<ScalingMode>("VideoWizard::ScalingWidget::ScalingMode");
    auto *grid = new QGridLayout(this);
    grid->addWidget(m_caption, 0, 0, Qt::AlignLeft);
    grid->addWidget(m_combo, 0, 1, Qt::AlignRight);
    grid->addWidget(m_description, 1, 0, 1, 2);
    m_description->setWordWrap(true);
    m_description->setFont(Tessella::font(6));
    // The mode travels as item data, so retranslate() can rename the items without touching the
    // choice. Filling the list before the connect below keeps these steps from emitting
    // completeChanged.
    for (ScalingMode mode : {ScaleToFit, ScaleToFitMaintainAspect, NoScaling})
        m_combo->addItem(modeText(mode), int(mode));
    m_combo->setCurrentIndex(0);
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        updateDescription();
        emit completeChanged(index != -1);
    });
}

QString ScalingWidget::modeText(ScalingMode mode)
{
    switch (mode) {
    case ScaleToFit: return tr("Scale to Fit");
    case ScaleToFitMaintainAspect: return tr("Scale to Fit (maintain aspect ratio)");
    case NoScaling: return tr("No Scaling");
    }
    return QString();
}

QString ScalingWidget::modeDescription(int mode)
{
    switch (mode) {
    case ScaleToFit: return tr("Scaled to fit with possible loss of aspect ratio (scaling settings may be adapted).");
    case ScaleToFitMaintainAspect:
        return tr("Scaled to fit with retention of aspect ratio (scaling and viewport settings may be adapted).");
    case NoScaling: return tr("Unscaled (viewport settings may be adapted).");
    default: return QString();
    }
}

// With no selection the data is invalid and reads as 0, which looks like an ordinary mode value.
// Whether something is selected has to be asked of the combo box index, as updateOkButton() does.
ScalingWidget::ScalingMode ScalingWidget::mode() const
{
    return ScalingMode(m_combo->currentData().toInt());
}

void ScalingWidget::updateDescription()
{
    m_description->setText(m_combo->currentIndex() < 0 ? QString() : modeDescription(m_combo->currentData().toInt()));
}

void ScalingWidget::retranslate()
{
    m_caption->setText(tr("Scale Mode"));
    for (int i = 0; i < m_combo->count(); ++i)
        m_combo->setItemText(i, modeText(ScalingMode(m_combo->itemData(i).toInt())));
    updateDescription();
}

// ------------------------------------------------------------------------------ preset

PresetWidget::PresetWidget(QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_name(new QLineEdit(this))
    , m_slot(new ClampingSpinBox(this))
    , m_fade(new ClampingSpinBox(this))
{
    auto *grid = new QGridLayout(this);
    QWidget *editors[3] = {m_name, m_slot, m_fade};
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = new QLabel(this);
        grid->addWidget(m_labels[i], i, 0, Qt::AlignLeft);
        grid->addWidget(editors[i], i, 1, Qt::AlignRight);
    }
    Tessella::setDisplayCharCount(m_name, 30);
    // The same bounds, 1 to 50, are used in the search for a free slot below; change them
    // together.
    m_slot->setRange(1, 50);
    m_fade->setRange(0, 10);
    m_fade->setSingleStep(1);
    // Proposes the first visited preset with an id from 1 to 50 and an empty mask. If slots 1 and
    // 2 have content and 3 has none, 3 is proposed; if none is free, it stays at 50, a slot that
    // may be in use. The callback cannot stop the iteration, so the found flag makes later matches
    // count for nothing.
    int slot = 50;
    bool found = false;
    forEachPreset([&](uint32_t id, const CapturePreset &preset) {
        if (!found && id != 0 && id <= 50 && preset.mask() == 0) {
            slot = int(id);
            found = true;
        }
    });
    m_slot->setValue(slot);
    // textEdited fires for typing only. A name set from code with setText() does not emit
    // completeChanged, so the OK button would not follow it.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) { emit completeChanged(!text.isEmpty()); });
}

void PresetWidget::retranslate()
{
    m_labels[0]->setText(tr("Name"));
    m_labels[1]->setText(tr("Slot number"));
    m_labels[2]->setText(tr("Fade Time"));
    // A spin box shows this text in place of its minimum, so a fade of 0 reads "Snap".
    m_fade->setSpecialValueText(tr("Snap"));
}

} // namespace VideoWizard

// ------------------------------------------------------------------------------ wizard

namespace {

// Bounding rectangle of all fixtures in pixels, found by dividing each fixture's rectangle by the
// pixel pitch: a width of 500 at a pitch of 2.5 becomes 200. The result is a null rectangle
// without an open database or a fixture array, and also when the pitch is not positive. Uniting
// with a null rectangle gives the other one, so the initial bounds do not pull the origin in.
QRectF fixtureLayoutRect()
{
    QRectF bounds;
    if (Archive::defaultDatabaseId() < 0 || !Archive::getArray(FIXTURE_ARRAY_ID))
        return bounds;
    const double pitch = ShowValues::currentPixelPitch();
    Archive::ArrayIterator<Fixture> fixtures(Archive::iterate(FIXTURE_ARRAY_ID));
    while (fixtures.next()) {
        const QRectF mm = fixtureBoundingRect(*fixtures.current(), 0, true, true, false);
        if (pitch > 0)
            bounds |= QRectF(mm.x() / pitch, mm.y() / pitch, mm.width() / pitch, mm.height() / pitch);
    }
    return bounds;
}

QString wizardText(const char *text)
{
    return QCoreApplication::translate("VideoInputWizard", text);
}

} // namespace

VideoInputWizard::VideoInputWizard(Model *model, int supportedSources, QAbstractItemModel *rudar,
                                   QAbstractItemModel *ndi, QAbstractItemModel *screens, QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_model(model)
    , m_warning(new QLabel(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    // Copied before the pages exist, since the input page writes to the model as soon as the user
    // edits. reject() compares with this copy and restores it.
    if (const PresetPtr working = workingPreset(); working && working->getVideoProperties())
        m_saved = *working->getVideoProperties();
    m_layout = fixtureLayoutRect();

    // The boxes come first because each page below takes its box as parent.
    for (auto &box : m_boxes)
        box = new QGroupBox(this);
    m_inputPage = new VideoWizard::InputWidget(model, supportedSources, rudar, ndi, screens, m_boxes[0]);
    m_scalingPage = new VideoWizard::ScalingWidget(m_boxes[1]);
    m_presetPage = new VideoWizard::PresetWidget(m_boxes[2]);
    QWidget *pages[3] = {m_inputPage, m_scalingPage, m_presetPage};
    for (int i = 0; i < 3; ++i) {
        auto *inner = new QVBoxLayout(m_boxes[i]);
        inner->addWidget(pages[i]);
    }
    m_warning->setWordWrap(true);
    m_warning->hide();
    auto *layout = new QVBoxLayout(this);
    for (QGroupBox *box : m_boxes)
        layout->addWidget(box);
    layout->addWidget(m_warning);
    layout->addStretch(1);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &VideoInputWizard::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &VideoInputWizard::reject);
    // updateOkButton() ignores the flag the pages send and asks all three again, since one
    // complete page says nothing about the others.
    connect(m_inputPage, &VideoWizard::InputWidget::completeChanged, this, &VideoInputWizard::updateOkButton);
    connect(m_scalingPage, &VideoWizard::ScalingWidget::completeChanged, this, &VideoInputWizard::updateOkButton);
    connect(m_presetPage, &VideoWizard::PresetWidget::completeChanged, this, &VideoInputWizard::updateOkButton);
    // The input page connected to the same signal earlier, in its own constructor, and slots run
    // in connection order. Its completeChanged therefore reaches updateOkButton() while the
    // warning still reflects the old size.
    connect(model, &AbstractPropertyModel::valueChanged, this, [this](int id) {
        if (id != Model::InputSize)
            return;
        updateWarning();
        // The warning just changed: OK follows it, not the state before.
        updateOkButton();
    });
    // The order matters here and in setLayoutRect(): the OK button reads whether the warning is
    // hidden.
    updateWarning();
    updateOkButton();
}

void VideoInputWizard::setLayoutRect(const QRectF &rect)
{
    m_layout = rect;
    updateWarning();
    updateOkButton();
}

void VideoInputWizard::retranslate()
{
    setWindowTitle(wizardText("Video Input Setup Wizard"));
    m_boxes[0]->setTitle(wizardText("Input"));
    m_boxes[1]->setTitle(wizardText("Scaling"));
    m_boxes[2]->setTitle(wizardText("Preset"));
    updateWarning();
}

void VideoInputWizard::updateWarning()
{
    // Compares pixel counts, not sides: a 2000 x 400 layout has 800000 pixels and passes for a
    // 1920 x 1080 input with 2073600, although it is wider. An empty layout has area 0 and gives
    // no warning.
    const double area = m_layout.width() * m_layout.height();
    const QSize input = m_model->value(Model::InputSize).toSize();
    // 0 stands for no limit, also when the environment supplies no function to ask.
    const int64_t limit = m_model->environment().maxActiveArea ? m_model->environment().maxActiveArea() : 0;
    if (area > double(input.width()) * double(input.height())) {
        m_warning->setText(wizardText("The resolution needed to 'fit' the fixture layout is bigger than the input resolution."));
        m_warning->show();
    } else if (limit > 0 && area > double(limit)) {
        m_warning->setText(
            wizardText("The resolution needed to 'fit' the fixture layout is bigger than the capture card limit of %1 pixels.")
                .arg(limit));
        m_warning->show();
    } else {
        m_warning->hide();
    }
}

void VideoInputWizard::updateOkButton()
{
    // isHidden() reflects the explicit hide() and show() calls. isVisible() would be false for
    // every child until the dialog itself is on screen, so a check made in the constructor would
    // miss a warning.
    const bool ok = m_inputPage->isComplete() && m_scalingPage->modeCombo()->currentIndex() != -1
                    && !m_presetPage->nameEdit()->text().isEmpty() && m_warning->isHidden();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

void VideoInputWizard::accept()
{
    Pylon::finishTypedNumber(this);
    const int slot = m_presetPage->slotBox()->value();
    const PresetPtr target = capturePreset(slot);
    const PresetPtr working = workingPreset();
    // Without a target slot or a working preset with video properties there is nothing to apply,
    // so the dialog closes as accepted and stores nothing.
    if (!target || !working || !working->getVideoProperties()) {
        TranslatableWidget<Tessella::Dialog>::accept();
        return;
    }
    const VideoCaptureProperties &current = *working->getVideoProperties();
    // Starts from defaults and takes over only the source, the input and its settings. The scaler
    // aspect changes only in the mode that keeps the ratio; both rectangles are computed below.
    VideoCaptureProperties video;
    video.sourceType = current.sourceType;
    video.input = current.input;
    video.settings = current.settings;

    const QSize input = m_model->value(Model::InputSize).toSize();
    // An empty layout, as without fixtures, is replaced by the whole input. This also keeps the
    // ratio below from dividing by zero.
    if (m_layout.isEmpty())
        m_layout = QRectF(0, 0, input.width(), input.height());
    QRect viewport;
    switch (m_scalingPage->mode()) {
    case VideoWizard::ScalingWidget::ScaleToFitMaintainAspect: {
        const double ratio = m_layout.width() / m_layout.height();
        int width = input.width();
        int height = input.height();
        // Keeps the full side that limits the fit and shortens the other, then centres the result.
        // For a 1920 x 1080 input and a square layout the width becomes 1080 and x is 420. For a
        // layout of ratio 2 the height becomes 960 and y is 60.
        if (double(input.width()) / double(input.height()) > ratio)
            width = int(std::floor(input.height() * ratio + 0.5));
        else
            height = int(std::floor(input.width() / ratio + 0.5));
        viewport = QRect((input.width() - width) / 2, (input.height() - height) / 2, width, height);
        video.scalerAspect = LockedToViewport;
        break;
    }
    case VideoWizard::ScalingWidget::NoScaling:
        // Centres the layout at its own size: 500 x 300 in 1920 x 1080 starts at 710, 390. A 2000
        // x 400 layout starts at x = -40 and is cut to 1920 x 400 by the intersection below.
        viewport = QRect(int(std::floor((input.width() - m_layout.width()) * 0.5)),
                         int(std::floor((input.height() - m_layout.height()) * 0.5)), int(std::floor(m_layout.width())),
                         int(std::floor(m_layout.height())));
        break;
    default: viewport = QRect(0, 0, input.width(), input.height()); break;
    }
    // Only the input can be grabbed: a layout wider or taller than it, unscaled, is captured
    // where the two overlap, never from beside the input.
    viewport = viewport.intersected(QRect(QPoint(0, 0), input));

    // toAlignedRect() rounds outwards to whole pixels, so the picture can be slightly larger than
    // the layout. The shift by one moves the position only: a layout at 0, 0 ends up at 1, 1.
    QRect scaled = m_layout.toAlignedRect().translated(1, 1);
    const int64_t limit = m_model->environment().maxActiveArea ? m_model->environment().maxActiveArea() : 0;
    // Each side of the picture must be at least an eighth of the viewport's. For a 1920 x 1080
    // viewport a 100 x 100 picture is too small, as 800 is less than 1920, and it grows to 240 x
    // 135. Adding 7 rounds the division up, so the minimum is really met. The 64-bit products
    // avoid overflow with large sides.
    if (int64_t(scaled.width()) * 8 < viewport.width() || int64_t(scaled.height()) * 8 < viewport.height()) {
        scaled.setSize(scaled.size().expandedTo(QSize((viewport.width() + 7) / 8, (viewport.height() + 7) / 8)));
    } else if (limit > 0 && int64_t(scaled.width()) * scaled.height() > limit && scaled.height() > 0) {
        // Shrinks to the limit while keeping the aspect ratio. With a limit of 1000000, a 2000 x
        // 1000 picture has aspect 2, so the height is 707 and the width 1414, together 999698
        // pixels. Both divisions round down, which keeps the product within the limit. The warning
        // does not rule this case out: an empty layout raises none and then stands for the whole
        // input.
        const double aspect = double(scaled.width()) / double(scaled.height());
        // An extremely wide picture can round down to height 0; the test below then leaves the
        // size alone instead of dividing by zero.
        const int height = int(std::sqrt(double(limit) / aspect));
        if (height > 0)
            scaled.setSize(QSize(int(limit / height), height));
    }
    // The picture is never larger than what it is scaled from, also where a strip or a column
    // was widened to an eighth of the viewport on its short side.
    scaled.setSize(scaled.size().boundedTo(viewport.size()));
    // The grab region of the input and the picture on the display, as the engine reads them.
    video.inputArea = viewport;
    video.activeArea = scaled;

    // Must come before savePreset(), which gets no video properties of its own: they have to be in
    // the working preset by then.
    ArchiveCommands::configureEditPreset(std::nullopt, video, std::nullopt, std::nullopt, working->fadeTime(), MergeKey{});
    // The fade box holds whole numbers from 0 to 10 and is stored times 1000, so 3 becomes 3000.
    ArchiveCommands::savePreset(uint32_t(slot), m_presetPage->nameEdit()->text(),
                                int64_t(m_presetPage->fadeBox()->value()) * 1000, CapturePreset::Video,
                                Pylon::bitvector());
    TranslatableWidget<Tessella::Dialog>::accept();
}

void VideoInputWizard::reject()
{
    // Fetches the working preset again and compares it with the copy from the constructor, so
    // cancelling without a change issues no edit command.
    const PresetPtr working = workingPreset();
    if (working && working->getVideoProperties() && *working->getVideoProperties() != m_saved)
        ArchiveCommands::configureEditPreset(std::nullopt, m_saved, std::nullopt, std::nullopt, working->fadeTime(),
                                             MergeKey{});
    TranslatableWidget<Tessella::Dialog>::reject();
}
