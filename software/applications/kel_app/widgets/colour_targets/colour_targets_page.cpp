/*
 * Lets the operator choose colour profiles and edit their target primaries and luminance, in
 * number boxes, on a slider or in the chrominance scene. m_profiles is the page's working copy,
 * while the scene and the luminance slider hold the values being edited. An edit ends in
 * startSendTimer, which notes the selected keys; sendTargets later gives the values to
 * CurveBuilder and saves them. A selection change flushes a waiting edit before it loads other
 * profiles. The colour temperature controls are on loan from another panel while the page is
 * shown.
 */
#include "colour_targets_page.h"
#include "input/clamping_spin_box.h"

#include "chrominance_scene.h"
#include "chrominance_widget.h"
#include "colour_profile_delegate.h"
#include "colour_profile_model.h"

#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"
#include "kel_app/archive_commands/pending_edits.h"
#include "containers/semi_scroll_area.h"
#include "curves/curve_builder.h"
#include "fonts/fonts.h"
#include "input/pylon_slider.h"
#include "panel_settings_widget.h"
#include "layout/layout_helpers.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "sections/group_section_box.h"
#include "sections/group_sub_section_box.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_maths.h"
#include "show_objects/objects/devices/node.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using ShowObjects::ColourGamut;
using ShowObjects::ColourTargetKey;

namespace {

enum { Red, Green, Blue };
enum { X, Y };

// The key's id packs four 16-bit numbers, lowest first: three for the type and the calibration
// mode on top. An id of 0x0004000300020001 gives {1, 2, 3, 0} here and 4 from modeOf. The casts
// drop the higher bits.
FixtureTypeKey typeKeyOf(const ColourTargetKey &key)
{
    return {uint16_t(key.id), uint16_t(key.id >> 16), uint16_t(key.id >> 32), 0};
}

uint16_t modeOf(const ColourTargetKey &key) { return uint16_t(key.id >> 48); }

// Luminance is not looked at: it is an integer and cannot be NaN. One bad coordinate is enough to
// keep storeTargets from writing the whole gamut.
bool hasNaN(const ColourGamut &g)
{
    for (double v : {g.whiteX, g.whiteY, g.redX, g.redY, g.greenX, g.greenY, g.blueX, g.blueY})
        if (std::isnan(v))
            return true;
    return false;
}

QFrame *verticalLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    return line;
}

} // namespace

ColourTargetsPage::ColourTargetsPage(QWidget *parent) : TranslatableWidget<QWidget>(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    m_scene = new ChrominanceScene(this);
    m_sendTimer = new QTimer(this);
    // Single shot, and startSendTimer leaves a running timer alone, so a long drag sends about
    // once per kSendDelayMs instead of waiting for the drag to end.
    m_sendTimer->setSingleShot(true);
    m_sendTimer->setInterval(kSendDelayMs);
    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(kEditHoldMs);
    // sendTargets restarts this timer on every send. Sends closer together than kEditHoldMs
    // therefore share one edit sequence number, and with it one merge key; after a longer pause
    // the next send begins a new step.
    connect(m_holdTimer, &QTimer::timeout, this, [this] { ++m_editSequence; });
    // A save or a step of the undo history takes an edit still waiting to be sent with it.
    m_pendingSend = std::make_unique<PendingEdits::Registration>(
        [this] {
            // The result tells the caller whether anything was waiting. The timer is stopped
            // before sending, so that the same edit does not go out a second time.
            if (!m_sendTimer->isActive())
                return false;
            m_sendTimer->stop();
            sendTargets();
            return true;
        },
        this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(this);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    m_fixturesBox = new GroupSectionBox(m_splitter);
    m_fixturesBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    m_list = new QListView(m_fixturesBox);
    m_list->setObjectName(QStringLiteral("colourProfileList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_fixturesBox->setWidget(m_list);
    m_splitter->addWidget(m_fixturesBox);

    auto *right = new QWidget(m_splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    m_view = new ChrominanceWidget(right);
    m_view->setScene(m_scene);
    rightLayout->addWidget(m_view);
    m_targetsBox = new GroupSectionBox(right);
    m_targetsBox->setSeparatorsVisible(true);
    m_targetsBox->setHeaderAutoFillBackground(false);
    m_targetsBox->setMinimumHeight(240);
    m_targetsBox->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    auto *scroll = new SemiScrollArea(Qt::Horizontal, m_targetsBox);
    scroll->setFrameShape(QFrame::NoFrame);
    // Must run before the connections below: buildStrip creates the boxes, sliders and buttons
    // they refer to.
    m_strip = buildStrip();
    scroll->setWidget(m_strip);
    m_targetsBox->setWidget(scroll);
    rightLayout->addWidget(m_targetsBox);
    m_splitter->addWidget(right);
    m_splitter->setStretchFactor(1, 1);

    for (int p = 0; p < 3; ++p) {
        for (int a = 0; a < 2; ++a) {
            QDoubleSpinBox *box = m_boxes[p][a];
            // A typed value goes to the scene as a full point, so both axes are read even if one
            // changed. This handler does not start the send timer; the point signals of the scene
            // do that through showPoint, the same route a point moved in the scene takes.
            connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, p] {
                const double x = m_boxes[p][X]->value();
                const double y = m_boxes[p][Y]->value();
                if (p == Red)
                    m_scene->setRedPoint(x, y);
                else if (p == Green)
                    m_scene->setGreenPoint(x, y);
                else
                    m_scene->setBluePoint(x, y);
            });
            connect(box, &QDoubleSpinBox::editingFinished, this, [this, p, a] { correctCoordinate(p, a); });
        }
    }
    connect(m_scene, &ChrominanceScene::redPointChanged, this, [this](double x, double y) { showPoint(Red, x, y); });
    connect(m_scene, &ChrominanceScene::greenPointChanged, this, [this](double x, double y) { showPoint(Green, x, y); });
    connect(m_scene, &ChrominanceScene::bluePointChanged, this, [this](double x, double y) { showPoint(Blue, x, y); });
    // Narrowing a range can clamp a box's value. The blockers keep that clamp from being taken for
    // typing and pushed into the scene as a new point.
    connect(m_scene, &ChrominanceScene::gamutBoundingBoxChanged, this, [this](const QPointF &low, const QPointF &high) {
        for (int p = 0; p < 3; ++p) {
            const QSignalBlocker bx(m_boxes[p][X]);
            const QSignalBlocker by(m_boxes[p][Y]);
            m_boxes[p][X]->setRange(low.x(), high.x());
            m_boxes[p][Y]->setRange(low.y(), high.y());
        }
    });
    connect(m_scene, &ChrominanceScene::colourTempRangeChanged, this, &ColourTargetsPage::colourTempRangeChanged);
    // Slider and box pass themselves as the sender, so syncLuminance knows which of the two still
    // has to follow.
    connect(m_luminanceSlider, &QSlider::valueChanged, this, [this](int v) { syncLuminance(v, m_luminanceSlider); });
    connect(m_luminanceBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int v) { syncLuminance(v, m_luminanceBox); });
    connect(m_scene, &ChrominanceScene::maxAchievableLuminanceChanged, this, &ColourTargetsPage::setLuminanceMaximum);
    connect(m_reset, &QPushButton::clicked, this, &ColourTargetsPage::resetToLimits);
    connect(m_modeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ColourTargetsPage::setCalibrationMode);
    connect(m_blackBody, &QCheckBox::toggled, m_scene, &ChrominanceScene::setBlackBodyCurvesVisible);
    connect(m_outlines, &QCheckBox::toggled, m_scene, &ChrominanceScene::setGamutOutlinesVisible);
    connect(m_sendTimer, &QTimer::timeout, this, &ColourTargetsPage::sendTargets);
}

ColourTargetsPage::~ColourTargetsPage()
{
    // The borrowed controls belong to the Setup view's panel: they go back before we go.
    returnTemperatureControls();
}

// Creates the strip without a parent; the scroll area takes ownership in setWidget. Grid row 3 of
// the luminance block stays empty for the borrowed temperature slider and box, between their label
// in row 2 and the notice in row 4.
QWidget *ColourTargetsPage::buildStrip()
{
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("colourTargetStrip"));
    auto *row = new QHBoxLayout(strip);

    auto *luminance = new QWidget(strip);
    luminance->setMinimumWidth(280);
    m_luminanceGrid = new QGridLayout(luminance);
    m_luminanceGrid->setContentsMargins(0, 4, 0, 0);
    m_luminanceLabel = new QLabel(luminance);
    m_temperatureLabel = new QLabel(luminance);
    for (QLabel *label : {m_luminanceLabel, m_temperatureLabel})
        label->setFont(Tessella::font(Tessella::Large));
    m_luminanceSlider = new PylonSlider(luminance);
    m_luminanceSlider->setOrientation(Qt::Horizontal);
    m_luminanceSlider->setRange(0, 4000);
    m_luminanceBox = new ClampingSpinBox(luminance);
    m_luminanceBox->setRange(0, 4000);
    m_luminanceGrid->addWidget(m_luminanceLabel, 0, 0, 1, 2);
    m_luminanceGrid->addWidget(m_luminanceSlider, 1, 0);
    m_luminanceGrid->addWidget(m_luminanceBox, 1, 1);
    m_luminanceGrid->addWidget(m_temperatureLabel, 2, 0, 1, 2);
    m_unsentNotice = new QLabel(luminance);
    m_unsentNotice->setObjectName(QStringLiteral("colourTargetNotice"));
    m_unsentNotice->setWordWrap(true);
    m_unsentNotice->hide();
    m_luminanceGrid->addWidget(m_unsentNotice, 4, 0, 1, 2);
    m_luminanceGrid->setColumnStretch(0, 1);
    m_luminanceGrid->setRowStretch(5, 1);
    row->addWidget(luminance);
    row->addWidget(verticalLine(strip));

    auto *targets = new QWidget(strip);
    auto *grid = new QGridLayout(targets);
    grid->setContentsMargins(0, 4, 0, 0);
    for (int a = 0; a < 2; ++a) {
        m_axisLabels[a] = new QLabel(targets);
        grid->addWidget(m_axisLabels[a], 0, 1 + a, Qt::AlignHCenter);
    }
    for (int p = 0; p < 3; ++p) {
        m_primaryLabels[p] = new QLabel(targets);
        grid->addWidget(m_primaryLabels[p], 1 + p, 0);
        for (int a = 0; a < 2; ++a) {
            auto *box = new ClampingDoubleSpinBox(targets);
            box->setDecimals(3);
            box->setSingleStep(0.001);
            m_boxes[p][a] = box;
            grid->addWidget(box, 1 + p, 1 + a);
        }
    }
    m_reset = new QPushButton(targets);
    grid->addWidget(m_reset, 4, 1, 1, 2, Qt::AlignLeft | Qt::AlignBottom);
    grid->setRowStretch(4, 1);
    row->addWidget(targets);
    row->addWidget(verticalLine(strip));

    m_modeSection = new GroupSubSectionBox(strip);
    m_modeSection->setFrameShape(QFrame::NoFrame);
    m_modeSection->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *modeContent = new QWidget(m_modeSection);
    auto *modeLayout = new QVBoxLayout(modeContent);
    m_modeBox = new QComboBox(modeContent);
    m_modeBox->setMinimumContentsLength(12);
    m_modeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    modeLayout->addWidget(m_modeBox, 0, Qt::AlignHCenter);
    modeLayout->addStretch();
    m_modeSection->setWidget(modeContent);
    row->addWidget(m_modeSection);
    row->addWidget(verticalLine(strip));

    m_optionsSection = new GroupSubSectionBox(strip);
    m_optionsSection->setFrameShape(QFrame::NoFrame);
    m_optionsSection->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *optionsContent = new QWidget(m_optionsSection);
    auto *optionsLayout = new QVBoxLayout(optionsContent);
    m_outlines = new QCheckBox(optionsContent);
    m_blackBody = new QCheckBox(optionsContent);
    optionsLayout->addWidget(m_outlines);
    optionsLayout->addWidget(m_blackBody);
    optionsLayout->addStretch();
    m_optionsSection->setWidget(optionsContent);
    row->addWidget(m_optionsSection);
    row->addWidget(verticalLine(strip));
    row->addStretch();
    // Nothing can be edited until a selection enables the strip.
    strip->setEnabled(false);
    return strip;
}

void ColourTargetsPage::retranslate()
{
    m_targetsBox->setTitle(tr("Colour Targets"));
    m_luminanceLabel->setText(tr("Luminance"));
    m_temperatureLabel->setText(tr("Colour Temperature"));
    m_unsentNotice->setText(tr("The luminance was not sent: the panels of this profile have not reported their "
                               "primaries, and a colour target needs them."));
    m_axisLabels[X]->setText(tr("X"));
    m_axisLabels[Y]->setText(tr("Y"));
    m_primaryLabels[Red]->setText(tr("Red"));
    m_primaryLabels[Green]->setText(tr("Green"));
    m_primaryLabels[Blue]->setText(tr("Blue"));
    m_reset->setText(tr("Reset to Limits"));
    m_modeSection->setTitle(tr("Calibration Mode"));
    m_optionsSection->setTitle(tr("Display Options"));
    m_outlines->setText(tr("Show Gamut Outlines"));
    m_blackBody->setText(tr("Show Black Body Curves"));
    m_fixturesBox->setTitle(tr("Fixtures"));
}

QAction *ColourTargetsPage::zoomInAction() const { return m_view->zoomInAction(); }
QAction *ColourTargetsPage::zoomOutAction() const { return m_view->zoomOutAction(); }
QAction *ColourTargetsPage::zoomToFitAction() const { return m_view->zoomToFitAction(); }
QAction *ColourTargetsPage::scrollDragAction() const { return m_view->scrollDragAction(); }

int ColourTargetsPage::sidePanelWidth() const { return Pylon::smartMinimumSize(m_fixturesBox).width(); }

void ColourTargetsPage::setSidePanelWidth(int width) { m_splitter->setSizes({width, width}); }

// The old panel gets its controls back before the pointer is replaced, since
// returnTemperatureControls works on m_temperaturePanel. If the page is hidden, borrowing waits
// for showEvent.
void ColourTargetsPage::setColourTemperatureControls(PanelSettingsInternalWidget *panel)
{
    returnTemperatureControls();
    m_temperaturePanel = panel;
    if (isVisible())
        borrowTemperatureControls();
}

// Moves the panel's own slider and box into this page's grid instead of making copies.
// m_temperatureBorrowed makes repeated calls harmless, which matters because both showEvent and
// setColourTemperatureControls come here.
void ColourTargetsPage::borrowTemperatureControls()
{
    if (!m_temperaturePanel || m_temperatureBorrowed)
        return;
    m_temperaturePanel->detachColourTemperatureControls();
    PylonSlider *slider = m_temperaturePanel->colourTemperatureSlider();
    QSpinBox *box = m_temperaturePanel->colourTemperatureSpinBox();
    m_luminanceGrid->addWidget(slider, 3, 0);
    m_luminanceGrid->addWidget(box, 3, 1);
    slider->show();
    box->show();
    // The connections are kept so that the return can cut exactly these and leave the panel's own
    // connections to the same controls in place.
    m_temperatureConnections.push_back(
        connect(slider, &QSlider::valueChanged, this, &ColourTargetsPage::onTemperatureControlChanged));
    m_temperatureConnections.push_back(connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this,
                                               &ColourTargetsPage::onTemperatureControlChanged));
    m_temperatureBorrowed = true;
    // The gamut's temperature range always holds the wall's temperature: a profile chosen
    // narrows the range around it, never moves the temperature to its edge.
    setColourTemperature(box->value());
}

// Undoes borrowTemperatureControls and does nothing if no loan is open, so hideEvent, the
// destructor and a change of panel can all call it.
void ColourTargetsPage::returnTemperatureControls()
{
    if (!m_temperatureBorrowed)
        return;
    m_temperatureBorrowed = false;
    // Cut before the controls move, so that later changes made in the panel no longer reach this
    // page. This happens even if the panel pointer is null; the moves below need the panel.
    for (const QMetaObject::Connection &c : m_temperatureConnections)
        disconnect(c);
    m_temperatureConnections.clear();
    if (!m_temperaturePanel)
        return;
    m_luminanceGrid->removeWidget(m_temperaturePanel->colourTemperatureSlider());
    m_luminanceGrid->removeWidget(m_temperaturePanel->colourTemperatureSpinBox());
    // Taking a widget out of a layout does not change its parent, so the controls are given back
    // explicitly. Left as children of this page, they would be destroyed with it.
    m_temperaturePanel->colourTemperatureSlider()->setParent(m_temperaturePanel);
    m_temperaturePanel->colourTemperatureSpinBox()->setParent(m_temperaturePanel);
    m_temperaturePanel->reattachColourTemperatureControls();
    // Qt hides a widget when its parent changes, so both have to be shown again.
    m_temperaturePanel->colourTemperatureSlider()->show();
    m_temperaturePanel->colourTemperatureSpinBox()->show();
}

// Each time it is shown, the page starts from a fresh copy of the builder's profiles with nothing
// selected.
void ColourTargetsPage::showEvent(QShowEvent *event)
{
    TranslatableWidget<QWidget>::showEvent(event);
    borrowTemperatureControls();
    rebuildProfileModel();
    refresh(true);
}

void ColourTargetsPage::hideEvent(QHideEvent *event)
{
    returnTemperatureControls();
    TranslatableWidget<QWidget>::hideEvent(event);
}

// Replaces the working copy, the model and the delegate together. The selection lived in the old
// model, so callers follow this with refresh to bring the controls in line.
void ColourTargetsPage::rebuildProfileModel()
{
    CurveBuilder *builder = CurveBuilder::instance();
    // Without a builder the list is simply empty.
    m_profiles = builder ? builder->copyColourProfiles() : Video::ColourProfileMap();
    ColourProfileModel *oldModel = m_model;
    ColourProfileDelegate *oldDelegate = m_delegate;
    m_model = new ColourProfileModel(m_profiles, m_list);
    m_delegate = new ColourProfileDelegate(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegateForColumn(0, m_delegate);
    // Deleted only after the view has its replacements, so the view never works with a destroyed
    // model or delegate.
    delete oldModel;
    delete oldDelegate;
    // Persistent editors keep each row's widget on screen, so its buttons react without the row
    // first being put into edit mode. They belong to the model's indexes and must be opened again
    // for every new model.
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_list->openPersistentEditor(m_model->index(row, 0));
    // The two signals bracket a change: the first saves what the controls show into the keys it
    // carries, the second loads the controls for the new keys. Without the first, edits held only
    // by the scene would be lost from m_profiles.
    connect(m_model, &ColourProfileModel::selectionAboutToChange, this, &ColourTargetsPage::storeTargets);
    connect(m_model, &ColourProfileModel::selectionChanged, this, &ColourTargetsPage::onSelectionChanged);
}

void ColourTargetsPage::reloadProfiles()
{
    rebuildProfileModel();
    refresh(false);
}

// Takes over targets that changed in the builder without rebuilding the list, so the selection
// survives. Only the target is copied; native values stay, and a profile the builder no longer has
// keeps its old target.
void ColourTargetsPage::takeStoredTargets()
{
    CurveBuilder *builder = CurveBuilder::instance();
    if (!builder)
        return;
    const Video::ColourProfileMap profiles = builder->copyColourProfiles();
    for (auto &entry : m_profiles) {
        const auto found = profiles.find(entry.first);
        if (found != profiles.end())
            entry.second.target = found->second.target;
    }
    // The controls still show the old targets, so the selection is loaded again as if it had just
    // been made.
    if (m_model && !m_model->selectedKeys().empty())
        onSelectionChanged(m_model->selectedKeys());
    updateUnsentNotice();
}

// Puts the scene and the controls into their empty state. Signals are blocked throughout, because
// zeroes written here are no edit and must not reach the scene or the send timer.
void ColourTargetsPage::refresh(bool clearSelection)
{
    m_scene->clear();
    m_view->zoomToFit();
    if (clearSelection && m_model)
        m_model->clearSelection();
    for (auto &pair : m_boxes) {
        for (QDoubleSpinBox *box : pair) {
            const QSignalBlocker blocker(box);
            box->setValue(0);
        }
    }
    {
        const QSignalBlocker slider(m_luminanceSlider);
        const QSignalBlocker box(m_luminanceBox);
        m_luminanceSlider->setValue(0);
        m_luminanceSlider->setMaximum(4000);
        m_luminanceBox->setValue(0);
    }
    m_strip->setEnabled(m_model && !m_model->selectedKeys().empty());
    updateUnsentNotice();
}

// Loads the controls for the given keys. It also serves to reload an unchanged selection, as
// takeStoredTargets and resetToLimits do; the keys then usually match m_sendKeys and a waiting
// edit is left to its timer.
void ColourTargetsPage::onSelectionChanged(const std::vector<ColourTargetKey> &keys)
{
    // An edit still waiting belongs to the profiles it was made on: it goes to them first, and
    // targets typed for other profiles are an edit of their own.
    if (keys != m_sendKeys) {
        if (m_sendTimer->isActive()) {
            m_sendTimer->stop();
            sendTargets();
        }
        // Ensures that edits on the new selection do not merge into the step of the previous one.
        // The flush above had to come first, so that it was still saved under the old number, and
        // before updateGamut, because sendTargets reads the values from the scene.
        ++m_editSequence;
    }
    m_strip->setEnabled(!keys.empty());
    Video::ColourProfileMap selected;
    bool problem = false;
    // The first usable profile supplies the targets when the first key's profile cannot.
    ColourTargetKey first;
    bool haveFirst = false;
    for (const ColourTargetKey &key : keys) {
        const auto found = m_profiles.find(key);
        if (found == m_profiles.end())
            continue;
        // A profile without usable native values is left out of the scene, but it is remembered:
        // it locks the controls further down.
        if (!found->second.native.isUsable()) {
            problem = true;
            continue;
        }
        selected.insert(*found);
        if (!haveFirst) {
            first = key;
            haveFirst = true;
        }
    }
    m_scene->updateGamut(selected, first);
    if (!selected.empty()) {
        displayPoint(Red, m_scene->redTarget().x(), m_scene->redTarget().y());
        displayPoint(Green, m_scene->greenTarget().x(), m_scene->greenTarget().y());
        displayPoint(Blue, m_scene->blueTarget().x(), m_scene->blueTarget().y());
        {
            // Loading values is not an edit, so neither control may report it. The maximum is set
            // before the value, because Qt clamps a value to the range in force when it is set.
            const QSignalBlocker slider(m_luminanceSlider);
            const QSignalBlocker box(m_luminanceBox);
            // The scene counts in unsigned 32-bit and the controls in int. A value of 0xFFFFFFFF
            // would turn negative in a plain cast; capped first, it becomes 2147483647.
            const int maximum = int(std::min<uint32_t>(m_scene->maxAchievableLuminance(), 0x7FFFFFFF));
            m_luminanceSlider->setMaximum(maximum);
            m_luminanceBox->setMaximum(maximum);
            const int value = int(std::min<uint32_t>(m_scene->maxTargetLuminance(), 0x7FFFFFFF));
            m_luminanceSlider->setValue(value);
            m_luminanceBox->setValue(value);
        }
        // One unusable profile is enough to lock editing for the whole selection. The usable ones
        // still have their gamuts in the scene, but no points to move.
        if (problem) {
            m_scene->hidePoints();
            m_strip->setEnabled(false);
        }
    } else {
        refresh(false);
    }
    fillModeBox(keys);
    // Writes the values now shown into all the selected keys, so that linked profiles which
    // differed end up with the same target.
    storeTargets(keys);
    updateUnsentNotice();
}

// Offers the calibration modes for a single selected profile. With none or several selected the
// box stays empty, as there is no single current mode to show.
void ColourTargetsPage::fillModeBox(const std::vector<ColourTargetKey> &keys)
{
    // Clearing and filling change the current index, which is connected to setCalibrationMode.
    // Unblocked, merely selecting a profile could write a mode to the devices.
    const QSignalBlocker blocker(m_modeBox);
    m_modeBox->clear();
    if (keys.size() != 1)
        return;
    // A type missing from the library leaves the box empty.
    const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(typeKeyOf(keys.front()));
    if (!t)
        return;
    for (int layer = 0; layer < t->layers.size(); ++layer) {
        const auto calibration = t->layerColourCalibration(layer);
        if (!calibration)
            continue;
        const FixtureFeature &feature = t->feature(calibration->featureId);
        if (!feature.isValid() || feature.getType() == 0)
            continue;
        m_modeBox->clear();
        for (auto entry = feature.enumLabels.cbegin(); entry != feature.enumLabels.cend(); ++entry) {
            // The label is for the operator; the number stored as item data is what
            // setCalibrationMode reads back and encodes.
            m_modeBox->addItem(entry.value(), entry.key());
            if (entry.key() == modeOf(keys.front()))
                m_modeBox->setCurrentIndex(m_modeBox->count() - 1);
        }
    }
}

// Copies the edited values into m_profiles only; the builder and the devices learn nothing from
// this. Keys without a profile are skipped.
void ColourTargetsPage::storeTargets(const std::vector<ColourTargetKey> &keys)
{
    if (keys.empty())
        return;
    ColourGamut targets = m_scene->targets();
    // An incomplete gamut is not stored, so the targets already in m_profiles stay as they are.
    if (hasNaN(targets))
        return;
    // The slider holds the current luminance, so it replaces whatever the scene's gamut carries.
    targets.luminance = uint32_t(m_luminanceSlider->value());
    for (const ColourTargetKey &key : keys) {
        const auto found = m_profiles.find(key);
        if (found != m_profiles.end())
            found->second.target = targets;
    }
}

// Gives one and the same target to each key. It reads the scene and the slider, not m_profiles, so
// it must run while these still show the profiles meant by the keys.
void ColourTargetsPage::giveTargetsToDevices(const std::vector<ColourTargetKey> &keys)
{
    CurveBuilder *builder = CurveBuilder::instance();
    if (!builder)
        return;
    ColourGamut targets = m_scene->targets();
    targets.luminance = uint32_t(m_luminanceSlider->value());
    const Video::ColourTarget data = Video::colourTargetOf(targets);
    for (const ColourTargetKey &key : keys)
        builder->setColourTarget(key, data);
    updateUnsentNotice();
}

// A target goes to the devices only with its primaries: a luminance given to a profile whose
// devices reported none goes out as "not set". The box keeps the value; the notice says why the
// devices do not have it.
void ColourTargetsPage::updateUnsentNotice()
{
    CurveBuilder *builder = CurveBuilder::instance();
    bool unsent = false;
    if (builder && m_model) {
        // Asks the builder for what it holds now; m_profiles would only tell what this page shows.
        // A luminance of 0xFFFFFFFF counts as not set and raises no notice, and one affected
        // profile among the selected is enough to show it.
        const Video::ColourProfileMap held = builder->copyColourProfiles();
        for (const ColourTargetKey &key : m_model->selectedKeys()) {
            const auto profile = held.find(key);
            unsent = unsent
                || (profile != held.end() && profile->second.target.luminance != 0xFFFFFFFFu
                    && !profile->second.target.isUsable());
        }
    }
    m_unsentNotice->setVisible(unsent);
}

void ColourTargetsPage::sendTargets()
{
    if (!CurveBuilder::instance() || !m_model)
        return;
    // The keys noted when the edit began, not the present selection, which may already have moved
    // on when onSelectionChanged flushes the edit.
    const std::vector<ColourTargetKey> keys = m_sendKeys;
    if (keys.empty())
        return;
    // The devices come first, since the save that follows stores what they were sent.
    giveTargetsToDevices(keys);
    // What the devices were sent is in the show by the next autosave.
    ArchiveCommands::saveColourTargets(MergeKey{MergeKey::ColourTargetsPage, m_editSequence});
    // Starting a running timer begins its time anew, so the hold counts from the latest send.
    m_holdTimer->start();
}

// Settles everything the page holds: the waiting edit, the selected targets and the link groups,
// in that order.
void ColourTargetsPage::commitTargets()
{
    // Edits still waiting for the timer go out first, so that the saved targets hold them.
    if (m_sendTimer->isActive()) {
        m_sendTimer->stop();
        sendTargets();
    }
    if (m_model)
        storeTargets(m_model->selectedKeys());
    ArchiveCommands::saveColourTargets();
    writeLinkedGroups();
    // An edit after the operator comes back is a step of its own.
    ++m_editSequence;
}

// Stores the link groups in the show's colour status object. If that object does not exist or
// cannot be changed, the groups are left unwritten and the caller is not told.
void ColourTargetsPage::writeLinkedGroups()
{
    if (!m_model)
        return;
    if (!Archive::getObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ColourStatusId))
        return;
    try {
        Archive::ChangeContext context;
        // The inner handler discards the change while the context still exists. The outer one
        // catches what creating the context or discarding it throws, so no archive exception
        // leaves this method.
        try {
            const auto status = Archive::objectCast<ShowObjects::ColourStatus>(
                Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ColourStatusId));
            if (!status) {
                context.discard();
                return;
            }
            status->setLinkedKeys(m_model->linkedGroups());
            context.commit();
        } catch (const Archive::archive_exception &) {
            context.discard();
        }
    } catch (const Archive::archive_exception &) {
    }
}

// Makes the white point of a temperature the target white of all profiles, selected or not,
// because the temperature applies to the whole wall. The scene is told last and may then report a
// new luminance maximum.
void ColourTargetsPage::setColourTemperature(int kelvin)
{
    double x = 0.313;
    double y = 0.329;
    // 6500 K keeps the fixed coordinates above; other temperatures get theirs from the black body
    // calculation.
    if (kelvin != 6500)
        ShowObjects::blackbodyChromaticity(kelvin, x, y);
    for (auto &entry : m_profiles) {
        entry.second.target.whiteX = x;
        entry.second.target.whiteY = y;
    }
    m_scene->setWhitePoint(kelvin, x, y);
}

// The flag covers only the call in between. A new white can lower the luminance maximum, which
// clamps the slider and calls syncLuminance before setColourTemperature returns; the flag tells it
// that this is no luminance edit.
void ColourTargetsPage::onTemperatureControlChanged(int kelvin)
{
    m_followingTemperature = true;
    setColourTemperature(kelvin);
    m_followingTemperature = false;
    showTargetLuminance();
}

// The luminance the devices of the selected profiles hold, within the range the white allows
// now: a range that grows again (an undo of the temperature) shows what they hold, not the clamp.
void ColourTargetsPage::showTargetLuminance()
{
    CurveBuilder *builder = CurveBuilder::instance();
    if (!m_model || !builder)
        return;
    const Video::ColourProfileMap held = builder->copyColourProfiles();
    bool found = false;
    uint32_t luminance = 0;
    // Linked profiles may hold different luminances; the highest is shown. If no selected profile
    // is usable, the controls keep their value.
    for (const ColourTargetKey &key : m_model->selectedKeys()) {
        const auto profile = held.find(key);
        if (profile == held.end() || !profile->second.native.isUsable())
            continue;
        luminance = std::max(luminance, profile->second.target.luminance);
        found = true;
    }
    if (!found)
        return;
    // With 3000 held and a maximum of 2500 the controls show 2500; once the maximum is back at
    // 4000 they show 3000 again. The signals are blocked because showing a held value must not
    // send it.
    const int value = std::min(int(std::min<uint32_t>(luminance, 0x7FFFFFFF)), m_luminanceSlider->maximum());
    const QSignalBlocker slider(m_luminanceSlider);
    const QSignalBlocker box(m_luminanceBox);
    m_luminanceSlider->setValue(value);
    m_luminanceBox->setValue(value);
}

// Sets the temperature to 6500 K for all profiles, and gives the selected ones their native
// primaries and luminance as targets. The white is not copied from the native values; it comes
// from the temperature.
void ColourTargetsPage::resetToLimits()
{
    ArchiveCommands::setGlobalColourTemp(6500, MergeKey{});
    setColourTemperature(6500);
    if (!m_model)
        return;
    const std::vector<ColourTargetKey> keys = m_model->selectedKeys();
    for (const ColourTargetKey &key : keys) {
        const auto found = m_profiles.find(key);
        if (found == m_profiles.end())
            continue;
        ColourGamut &target = found->second.target;
        const ColourGamut &native = found->second.native;
        target.luminance = native.luminance;
        target.redX = native.redX;
        target.redY = native.redY;
        target.greenX = native.greenX;
        target.greenY = native.greenY;
        target.blueX = native.blueX;
        target.blueY = native.blueY;
    }
    // Reads the changed m_profiles back into the scene and the controls. It has to precede the
    // send, which takes its values from there.
    onSelectionChanged(keys);
    // Loading the controls blocked their signals, so the send has to be asked for explicitly.
    startSendTimer();
}

// Writes the chosen mode to the nodes behind the selected profile. It gives up without a change if
// the selection is not exactly one profile, or if the type, its calibration feature, the
// controller or the node array is missing.
void ColourTargetsPage::setCalibrationMode(int index)
{
    // The index is -1 when the box has no current entry.
    if (!m_model || index < 0)
        return;
    const std::vector<ColourTargetKey> keys = m_model->selectedKeys();
    if (keys.size() != 1)
        return;
    const ColourTargetKey key = keys.front();
    const FixtureTypeKey type = typeKeyOf(key);
    const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(type);
    if (!t)
        return;
    const auto calibration = t->layerColourCalibration(key.index);
    if (!calibration)
        return;
    const FixtureFeature &feature = t->feature(calibration->featureId);
    if (!feature.isValid())
        return;
    // The number is encoded in as many bytes as the feature asks for.
    const QByteArray value =
        FixtureFeature::encodeValue(feature.getEncodeByteCount(), int32_t(m_modeBox->itemData(index).toUInt()));
    NodeController *controller = NodeController::instance();
    if (!controller || !Archive::getArray(ShowObjects::NODE_ARRAY_ID))
        return;
    // The addresses are gathered first and written to afterwards, so no write happens while the
    // node array is being iterated.
    std::vector<uint64_t> addresses;
    auto it = Archive::ArrayIterator<ShowObjects::Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    while (it.next()) {
        const ShowObjects::Node &node = *it.current();
        // A profile covers one type in one mode. Nodes of the same type whose layer is in another
        // calibration mode belong to another profile and are left alone.
        if (node.typeKey.manufacturerId == type.manufacturerId && node.typeKey.seriesId == type.seriesId
            && node.typeKey.productId == type.productId && node.layerCalibrationValue(key.index) == modeOf(key))
            addresses.push_back(node.address);
    }
    for (uint64_t address : addresses)
        controller->writeFeature(NodeAddress(address), calibration->featureId, value, true, false, false);
}

// The common end of each edit on this page. The first edit of a burst fixes the keys and starts
// the timer; later ones return at once and are sent with it, as sendTargets reads the values when
// the timer fires.
void ColourTargetsPage::startSendTimer()
{
    if (m_sendTimer->isActive())
        return;
    // What another editor holds was made before this edit: it lands first, as its own step.
    PendingEdits::commitAllBut(this);
    m_sendKeys = m_model ? m_model->selectedKeys() : std::vector<ColourTargetKey>();
    m_sendTimer->start();
}

// Shows a point without side effects. Selection changes use it directly, while showPoint adds the
// send for points the scene reports as changed.
void ColourTargetsPage::displayPoint(int primary, double x, double y)
{
    const QSignalBlocker bx(m_boxes[primary][X]);
    const QSignalBlocker by(m_boxes[primary][Y]);
    m_boxes[primary][X]->setValue(x);
    m_boxes[primary][Y]->setValue(y);
}

void ColourTargetsPage::showPoint(int primary, double x, double y)
{
    displayPoint(primary, x, y);
    startSendTimer();
}

// Runs when typing in a box ends and shows what the scene really holds. If 0.700 was typed but the
// scene's point has 0.680, the box goes to 0.680; blocked, so the correction is not taken for a
// new entry.
void ColourTargetsPage::correctCoordinate(int primary, int axis)
{
    const QPointF point = primary == Red ? m_scene->redTarget()
                        : primary == Green ? m_scene->greenTarget()
                                           : m_scene->blueTarget();
    const double coordinate = axis == X ? point.x() : point.y();
    // Without a point in the scene there is nothing to correct to.
    if (std::isnan(coordinate))
        return;
    QDoubleSpinBox *box = m_boxes[primary][axis];
    if (box->value() != coordinate) {
        const QSignalBlocker blocker(box);
        box->setValue(coordinate);
    }
}

// Copies the value to the other control with its signals blocked, so one change passes through
// here once and does not bounce between the two.
void ColourTargetsPage::syncLuminance(int value, QObject *sender)
{
    if (sender == m_luminanceSlider) {
        const QSignalBlocker blocker(m_luminanceBox);
        m_luminanceBox->setValue(value);
    } else {
        const QSignalBlocker blocker(m_luminanceSlider);
        m_luminanceSlider->setValue(value);
    }
    if (m_followingTemperature) {
        // The typed temperature's range clamped the luminance. The devices get it now and the
        // temperature's step stores it; an undo or a redo sets what the devices hold itself.
        if (m_model && !ArchiveCommands::isRunningStep()) {
            const std::vector<ColourTargetKey> keys = m_model->selectedKeys();
            storeTargets(keys);
            giveTargetsToDevices(keys);
        }
        return;
    }
    // An ordinary luminance edit waits for the timer, like a moved point.
    startSendTimer();
}

// The box is lowered silently and the slider is left to report. Going from 3000 to a maximum of
// 2500, the box clamps unheard, then the slider emits 2500 once and syncLuminance decides whether
// to send now or on the timer. If the value still fits, nothing is emitted.
void ColourTargetsPage::setLuminanceMaximum(uint luminance)
{
    const int maximum = int(std::min<uint>(luminance, 0x7FFFFFFF));
    {
        const QSignalBlocker blocker(m_luminanceBox);
        m_luminanceBox->setMaximum(maximum);
    }
    m_luminanceSlider->setMaximum(maximum);
}
