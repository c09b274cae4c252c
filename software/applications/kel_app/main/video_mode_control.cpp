/*
 * Turns four checkable actions and a pattern list into one mode number for the video output. A
 * click clears the other actions and goes through request(), which sets the output and emits
 * videoModeChanged(). setVideoMode() works the other way: it checks the action that fits a mode,
 * and asks the output only if its mode differs. It is also where the DMX overrides are switched;
 * their own changes come back through onOverridesEnabled().
 */
#include "kel_app/main/video_mode_control.h"

#include "kel_app/main/services/preferences_manager.h"
#include "icon_registry.h"
#include "overrides/dmx_overrides.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QSignalBlocker>
#include <QWidgetAction>

namespace {

// Bits of the mask given to uncheckOthers(), where a set bit spares that action. They are not
// modes: 8 is the override action here, while mode 8 is the fifth test pattern.
constexpr int kFreezeBit = 1;
constexpr int kBlackoutBit = 2;
constexpr int kTestPatternBit = 4;
constexpr int kOverrideBit = 8;

// The order is tied to the mode numbers, as an entry's index plus FirstTestPattern is its mode:
// Red at index 2 is mode 6, and Alignment Bar at index 12 is mode 16, AlignmentBarPattern.
const char *const kPatterns[] = {"Device Num",  "White",      "Red",         "Green",        "Blue",
                                 "White Grad",  "Red Grad",   "Green Grad",  "Blue Grad",    "Colour Bars",
                                 "Moving Grad", "Moving Lines", "Alignment Bar"};

} // namespace

VideoModeControl::VideoModeControl(VideoOutput *output, Video::DmxOverrides *overrides, QObject *parent)
    : QObject(parent)
    , m_output(output)
    , m_overrides(overrides)
{
    // Fixed English texts: the names of the output modes on every controller.
    m_blackout = addModeAction("Blackout", "Blackout Output (O)", 6, "O");
    m_freeze = addModeAction("Freeze", "Freeze Frame (F)", 41, "F");
    m_testPattern = addModeAction("Test Pattern", "Show Test Pattern (T)", 105, "T");
    m_testPatternOverride =
        addModeAction("Test Pattern with DMX Override", "Test Pattern with DMX Override", 106, nullptr);

    m_patternList = new QComboBox;
    for (const char *pattern : kPatterns)
        m_patternList->addItem(QString::fromLatin1(pattern));
    m_patternListAction = new QWidgetAction(this);
    // The action takes ownership of the list, which was made without a parent.
    m_patternListAction->setDefaultWidget(m_patternList);

    const auto modeFor = [this](QAction *action, int keepBit, int mode) {
        // triggered() comes from a click or a shortcut but not from setChecked(), so showing a
        // mode in setVideoMode() does not run this handler.
        connect(action, &QAction::triggered, this, [this, keepBit, mode](bool checked) {
            if (checked)
                uncheckOthers(keepBit);
            // Unchecking an action asks for live video. Both test pattern actions carry
            // FirstTestPattern, to which the list's index is added: with Green Grad at index 7 the
            // request is mode 11.
            const int requested = !checked ? int(LiveVideo)
                                           : (mode == FirstTestPattern ? FirstTestPattern + m_patternList->currentIndex()
                                                                       : mode);
            request(requested);
        });
    };
    modeFor(m_blackout, kBlackoutBit, Blackout);
    modeFor(m_freeze, kFreezeBit, Freeze);
    modeFor(m_testPattern, kTestPatternBit, FirstTestPattern);
    modeFor(m_testPatternOverride, kOverrideBit, FirstTestPattern);
    // activated() reports only the user's choice, so setCurrentIndex() in setVideoMode() requests
    // nothing. With neither test pattern action checked, the choice just waits in the list for the
    // next click.
    connect(m_patternList, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (m_testPattern->isChecked() || m_testPatternOverride->isChecked())
            request(FirstTestPattern + index);
    });
    // The override action has no shortcut key, so it needs no filter.
    for (QAction *gated : {m_blackout, m_freeze, m_testPattern})
        gated->installEventFilter(this);
    if (m_overrides)
        connect(m_overrides, &Video::DmxOverrides::enabledChanged, this, &VideoModeControl::onOverridesEnabled);
}

VideoModeControl::~VideoModeControl() = default;

QAction *VideoModeControl::addModeAction(const char *text, const char *toolTip, int icon, const char *key)
{
    auto *action = new QAction(Icons::icon(icon), QString::fromLatin1(text), this);
    action->setToolTip(QString::fromLatin1(toolTip));
    action->setCheckable(true);
    if (key)
        action->setShortcut(QKeySequence(QString::fromLatin1(key)));
    return action;
}

// At most one mode action is checked; the others are cleared without running their handlers.
void VideoModeControl::uncheckOthers(int keepMask)
{
    const std::pair<QAction *, int> actions[] = {
        {m_freeze, kFreezeBit}, {m_blackout, kBlackoutBit}, {m_testPattern, kTestPatternBit},
        {m_testPatternOverride, kOverrideBit}};
    for (const auto &[action, bit] : actions) {
        if (keepMask & bit)
            continue;
        const QSignalBlocker blocker(action);
        action->setChecked(false);
    }
}

// The output is set before the signal goes out, so a listener that answers with setVideoMode()
// finds the same mode in place and no second request follows.
void VideoModeControl::request(int mode)
{
    m_output->setVideoMode(mode);
    emit videoModeChanged(mode);
}

// A mode outside the known values, such as 3 or 17, leaves the actions as they are but is still
// requested if the output has another.
void VideoModeControl::setVideoMode(int mode)
{
    if (mode == LiveVideo) {
        uncheckOthers(0);
    } else if (mode == Freeze) {
        const QSignalBlocker blocker(m_freeze);
        m_freeze->setChecked(true);
        uncheckOthers(kFreezeBit);
    } else if (mode == Blackout) {
        const QSignalBlocker blocker(m_blackout);
        m_blackout->setChecked(true);
        uncheckOthers(kBlackoutBit);
    } else if (mode >= FirstTestPattern && mode <= AlignmentBarPattern) {
        // While the override action is checked it stands for the test pattern, and only the list
        // below follows the mode.
        if (!m_testPatternOverride->isChecked()) {
            const QSignalBlocker blocker(m_testPattern);
            m_testPattern->setChecked(true);
            uncheckOthers(kTestPatternBit);
        }
        m_patternList->setCurrentIndex(mode - FirstTestPattern);
    }
    if (mode != m_output->videoMode())
        request(mode);
    // Read after the actions have settled: live video, freeze and blackout have cleared the
    // override action by now, so they switch the overrides off.
    if (m_overrides)
        m_overrides->setEnabled(m_testPatternOverride->isChecked());
}

// The override action follows the overrides, whoever switched them.
void VideoModeControl::onOverridesEnabled(bool enabled)
{
    {
        const QSignalBlocker blocker(m_testPatternOverride);
        m_testPatternOverride->setChecked(enabled);
    }
    // Only the check marks change here; no mode is requested.
    if (enabled)
        uncheckOthers(kOverrideBit);
}

// The single-key shortcuts work only where the operator allowed them.
bool VideoModeControl::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the shortcut, so the key does nothing. A mouse click on the action
    // does not arrive as this event and works whatever the preference says.
    if (event->type() == QEvent::Shortcut &&
        (watched == m_blackout || watched == m_freeze || watched == m_testPattern) &&
        !PreferencesManager::instance()->value(PreferencesManager::EnableBlackoutFreezeTestpatternShortcut).toBool())
        return true;
    return QObject::eventFilter(watched, event);
}
