/*
 * Turns a width and height entered in metres, feet or pixels into the show's workspace size,
 * writing unit, pitch and size straight into the shared record. Lengths travel between the steps
 * in millimetres; the current mapper converts them to and from what the boxes show. With a given
 * pitch an edit sets the ranges and then the size, length divided by pitch; in Free Scale the
 * pitch is worked out first, from the lengths and the chosen resolution, and the size follows from
 * it. Ranges, size and labels all read the pitch, so it has to be in the record before they are
 * updated. Code that fills the boxes blocks their signals, or its own values would come back as
 * edits.
 */
#include "workspace_area_page.h"
#include "input/clamping_spin_box.h"

#include "show_objects/objects/project/project_properties.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace NewShow {

namespace {

// One inch is 25.4 mm, so this is 1 / 25.4.
constexpr double kInchesPerMillimetre = 0.0393700787;
// In millimetres. It keeps the computed pitch above zero, since lengths are divided by it
// afterwards.
constexpr double kMinimumFreeScalePitch = 0.1;
constexpr int kPitchesPerSide = 20; // the smallest workspace side, in pixels of the pitch
// The pitch follows the area in Free Scale and so cannot limit it. A fixed 200 mm per pixel does:
// a limit of 1920 pixels would allow 384 m.
constexpr double kFreeScaleMillimetresPerPixel = 200.0;
const QSize kFullHd(1920, 1080);

// Both parts are cut down, not rounded: 1000 mm is 39.37 inches and reads 3'3".
QString feetAndInches(double millimetres)
{
    const double inches = millimetres * kInchesPerMillimetre;
    const double feet = std::floor(inches / 12.0);
    return QStringLiteral("%1'%2\"").arg(feet).arg(int(std::fmod(inches, 12.0)));
}

} // namespace

// Builds the widgets without their texts, which retranslate() fills in, and without show values,
// which initializePage() sets.
WorkspaceAreaPage::WorkspaceAreaPage(ShowSettings *record, QWidget *wizard)
    : TranslatableWidget<QWizardPage>(wizard)
    , m_record(record)
{
    // mapper() reads the record, so m_record has to be set by now. Pixels is only the starting
    // unit, until applyMode() or onUnitsChanged() picks another.
    m_entry = mapper(Pixels);
    m_inches = mapper(Inches);

    m_areaGroup = new QGroupBox(this);
    m_unitsLabel = new QLabel(m_areaGroup);
    m_units = new QComboBox(m_areaGroup);
    // The unit is kept as item data and looked up with findData(), so neither the order nor the
    // translated text of the entries matters.
    for (unsigned int unit : {unsigned(Meters), unsigned(Feet), unsigned(Pixels)})
        m_units->addItem(QString(), unit);
    auto makeBox = [this] { return new ClampingDoubleSpinBox(m_areaGroup); };
    // Whole inches up to 11, because twelve are carried by the feet box. The box stays hidden
    // until onUnitsChanged() meets Feet.
    auto makeInchesBox = [this] {
        auto *box = new ClampingDoubleSpinBox(m_areaGroup);
        box->setDecimals(0);
        box->setSuffix(positionUnitsSuffix(Inches));
        box->setRange(0, 11);
        box->setVisible(false);
        return box;
    };
    m_widthLabel = new QLabel(m_areaGroup);
    m_width = makeBox();
    m_widthInches = makeInchesBox();
    m_heightLabel = new QLabel(m_areaGroup);
    m_height = makeBox();
    m_heightInches = makeInchesBox();
    m_resolutionLabel = new QLabel(m_areaGroup);
    m_resolution = new QComboBox(m_areaGroup);
    fillResolutions();

    auto *grid = new QGridLayout(m_areaGroup);
    grid->addWidget(m_unitsLabel, 0, 0);
    grid->addWidget(m_units, 0, 1);
    auto *widthRow = new QHBoxLayout;
    widthRow->addWidget(m_width, 1);
    widthRow->addWidget(m_widthInches);
    grid->addWidget(m_widthLabel, 1, 0);
    grid->addLayout(widthRow, 1, 1);
    auto *heightRow = new QHBoxLayout;
    heightRow->addWidget(m_height, 1);
    heightRow->addWidget(m_heightInches);
    grid->addWidget(m_heightLabel, 2, 0);
    grid->addLayout(heightRow, 2, 1);
    grid->addWidget(m_resolutionLabel, 3, 0);
    grid->addWidget(m_resolution, 3, 1);
    grid->setColumnStretch(1, 1);

    m_infoGroup = new QGroupBox(this);
    m_pitchLabel = new QLabel(m_infoGroup);
    m_areaLabel = new QLabel(m_infoGroup);
    m_pitchValue = new QLabel(m_infoGroup);
    m_pixelsValue = new QLabel(m_infoGroup);
    m_metresValue = new QLabel(m_infoGroup);
    m_feetValue = new QLabel(m_infoGroup);
    auto *infoGrid = new QGridLayout(m_infoGroup);
    infoGrid->addWidget(m_pitchLabel, 0, 0);
    infoGrid->addWidget(m_pitchValue, 0, 1);
    infoGrid->addWidget(m_areaLabel, 1, 0);
    infoGrid->addWidget(m_pixelsValue, 1, 1);
    infoGrid->addWidget(m_metresValue, 2, 1);
    infoGrid->addWidget(m_feetValue, 3, 1);
    infoGrid->setColumnStretch(1, 1);

    m_warning = new QLabel(this);
    m_warning->setWordWrap(true);
    m_warning->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_areaGroup);
    layout->addWidget(m_infoGroup);
    layout->addWidget(m_warning);
    layout->addStretch();

    // Connected only after the lists are filled: the first entry added to an empty combo box
    // becomes current and would already call the slot.
    connect(m_units, qOverload<int>(&QComboBox::currentIndexChanged), this, &WorkspaceAreaPage::onUnitsChanged);
    for (QDoubleSpinBox *box : {m_width, m_widthInches, m_height, m_heightInches})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &WorkspaceAreaPage::onAreaEdited);
    connect(m_resolution, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &WorkspaceAreaPage::onResolutionChanged);
}

// Also the key by which fillResolutions(), initializePage() and onResolutionChanged() find an
// entry again, so list and searches have to share this format.
QString WorkspaceAreaPage::resolutionText(const QSize &size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

void WorkspaceAreaPage::fillResolutions()
{
    // The order counts: onResolutionChanged() warns for entries placed after 1920x1080, and each
    // of those exceeds it in at least one direction. A new size has to go on the right side of
    // that entry.
    static const QSize kResolutions[] = {{800, 600},   {1024, 768},  {1280, 1024}, {720, 480},   {720, 576},
                                         {1280, 720},  {1920, 1080}, {1920, 1200}, {2048, 1152}, {2560, 1440},
                                         {2560, 1600}, {3840, 2160}, {4096, 2160}};
    const QSize limit = Platform::maxWorkspaceSize();
    for (const QSize &size : kResolutions) {
        // Both sides have to fit the platform's limit; a size too large in one direction is left
        // out.
        if (size.width() <= limit.width() && size.height() <= limit.height())
            m_resolution->addItem(resolutionText(size), size);
    }
    // Where the limit has removed Full HD, findText() gives -1 and nothing is selected;
    // updateFreeScalePitch() then returns without a change.
    m_resolution->setCurrentIndex(m_resolution->findText(resolutionText(kFullHd)));
}

// Mappers made here follow the record's mode and pitch, not the open show's.
UnitsMapper *WorkspaceAreaPage::mapper(unsigned int unit)
{
    UnitsMapper *found = m_cache.mapper(unit);
    // Set again at each fetch, because mode or pitch may have changed since the mapper was last
    // used.
    if (found)
        found->setPixelScale(m_record->interpolationMode, m_record->pixelPitch);
    return found;
}

// Feet is the one unit spread over two boxes; the others use the main box alone.
bool WorkspaceAreaPage::feetEntry() const
{
    return m_entry->unit() == Feet;
}

// In millimetres, whatever the unit. In Feet the two boxes are added: 6 feet and 3 inches give
// 1828.8 + 76.2, about 1905 mm.
double WorkspaceAreaPage::widthValue() const
{
    return m_entry->value(m_width) + (feetEntry() ? m_inches->value(m_widthInches) : 0.0);
}

double WorkspaceAreaPage::heightValue() const
{
    return m_entry->value(m_height) + (feetEntry() ? m_inches->value(m_heightInches) : 0.0);
}

// Shows a length in the current unit without setting off onAreaEdited(). In Feet it is split into
// whole feet and whole inches and the rest is cut: 2000 mm is 78.74 inches, shown as 6 and 6.
// Reading the boxes back can therefore give slightly less than was put in.
void WorkspaceAreaPage::showDimension(QDoubleSpinBox *box, QDoubleSpinBox *inchesBox, double millimetres)
{
    const QSignalBlocker boxBlocker(box);
    const QSignalBlocker inchesBlocker(inchesBox);
    if (feetEntry()) {
        const double inches = millimetres * kInchesPerMillimetre;
        box->setValue(std::floor(inches / 12.0));
        inchesBox->setValue(std::trunc(std::fmod(inches, 12.0)));
    } else {
        m_entry->setValue(box, millimetres);
    }
}

void WorkspaceAreaPage::setWidthValue(double millimetres)
{
    showDimension(m_width, m_widthInches, millimetres);
}

void WorkspaceAreaPage::setHeightValue(double millimetres)
{
    showDimension(m_height, m_heightInches, millimetres);
}

// Takes the boxes as the source and rounds to the nearest pixel: 10000 mm at a pitch of 5.2 mm is
// 1923.08, so 1923. No side goes below the pitch rounded up, which is at least 1 for a positive
// pitch. The pitch must not be zero.
void WorkspaceAreaPage::updateWorkspaceSize()
{
    const double pitch = m_record->pixelPitch;
    const int least = int(std::ceil(pitch));
    m_record->workspaceSize = QSize(std::max(int(std::lround(widthValue() / pitch)), least),
                                    std::max(int(std::lround(heightValue() / pitch)), least));
    updateAreaInfo();
}

// The way back from updateWorkspaceSize(): the boxes show what the whole pixels really measure, to
// the nearest millimetre. 1923 pixels at 5.2 mm are 9999.6 mm, shown as 10000 mm.
void WorkspaceAreaPage::showWorkspaceSize()
{
    const double pitch = m_record->pixelPitch;
    setWidthValue(std::round(m_record->workspaceSize.width() * pitch));
    setHeightValue(std::round(m_record->workspaceSize.height() * pitch));
}

// Sets the limits of the boxes for a pitch and lifts lengths that are too short. Call it after the
// unit, the mode or the pitch changes, once m_entry is the mapper in use.
void WorkspaceAreaPage::updateRanges(double pitch)
{
    const QSize limit = Platform::maxWorkspaceSize();
    const double perPixel = m_record->interpolationMode == ShowObjects::FreeScale ? kFreeScaleMillimetresPerPixel : pitch;
    m_entry->setMaximum(m_width, limit.width() * perPixel);
    m_entry->setMaximum(m_height, limit.height() * perPixel);
    // Read before the minimum goes up, since a raised minimum can change a box's value and the
    // tests at the end would miss the short entry.
    const double width = widthValue();
    const double height = heightValue();
    const double least = kPitchesPerSide * pitch;
    m_entry->setMinimum(m_width, least);
    m_entry->setMinimum(m_height, least);
    {
        // Raising the minimum moves an inches box from 0 to 1, and without the blockers that would
        // call onAreaEdited() and come back here.
        const QSignalBlocker widthBlocker(m_widthInches);
        const QSignalBlocker heightBlocker(m_heightInches);
        // With no feet entered at least one inch has to remain, or the length could be zero.
        m_widthInches->setMinimum(std::abs(m_width->value()) < 1e-12 ? 1 : 0);
        m_heightInches->setMinimum(std::abs(m_height->value()) < 1e-12 ? 1 : 0);
    }
    // Set through setWidthValue() so that Feet gets its inches as well: at a pitch of 5 mm the
    // least side is 100 mm, shown as 0 feet and 3 inches.
    if (least > width)
        setWidthValue(least);
    if (least > height)
        setHeightValue(least);
}

// Finds the pitch at which the whole area fits the resolution. The larger ratio wins: 10000 x 8000
// mm on 1920x1080 gives 5.21 and 7.41, so the pitch is 7.41 mm and the workspace becomes 1350 x
// 1080 pixels.
void WorkspaceAreaPage::updateFreeScalePitch(int resolutionItem)
{
    const QSize resolution = m_resolution->itemData(resolutionItem).toSize();
    // An index of -1 has no data and gives an empty size. Leaving here also avoids dividing by
    // zero.
    if (resolution.isEmpty())
        return;
    const double pitch = std::max({heightValue() / resolution.height(), widthValue() / resolution.width(),
                                   kMinimumFreeScalePitch});
    // Record and mappers get the new pitch first, as the ranges and the size below are computed
    // with it.
    m_record->pixelPitch = pitch;
    m_cache.setPixelScale(m_record->interpolationMode, pitch);
    updateRanges(pitch);
    updatePitchInfo();
    updateWorkspaceSize();
    updateAreaInfo();
}

// Makes a unit the one of the boxes. initializePage() and applyMode() also call it directly, with
// the combo box's signals blocked.
void WorkspaceAreaPage::onUnitsChanged(int item)
{
    if (item < 0)
        return;
    const unsigned int unit = m_units->itemData(item).toUInt();
    m_entry = mapper(unit);
    // The record keeps the small unit, Inches for Feet and Millimeters for Meters;
    // initializePage() maps them back to entries.
    m_record->positionUnits = unit == Feet ? Inches : unit == Meters ? Millimeters : Pixels;
    m_entry->configureSpinBox(m_width);
    m_entry->configureSpinBox(m_height);
    updateRanges(m_record->pixelPitch);
    m_widthInches->setVisible(unit == Feet);
    m_heightInches->setVisible(unit == Feet);
    if (unit == Pixels) {
        // Dropping the decimals rounds the value, which may send a change that is no edit by the
        // user.
        const QSignalBlocker widthBlocker(m_width);
        const QSignalBlocker heightBlocker(m_height);
        m_width->setDecimals(0);
        m_height->setDecimals(0);
    }
    // In Free Scale the numbers stay and mean the new unit until the next edit sets the pitch.
    if (m_record->interpolationMode != ShowObjects::FreeScale)
        showWorkspaceSize();
    updatePitchInfo();
    updateAreaInfo();
}

// Hiding the row takes it out of the open list; disabling it also keeps the keyboard and the wheel
// from stepping onto it. A model or view of another kind is left as it is.
void WorkspaceAreaPage::setItemShown(QComboBox *combo, int item, bool shown)
{
    if (auto *model = qobject_cast<QStandardItemModel *>(combo->model())) {
        if (QStandardItem *entry = model->item(item))
            entry->setEnabled(shown);
    }
    if (auto *view = qobject_cast<QListView *>(combo->view()))
        view->setRowHidden(item, !shown);
}

// Fits unit, limits and visible widgets to a mode. OneToOne goes to Pixels and Free Scale to
// Meters, where Pixels is also taken out of the list because the pitch is a result there; other
// modes keep the unit.
void WorkspaceAreaPage::applyMode(uint8_t mode)
{
    m_cache.setPixelScale(mode, m_record->pixelPitch);
    const unsigned int before = m_entry->unit();
    unsigned int unit = before;
    if (mode == ShowObjects::OneToOne)
        unit = Pixels;
    else if (mode == ShowObjects::FreeScale)
        unit = Meters;
    m_entry = mapper(unit);
    updateRanges(m_record->pixelPitch);
    const bool oneToOne = mode == ShowObjects::OneToOne;
    m_unitsLabel->setEnabled(!oneToOne);
    m_units->setEnabled(!oneToOne);
    m_infoGroup->setVisible(!oneToOne);
    const bool freeScale = mode == ShowObjects::FreeScale;
    setItemShown(m_units, m_units->findData(unsigned(Pixels)), !freeScale);
    m_resolutionLabel->setVisible(freeScale);
    m_resolution->setVisible(freeScale);
    if (unit != before) {
        const int item = m_units->findData(unit);
        {
            // The slot is called by hand, so it runs exactly once, even if the combo box already
            // stands on this entry and would send nothing.
            const QSignalBlocker blocker(m_units);
            m_units->setCurrentIndex(item);
        }
        onUnitsChanged(item);
    }
    updatePitchInfo();
    updateAreaInfo();
}

// Puts the page back to its starting values each time the wizard initialises it. All signals are
// blocked throughout, and the handlers needed are called by hand in a fixed order.
void WorkspaceAreaPage::initializePage()
{
    const QSignalBlocker unitsBlocker(m_units);
    const QSignalBlocker widthBlocker(m_width);
    const QSignalBlocker widthInchesBlocker(m_widthInches);
    const QSignalBlocker heightBlocker(m_height);
    const QSignalBlocker heightInchesBlocker(m_heightInches);
    const QSignalBlocker resolutionBlocker(m_resolution);

    applyMode(m_record->interpolationMode);
    // A Meters value means the Meters entry, as Millimeters does: both store Millimeters.
    const uint32_t units = m_record->positionUnits;
    const unsigned int entry = (units == Millimeters || units == Meters) ? Meters : units == Inches ? Feet : Pixels;
    const int item = m_units->findData(entry);
    m_units->setCurrentIndex(item);
    onUnitsChanged(item);

    m_resolution->setCurrentIndex(m_resolution->findText(resolutionText(kFullHd)));
    // With a given pitch the starting size comes from these boxes: updateWorkspaceSize() below
    // computes it from them, which gives about 1920x1080 where the limits allow it.
    setWidthValue(kFullHd.width() * m_record->pixelPitch);
    setHeightValue(kFullHd.height() * m_record->pixelPitch);
    if (m_record->interpolationMode == ShowObjects::FreeScale) {
        // 10 m by 5.625 m has the shape of 1920x1080, so both ratios give the same pitch, about
        // 5.21 mm.
        setWidthValue(10000.0);
        setHeightValue(5625.0);
        updateFreeScalePitch(m_resolution->currentIndex());
    } else {
        m_record->workspaceSize = Platform::maxWorkspaceSize();
        m_cache.setPixelScale(m_record->interpolationMode, m_record->pixelPitch);
        updateRanges(m_record->pixelPitch);
        updatePitchInfo();
        updateWorkspaceSize();
        updateAreaInfo();
        showWorkspaceSize();
    }
    updatePitchInfo();
    updateAreaInfo();
    // The warning may still be showing from an earlier visit, and the blocked signals have not
    // updated it.
    m_warning->setVisible(false);
}

void WorkspaceAreaPage::onAreaEdited()
{
    // The pixels follow from the chosen resolution here, so an edit of the area leaves the warning
    // to onResolutionChanged().
    if (m_record->interpolationMode == ShowObjects::FreeScale) {
        updateFreeScalePitch(m_resolution->currentIndex());
        return;
    }
    // Edits below the smallest side are raised at once, and a Feet entry of 0 needs an inch.
    updateRanges(m_record->pixelPitch);
    updateWorkspaceSize();
    // One side over Full HD is enough: 1000 x 1200 warns too.
    m_warning->setVisible(m_record->workspaceSize.width() > kFullHd.width()
                          || m_record->workspaceSize.height() > kFullHd.height());
}

void WorkspaceAreaPage::onResolutionChanged(int item)
{
    updateFreeScalePitch(item);
    m_warning->setVisible(item > m_resolution->findText(resolutionText(kFullHd)));
}

// Two decimals are for display only, 5.2083 reads 5.21mm; calculations use the record's full
// value.
void WorkspaceAreaPage::updatePitchInfo()
{
    m_pitchValue->setText(QString::number(m_record->pixelPitch, 'f', 2) + QStringLiteral("mm"));
}

void WorkspaceAreaPage::updateAreaInfo()
{
    updatePitchInfo();
    // applyMode() hides the info box in this mode, so its other labels need no update.
    if (m_record->interpolationMode == ShowObjects::OneToOne)
        return;
    const QSize size = m_record->workspaceSize;
    const double pitch = m_record->pixelPitch;
    m_pixelsValue->setText(QStringLiteral("%1 x %2px").arg(size.width()).arg(size.height()));
    // Millimetres times 0.001 are metres, with up to six significant digits: 1920 pixels at 2.6 mm
    // read 4.992.
    m_metresValue->setText(QString::number(size.width() * pitch * 0.001, 'g', 6) + QStringLiteral(" x ")
                           + QString::number(size.height() * pitch * 0.001, 'g', 6) + QStringLiteral("m"));
    m_feetValue->setText(feetAndInches(size.width() * pitch) + QStringLiteral(" x ")
                         + feetAndInches(size.height() * pitch));
}

void WorkspaceAreaPage::retranslate()
{
    m_areaGroup->setTitle(tr("Workspace Area"));
    m_unitsLabel->setText(tr("Units") + QLatin1Char(':'));
    m_widthLabel->setText(tr("Width") + QLatin1Char(':'));
    m_heightLabel->setText(tr("Height") + QLatin1Char(':'));
    m_resolutionLabel->setText(tr("Resolution") + QLatin1Char(':'));
    // The boxes are configured anew, so Pixels has to lose its decimals again, as in
    // onUnitsChanged().
    m_entry->configureSpinBox(m_width);
    m_entry->configureSpinBox(m_height);
    if (m_entry->unit() == Pixels) {
        m_width->setDecimals(0);
        m_height->setDecimals(0);
    }
    m_infoGroup->setTitle(tr("Workspace Info"));
    m_pitchLabel->setText(tr("Pixel Pitch") + QLatin1Char(':'));
    m_areaLabel->setText(tr("Workspace Area") + QLatin1Char(':'));
    m_warning->setText(tr("This show is only compatible with T6-KX, T6-LX and R6-UD, as older T6 system controllers "
                          "do not support a workspace area higher than 1920x1080."));
    // An entry carries the name of the unit the record stores for it, so Meters is named after
    // Millimeters and Feet after Inches.
    m_units->setItemText(m_units->findData(unsigned(Meters)), positionUnitsName(Millimeters));
    m_units->setItemText(m_units->findData(unsigned(Feet)), positionUnitsName(Inches));
    m_units->setItemText(m_units->findData(unsigned(Pixels)), positionUnitsName(Pixels));
    updatePitchInfo();
    updateAreaInfo();
}

} // namespace NewShow
