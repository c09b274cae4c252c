/*
 * Shows the capture presets as a flow of buttons that recall, record, lock and edit them. Each
 * PresetButton keeps a copy of its preset's name, fade and mask, which refresh() reads from the
 * show and updateDisplay() draws. PresetsWidget makes the buttons, passes their record and recall
 * signals to the PresetManager, and renews them when the archive transponders report a change. The
 * lock mark and the right to recall are worked out in updateButtonStates() from the project
 * properties, not by the button itself.
 */
#include "widgets/video_input/presets_widget.h"

#include "appengine/video_input/preset_manager.h"
#include "appengine/video_input/video_input_show.h"
#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"
#include "archive_commands/show_settings_commands.h"
#include "kel_app/main/icons/icon_registry.h"
#include "kel_app/widgets/dialogs/preset_properties_dialog.h"

#include "flow/flow_layout.h"
#include "fonts/fonts.h"
#include "labels/icon_label.h"
#include "palette/palette.h"
#include "palette/user_palette.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace ShowObjects;
using namespace VideoInput;

namespace {

QString buttonText(const char *text)
{
    return QCoreApplication::translate("PresetButton", text);
}

constexpr int kMinimumButtonWidth = 180;

} // namespace

// -------------------------------------------------------------------------------- button

PresetButton::PresetButton(QWidget *parent)
    : QWidget(parent)
    , m_content(new QWidget(this))
    , m_number(new QLabel(m_content))
    , m_lock(new IconLabel(Icons::icon(63), m_content))
    , m_fade(new QLabel(m_content))
    , m_name(new QLabel(m_content))
    , m_button(new QPushButton(this))
{
    // The labels lie over the push button, so mouse events must pass through them for a click to
    // reach it.
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_number->setFont(Tessella::makeFont(2, 4));
    m_number->setAlignment(Qt::AlignCenter);
    m_lock->setIconSize(QSize(16, 16));
    QSizePolicy keep = m_lock->sizePolicy();
    // The hidden icon keeps its place, so the labels around it do not shift when a lock comes or
    // goes.
    keep.setRetainSizeWhenHidden(true);
    m_lock->setSizePolicy(keep);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setWordWrap(true);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFixedWidth(75);
    // The ignored vertical hint keeps a long wrapped name from making the button taller.
    m_name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    // The index of a letter is also its bit in the preset's mask, as updateDisplay() tests it, so
    // the order here must follow the bits.
    const char *letters[4] = {"G", "V", "S", "D"};
    auto *letterBox = new QVBoxLayout;
    letterBox->setContentsMargins(0, 0, 0, 0);
    letterBox->setSpacing(1);
    for (int i = 0; i < 4; ++i) {
        m_letters[i] = new QLabel(QString::fromLatin1(letters[i]), m_content);
        QSizePolicy policy = m_letters[i]->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        m_letters[i]->setSizePolicy(policy);
        m_letters[i]->setFixedHeight(m_letters[i]->fontMetrics().boundingRect(m_letters[i]->text()).height());
        letterBox->addWidget(m_letters[i]);
    }
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->addWidget(m_number, 0, 0, Qt::AlignTop);
    grid->addWidget(m_lock, 1, 0);
    grid->addWidget(m_fade, 1, 1, Qt::AlignBottom);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 1);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    row->addLayout(grid, 1);
    row->setAlignment(grid, Qt::AlignLeft);
    row->addWidget(m_name);
    row->addLayout(letterBox, 1);
    row->setAlignment(letterBox, Qt::AlignRight);

    m_button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_button->setCheckable(true);
    // A click never leaves the button pressed: that follows the applied presets.
    connect(m_button, &QPushButton::clicked, this, [this] {
        m_button->setChecked(false);
        // The push button stays enabled for a refused preset, so this test is what stops the
        // recall.
        if (m_recallable)
            emit doRecall(id);
    });
    // The text colour depends on both isDown() and isChecked(); toggled alone would miss the
    // press, and a release outside the button.
    connect(m_button, &QPushButton::pressed, this, &PresetButton::applyCheckedPalette);
    connect(m_button, &QPushButton::toggled, this, &PresetButton::applyCheckedPalette);
    connect(m_button, &QPushButton::released, this, &PresetButton::applyCheckedPalette);

    auto *stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(m_content);
    stack->addWidget(m_button);
    stack->setCurrentWidget(m_content);
    m_content->raise();
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(m_button);
    updateDisplay();
}

void PresetButton::refresh()
{
    const PresetPtr preset = capturePreset(id);
    if (!preset)
        return;
    name = preset->name();
    // Milliseconds become whole seconds and the rest is dropped: 2500 is kept as 2.
    fadeSeconds = int64_t(preset->fadeTime()) / 1000;
    mask = preset->mask();
    updateDisplay();
}

void PresetButton::updateDisplay()
{
    m_number->setText(QString::number(id));
    m_lock->setVisible(locked);
    m_fade->setText(fadeSeconds > 0 ? buttonText("%1s").arg(fadeSeconds) : QString());
    m_name->setText(name);
    // Bit i belongs to letter i: a mask of 5 (binary 0101) enables G and S and greys V and D.
    for (int i = 0; i < 4; ++i)
        m_letters[i]->setEnabled(mask & (1 << i));
    update();
}

void PresetButton::setRecallable(bool recallable)
{
    // Not disabled: a disabled button swallows the right click that opens this widget's menu,
    // and draws like an applied one.
    m_recallable = recallable;
    m_button->setToolTip(recallable ? QString()
                                    : buttonText("This preset holds a part that another preset locks: it cannot be "
                                                 "recalled while that lock is on."));
}

bool PresetButton::isRecallable() const
{
    return m_recallable;
}

void PresetButton::applyCheckedPalette()
{
    // Starting from this widget's own palette drops the colour that an earlier checked or pressed
    // state put on the content.
    QPalette palette = this->palette();
    if (m_button->isChecked() || m_button->isDown()) {
        const Tessella::UserPalette user = Tessella::userPalette(this);
        // The position in this array is also the group number passed to brush(), so the order has
        // to stay that of QPalette: Active 0, Disabled 1, Inactive 2.
        const QPalette::ColorGroup groups[3] = {QPalette::Active, QPalette::Disabled, QPalette::Inactive};
        for (int g = 0; g < 3; ++g)
            palette.setBrush(groups[g], m_content->foregroundRole(),
                             user.brush(g, Tessella::UserPalette::ActiveText));
    }
    m_content->setPalette(palette);
}

bool PresetButton::event(QEvent *event)
{
    // The content carries a palette of its own, so it is rebuilt when this widget's palette
    // changes. Setting it on the child sends no PaletteChange to this widget, so the call does not
    // loop.
    if (event->type() == QEvent::PaletteChange)
        applyCheckedPalette();
    else if (event->type() == QEvent::Leave)
        m_button->update();
    return QWidget::event(event);
}

QSize PresetButton::minimumSizeHint() const
{
    QSize hint = QWidget::minimumSizeHint();
    hint.setWidth(std::max(hint.width(), kMinimumButtonWidth));
    return hint;
}

QSize PresetButton::sizeHint() const
{
    return minimumSizeHint();
}

// Record goes out as a signal for PresetsWidget to handle, while locking runs its command here
// with the preset's whole mask. The locked field is left alone, as updateButtonStates() derives it
// from the project properties. A menu closed without a choice gives null, which matches no branch.
void PresetButton::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *record = menu.addAction(buttonText("Record"));
    QAction *properties = menu.addAction(buttonText("Properties"));
    menu.addSeparator();
    QAction *lock = menu.addAction(locked ? buttonText("Unlock") : buttonText("Lock"));
    QAction *chosen = menu.exec(event->globalPos());
    if (chosen == record)
        emit doRecord(id);
    else if (chosen == properties)
        editProperties();
    else if (chosen == lock)
        ArchiveCommands::execute(new SetPresetLockedCommand(uint32_t(id), uint8_t(mask), !locked));
}

// The dialog gets a copy of the values, and once it is accepted only those that differ are
// written. A stored fade of 2500 ms, held here as 2 s, therefore keeps its half second when just
// the name is edited.
void PresetButton::editProperties()
{
    PresetPropertiesInput input;
    input.name = name;
    input.fadeTimeSeconds = int(fadeSeconds);
    input.contentMask = mask;
    input.unlockedMask = ~currentLockedPresetKinds();
    input.existingPreset = 1;
    const PresetPtr preset = capturePreset(id);
    const FeatureCaptureProperties *features = preset ? preset->getFeatureProperties() : nullptr;
    input.deviceCount = (mask & CapturePreset::Feature) && features ? int(features->fixtureFeatures.size()) : 0;
    PresetPropertiesDialog dialog(input, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (dialog.presetName() != name) {
        name = dialog.presetName();
        ArchiveCommands::setCaptureName(uint32_t(id), name);
    }
    if (dialog.fadeTime() != fadeSeconds) {
        fadeSeconds = dialog.fadeTime();
        ArchiveCommands::setCaptureFade(uint32_t(id), fadeSeconds * 1000);
    }
}

// ---------------------------------------------------------------------------------- bar

PresetsWidget::PresetsWidget(PresetManager *manager, QWidget *parent)
    : TranslatableWidget<GroupSectionBox>(parent)
    , m_manager(manager)
{
    setHeaderAutoFillBackground(false);
    setSeparatorsVisible(true);
    setContentMargins(QMargins(4, 4, 4, 4));
    // Has no parent yet: scroll->setWidget() below takes ownership of it, and of the buttons in
    // it.
    auto *container = new QWidget;
    auto *flow = new FlowLayout(container, 0, 4, 4);
    forEachPreset([&](uint32_t id, const CapturePreset &) {
        // Preset 0 gets no button, so button(0) returns null.
        if (id == 0)
            return;
        auto *button = new PresetButton(container);
        // The id must be set before refresh(), which looks the preset up by it.
        button->id = int(id);
        button->refresh();
        flow->addWidget(button);
        connect(button, &PresetButton::doRecord, this, [this](int preset) {
            if (m_manager)
                m_manager->savePreset(preset);
        });
        connect(button, &PresetButton::doRecall, this, [this](int preset) {
            if (!m_manager)
                return;
            // The operator clicked: a refusal is his box, over this page.
            const RecallResult result = m_manager->recallPreset(preset, PresetManager::Origin::Operator);
            if (result == RecallResult::TooLarge)
                Pylon::Prompt::warning(this, recallRefusalTitle(result), recallRefusalText(result));
        });
        m_buttons[int(id)] = button;
    });
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(container);
    setWidget(scroll);

    if (const auto active = activePresetInfo())
        checkActive(active->globalPropsPresetId, active->videoPropsPresetId, active->setupPropsPresetId);
    updateButtonStates();

    // Without a default database no transponder is made, and the buttons keep the state read
    // above.
    if (Archive::defaultDatabaseId() >= 0) {
        m_presets = std::make_unique<Archive::ArrayTransponder>(CAPTURE_PRESET_ARRAY_ID);
        connect(m_presets.get(), &Archive::ArrayTransponder::arrayChanged, this, &PresetsWidget::onCapturePresetsChanged);
        m_project = std::make_unique<Archive::ObjectTransponder>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
        connect(m_project.get(), &Archive::ObjectTransponder::objectChanged, this,
                &PresetsWidget::onProjectPropertiesChanged);
    }
}

// Defined here, where the transponder types are complete, as the std::unique_ptr members need in
// order to delete them.
PresetsWidget::~PresetsWidget() = default;

PresetButton *PresetsWidget::button(int id) const
{
    const auto found = m_buttons.find(id);
    return found == m_buttons.end() ? nullptr : found->second;
}

void PresetsWidget::retranslate()
{
    setTitle(QCoreApplication::translate("PresetsWidget", "Presets"));
    for (const auto &entry : m_buttons)
        entry.second->updateDisplay();
}

// With Qt::NoContextMenu the button does not handle a right click itself, and Qt leaves it to the
// parent widget.
void PresetsWidget::setContextMenuEnabled(bool enabled)
{
    for (const auto &entry : m_buttons)
        entry.second->setContextMenuPolicy(enabled ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

// The old marks are taken off before the new ones are set. One preset can be active for several
// kinds: ids 3, 3 and 5 leave buttons 3 and 5 checked. An id without a button is passed over.
void PresetsWidget::checkActive(uint32_t globalId, uint32_t videoId, uint32_t setupId)
{
    for (PresetButton *checked : m_checked)
        checked->pushButton()->setChecked(false);
    m_checked.clear();
    for (uint32_t id : {globalId, videoId, setupId}) {
        // The range test comes before the cast to int: 0xFFFFFFFF is above INT32_MAX and so finds
        // no button, instead of being looked up as a negative id.
        if (PresetButton *b = id <= uint32_t(INT32_MAX) ? button(int(id)) : nullptr) {
            b->pushButton()->setChecked(true);
            m_checked.insert(b);
        }
    }
}

void PresetsWidget::onActivePresetChanged(const Archive::ObjectChangeSignal &change)
{
    const auto info = Archive::objectCast<ActivePresetInfo>(change.newObject);
    if (!info) {
        // With no object to read, three ids that have no button uncheck everything.
        checkActive(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
        return;
    }
    checkActive(info->globalPropsPresetId, info->videoPropsPresetId, info->setupPropsPresetId);
}

void PresetsWidget::onCapturePresetsChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    for (const auto &entry : *change.changes)
        if (PresetButton *b = button(int(entry.first)))
            b->refresh();
    // What a preset holds decides, with the locks, whether it may be recalled.
    updateButtonStates();
}

void PresetsWidget::onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change)
{
    const auto now = Archive::objectCast<ProjectProperties>(change.newObject);
    const auto before = Archive::objectCast<ProjectProperties>(change.oldObject);
    if (!now)
        return;
    // Other project properties can change too, so the buttons are redone only if one of the four
    // lock ids differs, or if there is no old object to compare with.
    const bool lockChanged = !before || before->lockedGlobalPreset != now->lockedGlobalPreset
                             || before->lockedVideoPreset != now->lockedVideoPreset
                             || before->lockedSetupPreset != now->lockedSetupPreset
                             || before->lockedFeaturePreset != now->lockedFeaturePreset;
    if (lockChanged)
        updateButtonStates();
}

void PresetsWidget::updateButtonStates()
{
    const auto properties = projectProperties();
    for (const auto &entry : m_buttons) {
        PresetButton *b = entry.second;
        const int id = entry.first;
        // Cleared first and set again if one of the four lock fields names this preset, so a
        // lifted lock disappears. Without project properties each button ends up unlocked and
        // recallable.
        b->locked = false;
        if (properties)
            for (uint32_t locked : {properties->lockedGlobalPreset, properties->lockedVideoPreset,
                                    properties->lockedSetupPreset, properties->lockedFeaturePreset})
                b->locked = b->locked || lockedId(locked) == id;
        b->updateDisplay();
        // As the function keys decide: a preset holding a part another preset locks is refused.
        b->setRecallable(properties ? canRecallPreset(*properties, id) : true);
    }
}
