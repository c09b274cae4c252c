/*
 * Ties the grid, cabling and start number controls to the shared Properties and keeps the preview
 * scene in step with them. An edit is written to Properties first, and the scene is then
 * renumbered from Properties, not from the controls. Grid changes take a round trip: the boxes
 * call the setters, and dimensionsChanged comes back to onDimensionsChanged, which writes the
 * boxes with their signals blocked so that the loop ends there. Whether the page is complete rests
 * on a cached flag that has to be refreshed whenever the grid or the start number changes.
 */
#include "layout_page.h"
#include "input/clamping_spin_box.h"

#include "discovered_devices.h"
#include "layout_wizard_plan_scene.h"

#include "main/show_values.h"

#include "binding/corner_name.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Layout {

namespace {

Archive::TypedObjectPtr<ShowObjects::FixtureDirectory> fixtureDirectory()
{
    return Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                            ShowObjects::FixtureDirectoryId);
}

} // namespace

LayoutPage::LayoutPage(Properties *properties, const DetectedChains *chains, LayoutWizardPlanScene *scene,
                       const FixtureLibrary *library, QWidget *parent)
    : TranslatableWidget<QWizardPage>(parent)
    , m_properties(properties)
    , m_chains(chains)
    , m_library(library)
    , m_scene(scene)
{
    m_dimensionsBox = new QGroupBox(this);
    auto *dimensionsLayout = new QVBoxLayout(m_dimensionsBox);
    auto *dimensionsGrid = new QGridLayout;
    m_widthLabel = new QLabel(m_dimensionsBox);
    m_width = new ClampingSpinBox(m_dimensionsBox);
    m_width->setMinimum(1);
    m_heightLabel = new QLabel(m_dimensionsBox);
    m_height = new ClampingSpinBox(m_dimensionsBox);
    m_height->setMinimum(1);
    dimensionsGrid->addWidget(m_widthLabel, 0, 0);
    dimensionsGrid->addWidget(m_width, 0, 1);
    dimensionsGrid->addWidget(m_heightLabel, 1, 0);
    dimensionsGrid->addWidget(m_height, 1, 1);
    dimensionsLayout->addLayout(dimensionsGrid);
    dimensionsLayout->addStretch();
    m_warning = new QLabel(m_dimensionsBox);
    m_warning->setWordWrap(true);
    m_warning->hide();
    dimensionsLayout->addWidget(m_warning);

    m_cablingBox = new QGroupBox(this);
    auto *cablingGrid = new QGridLayout(m_cablingBox);
    m_directionLabel = new QLabel(m_cablingBox);
    m_direction = new QComboBox(m_cablingBox);
    m_directionItems = addRetranslationEntry(EnumCombo<Direction>::create(
        m_direction, Vertical, [](Direction d) { return directionName(d); }));
    m_cornerLabel = new QLabel(m_cablingBox);
    m_corner = new QComboBox(m_cablingBox);
    m_cornerItems = addRetranslationEntry(EnumCombo<Pylon::Corner>::create(
        m_corner, Pylon::BottomRightCorner, [](Pylon::Corner c) { return Pylon::cornerName(c); }));
    m_multipleChains = new QCheckBox(m_cablingBox);
    m_daisyChainLabel = new QLabel(m_cablingBox);
    m_daisyChain = new ClampingSpinBox(m_cablingBox);
    m_daisyChain->setMinimum(1);
    m_startLabel = new QLabel(m_cablingBox);
    m_start = new ClampingSpinBox(m_cablingBox);
    m_start->setMinimum(1);
    // startNumber is a uint16_t, so with this maximum the cast in onStartNumberChanged loses
    // nothing.
    m_start->setMaximum(65535);
    cablingGrid->addWidget(m_directionLabel, 0, 0);
    cablingGrid->addWidget(m_direction, 0, 1);
    cablingGrid->addWidget(m_cornerLabel, 1, 0);
    cablingGrid->addWidget(m_corner, 1, 1);
    cablingGrid->addWidget(m_multipleChains, 2, 0, 1, 2);
    auto *chainRow = new QHBoxLayout;
    chainRow->addWidget(m_daisyChainLabel);
    chainRow->addStretch();
    chainRow->addWidget(m_daisyChain);
    cablingGrid->addLayout(chainRow, 3, 0, 1, 2);
    cablingGrid->addWidget(m_startLabel, 4, 0);
    cablingGrid->addWidget(m_start, 4, 1);

    m_view = new LayoutWizardPlanView(m_scene, this);
    m_view->ensureVisible(0, 0, 1, 1, 50, 50);

    auto *layout = new QVBoxLayout(this);
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_dimensionsBox, 1);
    controls->addWidget(m_cablingBox, 2);
    layout->addLayout(controls);
    layout->addWidget(m_view, 1);

    // The controls take their first values before the signals are connected, so that filling them
    // in does not run the handlers.
    m_directionItems->setValue(m_properties->direction);
    m_cornerItems->setValue(m_properties->corner);
    updateDaisyChainControls();

    connect(m_properties, &Properties::dimensionsChanged, this, [this](const QSize &d) { onDimensionsChanged(d); });
    // The setters may lower the other side to keep the fixture limit, so the boxes are not final
    // until dimensionsChanged has come back.
    connect(m_width, qOverload<int>(&QSpinBox::valueChanged), m_properties, &Properties::setWidth);
    connect(m_height, qOverload<int>(&QSpinBox::valueChanged), m_properties, &Properties::setHeight);
    connect(m_direction, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { onDirectionChanged(); });
    connect(m_corner, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { onCornerChanged(); });
    connect(m_multipleChains, &QCheckBox::toggled, this, [this](bool on) { onMultipleDaisyChainsToggled(on); });
    connect(m_daisyChain, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { onDaisyChainSizeChanged(v); });
    connect(m_start, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { onStartNumberChanged(v); });
}

// Also called from initializePage, because the box title depends on the source and the operator
// may have changed that on an earlier page since the texts were last set.
void LayoutPage::retranslate()
{
    m_dimensionsBox->setTitle(tr("Layout Dimensions"));
    m_widthLabel->setText(tr("Width:"));
    m_heightLabel->setText(tr("Height:"));
    m_directionLabel->setText(tr("Direction:"));
    m_cornerLabel->setText(tr("Start Corner:"));
    m_multipleChains->setText(tr("Multiple daisy-chains"));
    m_multipleChains->setToolTip(tr("Has multiple daisy-chains, for example a network switch is being used"));
    m_startLabel->setText(tr("Start Number:"));
    m_warning->setText(tr("The chosen IDs are already taken, please re-number or adjust dimensions to continue."));
    setDaisyChainLabel();
    m_cablingBox->setTitle(m_properties->isDiscoveredDevices() ? tr("Cabling") : tr("Numbering"));
}

void LayoutPage::setDaisyChainLabel()
{
    m_daisyChainLabel->setText(m_properties->direction == Horizontal ? tr("Number of rows per daisy-chain:")
                                                                     : tr("Number of columns per daisy-chain:"));
}

// Sets up the page each time it is entered, in a fixed order: the ranges of the boxes, then the
// default grid, then the start number, which needs the fixture count of that grid. The final page
// rule comes last.
void LayoutPage::initializePage()
{
    const int n = m_properties->maximumFixtureCount();
    {
        // Lowering a maximum can lower the value of a box too. Unblocked, that would write a
        // half-prepared grid into Properties.
        const QSignalBlocker blockWidth(m_width);
        const QSignalBlocker blockHeight(m_height);
        int maxWidth = n;
        int maxHeight = n;
        const QSize canvas = ShowValues::currentCanvasSize();
        const double pitch = ShowValues::currentPixelPitch();
        const QSizeF cell = m_properties->fixtureSize;
        if (canvas.isValid() && pitch > 0 && cell.width() > 0 && cell.height() > 0) {
            // A cell takes whole pixels, rounded up, and only whole cells count. With a pitch of
            // 3, a cell 500 wide takes ceil(166.7) = 167 pixels, so a canvas 1920 wide offers
            // int(11.49) = 11 columns, or n if that is less.
            const double cellWidth = std::ceil(cell.width() / pitch);
            const double cellHeight = std::ceil(cell.height() / pitch);
            maxWidth = std::min(n, int(canvas.width() / cellWidth));
            maxHeight = std::min(n, int(canvas.height() / cellHeight));
        }
        m_width->setMaximum(std::max(1, maxWidth));
        m_height->setMaximum(std::max(1, maxHeight));
    }
    QSize defaults(0, 0);
    if (n > 0) {
        // Aims at a nearly square grid that needs no more than n fixtures. For n = 30, m is 5:
        // discovered devices start at 5 by 6, library fixtures at 4 by 4 because both sides are
        // capped at 4. For 7 devices the grid is 2 by 3 and one device is left over. With n at 0
        // or below the grid stays 0 by 0 and the page cannot be completed.
        const int m = int(std::floor(std::sqrt(double(n))));
        if (m_properties->isDiscoveredDevices())
            defaults = QSize(m, m > 0 ? n / m : 0);
        else
            defaults = QSize(std::min(m, 4), m > 0 ? std::min(n / m, 4) : 0);
    }
    // Within what the boxes offer: the grid built is always the grid they show. The dimensions
    // may already hold these values: the controls follow either way.
    if (defaults.width() > 0 && defaults.height() > 0)
        defaults = defaults.boundedTo(QSize(m_width->maximum(), m_height->maximum()));
    m_properties->setDimensions(defaults);
    onDimensionsChanged(m_properties->dimensions);

    const uint16_t start = chooseStartNumber();
    {
        // Blocked because the handler would renumber and check the numbers before the preview has
        // been updated; the calls below do that work once.
        const QSignalBlocker block(m_start);
        m_start->setValue(start);
    }
    m_properties->startNumber = start;
    updatePreview();
    renumber();
    retranslate();
    updateNumbersTaken();
    applyFinalPageRule();
}

// Finds the lowest start with room for the whole grid in one pass over the numbers in ascending
// order, moving the candidate past each number that falls inside its range. With 4 fixtures and
// the numbers 1, 2, 5 and 10 taken, b goes 1, 2, 3, then 6, since 5 lies in 3 to 6; 10 lies
// outside 6 to 9, so the result is 6.
uint16_t LayoutPage::chooseStartNumber() const
{
    // Show numbers are doubles and an MVR import may bring any up to 2^32: they are compared
    // as they are, never narrowed to the 16 bits of the start field.
    int64_t b = 1;
    const int64_t count = m_properties->fixtureCount();
    if (const auto directory = fixtureDirectory()) {
        for (const auto &entry : directory->map) {
            // Rounded down, so a fixture numbered 5.5 blocks the whole number 5.
            const double g = std::floor(entry.first);
            if (g >= double(b) && g < double(b + count))
                b = int64_t(g) + 1;
        }
    }
    // Within what the start box offers: the numbers shown are the numbers built.
    return uint16_t(std::clamp<int64_t>(b, 1, std::max<int64_t>(1, m_start->maximum())));
}

bool LayoutPage::numbersTaken() const
{
    if (m_properties->fixtureCount() <= 0)
        return false;
    const auto directory = fixtureDirectory();
    if (!directory)
        return false;
    // The first number at or above the start decides alone, as later ones are larger. For a range
    // of 6 to 9, a first hit of 9 means taken and 10 means free.
    const auto first = directory->map.lower_bound(double(m_properties->startNumber));
    return first != directory->map.end() && first->first <= double(m_properties->lastNumber());
}

// The flag is stored before completeChanged is emitted, because the wizard answers that signal by
// calling isComplete(), which reads it.
void LayoutPage::updateNumbersTaken()
{
    const bool taken = numbersTaken();
    const bool changed = taken != m_numbersTaken;
    m_numbersTaken = taken;
    m_warning->setVisible(taken);
    if (changed)
        emit completeChanged();
}

bool LayoutPage::isComplete() const
{
    return m_properties->fixtureCount() > 0 && !m_numbersTaken;
}

bool LayoutPage::topologyFollows() const
{
    if (!m_properties->isDiscoveredDevices())
        return false;
    // A split counts only from a size of 2 upwards; ticking the checkbox with the size still at 1
    // does not bring the topology page.
    return (m_chains && m_chains->chainCount() >= 2)
        || (m_properties->multipleDaisyChains && m_properties->daisyChainSize > 1);
}

// A final page offers the Finish button. The answer changes with the split, so this has to run
// again after each change to the checkbox or the size.
void LayoutPage::applyFinalPageRule()
{
    setFinalPage(!topologyFollows());
}

// The order matters: the fixture count sets the highest start number, the start number is brought
// within it, and only then can the range be checked and drawn.
void LayoutPage::onDimensionsChanged(const QSize &dimensions)
{
    {
        const QSignalBlocker blockWidth(m_width);
        const QSignalBlocker blockHeight(m_height);
        m_width->setValue(dimensions.width());
        m_height->setValue(dimensions.height());
    }
    {
        const QSignalBlocker block(m_start);
        // Keeps the last number within 16 bits: 2000 fixtures allow a start of at most 63535,
        // which ends at 65534.
        m_start->setMaximum(std::max(1, 65535 - m_properties->fixtureCount()));
    }
    // The box may already have lowered its own value to the new maximum, but its signal was
    // blocked, so Properties has to be corrected here.
    if (m_properties->startNumber > m_start->maximum()) {
        m_properties->startNumber = uint16_t(m_start->maximum());
        const QSignalBlocker block(m_start);
        m_start->setValue(m_properties->startNumber);
    }
    updateDaisyChainControls();
    updateNumbersTaken();
    updatePreview();
    renumber();
}

void LayoutPage::onDirectionChanged()
{
    m_properties->direction = m_direction->currentData().value<Direction>();
    setDaisyChainLabel();
    renumber();
}

void LayoutPage::onCornerChanged()
{
    m_properties->corner = m_corner->currentData().value<Pylon::Corner>();
    renumber();
}

// Unticking leaves daisyChainSize as it is and only clears multipleDaisyChains, which is enough
// for renumber() to pass 0. Ticking restores the remembered size; that starts at 1, the minimum of
// the box.
void LayoutPage::onMultipleDaisyChainsToggled(bool on)
{
    if (on == m_checkBoxState)
        return;
    m_checkBoxState = on;
    if (on) {
        m_properties->daisyChainSize = m_rememberedDaisyChainSize;
        m_properties->multipleDaisyChains = true;
    } else {
        m_properties->multipleDaisyChains = false;
    }
    updateDaisyChainControls();
    renumber();
    applyFinalPageRule();
}

void LayoutPage::onDaisyChainSizeChanged(int value)
{
    m_rememberedDaisyChainSize = value;
    if (!m_checkBoxState)
        return;
    m_properties->daisyChainSize = value;
    m_properties->multipleDaisyChains = true;
    renumber();
    applyFinalPageRule();
}

void LayoutPage::onStartNumberChanged(int value)
{
    m_properties->startNumber = uint16_t(value);
    renumber();
    updateNumbersTaken();
}

void LayoutPage::updateDaisyChainControls()
{
    m_daisyChainLabel->setEnabled(m_checkBoxState);
    m_daisyChain->setEnabled(m_checkBoxState);
    const QSize d = m_properties->dimensions;
    // Chains are split across the cabling direction: horizontal cabling counts rows per chain, so
    // the height is the bound, and vertical cabling counts columns.
    const int maximum = m_properties->direction == Horizontal ? d.height() : d.width();
    const QSignalBlocker block(m_daisyChain);
    m_daisyChain->setMaximum(std::max(1, maximum));
}

void LayoutPage::updatePreview()
{
    const QSizeF total = m_properties->totalSize();
    // A fixture size that is not set is -1 by -1 in Qt; times a 4 by 4 grid that gives -4 by -4,
    // which is invalid and becomes an empty scene.
    m_scene->setSceneRect(QRectF(QPointF(0, 0), total.isValid() ? total : QSizeF(0, 0)));
    m_view->fitScene();
    m_scene->setDimensions(m_properties->dimensions.isValid() ? m_properties->dimensions : QSize(0, 0));
}

void LayoutPage::renumber()
{
    // A chain size of 0 tells the scene that there is no split. Callers must have updated
    // Properties before this.
    m_scene->renumber(m_properties->direction, m_properties->corner,
                      m_properties->multipleDaisyChains ? m_properties->daisyChainSize : 0, m_properties->startNumber);
}

} // namespace Layout
