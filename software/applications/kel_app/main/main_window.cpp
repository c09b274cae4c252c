// The main window's construction, its bars and actions, and its window events.

#include "kel_app/main/main_window.h"
#include "pylon_core/progress/device_wait.h"

#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/gui_common/widgets/popup_progress_widget.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/splash_screen.h"
#include "kel_app/main/notice_status_bar.h"
#include "prompt/prompt.h"
#include "kel_app/main/unasked_notices.h"
#include "kel_app/main/unconfirmed_writes.h"
#include "kel_app/main/alignment_bar_widget.h"
#include "kel_app/main/video_mode_control.h"
#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "kel_app/widgets/device_setup/quick_addressing_widget.h"
#include "show_objects/objects/project/project_properties.h"
#include "events/style_events.h"
#include "fonts/fonts.h"
#include "icon_registry.h"
#include "labels/elided_label.h"
#include "labels/icon_label.h"
#include "layout/layout_helpers.h"
#include "models/proxy_action.h"
#include "pylon_core/progress/activity_hooks.h"
#include "pylon_core/version/software_version.h"
#include "sections/small_widgets.h"
#include "sections/styled_line.h"

#include <QActionGroup>
#include <QApplication>
#include <QWidgetAction>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QStatusBar>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <iterator>

namespace {

constexpr int kUndoLimit = 20;
constexpr int kLivenessMs = 500;
// The GUI thread's place among the liveness flags: the constructor activates it, a timer checks in
// on it and the destructor takes it back.
constexpr uint32_t kGuiThreadBit = 0;

// Tool-bar texts escape "&" as "&&"; lookups use the text as shown.
QString plainText(const QString &text)
{
    QString plain = text;
    plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return plain;
}

// An entry has no field for its mode value: buildMenus takes the position in the table as the
// value. The text is only marked for translation here and goes through tr() when the action is
// made.
struct DisplayModeEntry
{
    int icon;
    const char *text;
};

// The order is part of the show's data: "Video Input" stands third and so is mode 2. Moving a row
// would give stored shows another mode, and the assertions below check only the number of rows,
// not their order.
const DisplayModeEntry kSetupModes[] = {
    {140, QT_TRANSLATE_NOOP("MainWindow", "Blank")},
    {139, QT_TRANSLATE_NOOP("MainWindow", "Background Image")},
    {141, QT_TRANSLATE_NOOP("MainWindow", "Video Input")},
};

const DisplayModeEntry kLiveModes[] = {
    {62, QT_TRANSLATE_NOOP("MainWindow", "Display Whole Frame")},
    {60, QT_TRANSLATE_NOOP("MainWindow", "Display Whole Frame with Fixtures Overlayed (LIVE)")},
    {61, QT_TRANSLATE_NOOP("MainWindow", "Display Whole Frame with Fixtures Overlayed (OFFLINE)")},
    {58, QT_TRANSLATE_NOOP("MainWindow", "Display Fixtures Only (LIVE)")},
    {59, QT_TRANSLATE_NOOP("MainWindow", "Display Fixtures Only (OFFLINE)")},
    {56, QT_TRANSLATE_NOOP("MainWindow", "Display Fixtures on Background Image (LIVE)")},
    {57, QT_TRANSLATE_NOOP("MainWindow", "Display Fixtures on Background Image (OFFLINE)")},
};
// A show holding a mode past these menus is refused at open.
static_assert(std::size(kSetupModes) == ShowObjects::kSetupDisplayModeCount);
static_assert(std::size(kLiveModes) == ShowObjects::kLiveDisplayModeCount);

// Unlike the display modes, a view is named in its row, so its position here decides only the
// order in which the actions are created.
struct ViewEntry
{
    MainWindow::View view;
    int icon;
    const char *text;
};

// In the order the View actions are created.
const ViewEntry kViews[] = {
    {MainWindow::Setup, 111, QT_TRANSLATE_NOOP("MainWindow", "Setup")},
    {MainWindow::Live, 55, QT_TRANSLATE_NOOP("MainWindow", "Live")},
    {MainWindow::VideoInput, 137, QT_TRANSLATE_NOOP("MainWindow", "Video Input")},
    {MainWindow::RemoteControls, 11, QT_TRANSLATE_NOOP("MainWindow", "DMX && Motion Control")},
    {MainWindow::Colour, 10, QT_TRANSLATE_NOOP("MainWindow", "Colour Targets")},
    {MainWindow::CalibTweaker, 40, QT_TRANSLATE_NOOP("MainWindow", "Fixture Adjuster")},
    {MainWindow::EdgeCompensation, 19, QT_TRANSLATE_NOOP("MainWindow", "Edge Compensation")},
    {MainWindow::ThermalThrottling, 121, QT_TRANSLATE_NOOP("MainWindow", "Thermal Throttling")},
};

} // namespace

// The build steps depend on each other. The status bar makes the thermal icon that is hidden right
// after it; the video mode control must exist before buildToolBar places its actions; the tool bar
// makes the menus and actions that buildMenus fills and disables, and the undo and redo actions
// that the stack's signals change. applyTheme touches the tool bar and the lock banner, so it
// comes after both.
MainWindow::MainWindow(KelApplication *application, QWidget *parent)
    : TranslatableWidget(parent, Qt::Window)
    , m_application(application)
{
    // Registered by name so that a View can travel in queued signals as well as in the QVariant of
    // each view action.
    qRegisterMetaType<MainWindow::View>("MainWindow::View");

    // Only the left resize margin is changed; the other three stay as the base class gives them.
    QMargins margins = resizeMargins();
    margins.setLeft(2);
    setResizeMargins(margins);
    setContextMenuPolicy(Qt::NoContextMenu);

    // The GUI thread reports every half second that its event loop runs.
    Pylon::LivenessFlags::setActive(kGuiThreadBit, true);
    auto *liveness = new QTimer(this);
    connect(liveness, &QTimer::timeout, this, [] { Pylon::LivenessFlags::checkIn(kGuiThreadBit); });
    liveness->start(kLivenessMs);

    // Shown once although nothing is busy yet: placeBusyPopup keeps it out of sight by position,
    // at y = window height, where the window clips it. The animation therefore has only "pos" to
    // move.
    m_busyPopup = new PopupProgressWidget(this);
    m_busyPopup->setRoundedSide(1);
    m_busyPopup->show();
    m_busyAnimation = new QPropertyAnimation(m_busyPopup, "pos", this);
    m_busyAnimation->setDuration(500);
    m_busyAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // A hide asked for while the popup was still sliding in follows shortly after.
    connect(m_busyAnimation, &QPropertyAnimation::finished, this, [this] {
        if (!m_busyHidePending)
            return;
        // Cleared before the delay starts, so one request leads to one hide. The popup's state is
        // looked at again when the half second is over, because it may have changed by then.
        m_busyHidePending = false;
        QTimer::singleShot(500, this, [this] {
            if (m_busyShown)
                showBusyPopup(false);
        });
    });

    auto *central = new QWidget(this);
    m_centralLayout = new QGridLayout(central);
    m_centralLayout->setContentsMargins(0, 0, 0, 0);
    m_centralLayout->setSpacing(0);
    // Row 0 takes all spare height, and the line in row 1 keeps its own thickness at the bottom.
    m_centralLayout->setRowStretch(0, 1);
    m_centralLayout->addWidget(new StyledLine(Qt::Horizontal, central), 1, 0);
    setCentralWidget(central);

    buildLockBanner();
    buildStatusBar();
    buildTitleBarLabels();
    m_thermalIcon->setIcon(QIcon());
    m_thermalIcon->hide();

    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::closeAtQuit);

    // Qt accepts an undo limit only while the stack is empty, so it is set before ArchiveCommands
    // gets the stack. With a limit of 20, the 21st step drops the oldest one.
    m_undoStack.setUndoLimit(kUndoLimit);

    // The control below receives a plain pointer to this output, so the output has to exist first
    // and must outlive its use there.
    m_videoOutput = std::make_unique<RoutedVideoOutput>();
    // The overrides follow "Test Pattern with DMX Override".
    m_videoModeControl = new VideoModeControl(m_videoOutput.get(), m_application->dmxOverrides().get(), this);
    connect(m_videoModeControl, &VideoModeControl::videoModeChanged, this, &MainWindow::setVideoMode);

    buildToolBar();
    buildMenus();
    buildPlanActions();

    // Connected once the undo and redo actions exist and before commands can reach the stack, so
    // that the first step already enables its button.
    connect(&m_undoStack, &QUndoStack::canUndoChanged, this, &MainWindow::onCanUndoChanged);
    connect(&m_undoStack, &QUndoStack::canRedoChanged, this, &MainWindow::onCanRedoChanged);
    ArchiveCommands::setUndoStack(&m_undoStack);
    // A refused edit is said on the status line whoever made it. The operator's own action
    // (Ctrl+G, a paste, a drop, a drag) is refused in a box as well, once the step and the
    // handler that pushed it are over, over the window it was asked in, unless the page the
    // operator is on read the refusal to say it itself.
    ArchiveCommands::setRefusalListener([this](const CommandRefusal &refusal, uint64_t serial, bool byOperator) {
        constexpr int kRefusalMs = 10000; // how long the status bar says why an edit was refused
        statusBar()->showMessage(tr("%1: %2").arg(refusal.title, refusal.text), kRefusalMs);
        if (!byOperator)
            return;
        // The window may be closed before the box appears, since both the timer and the wait delay
        // it. The guarded pointer then turns null and the box opens over the main window instead.
        // With no active window at the time of the refusal, the main window is used from the
        // start.
        const QPointer<QWidget> asked(QApplication::activeWindow() ? QApplication::activeWindow() : this);
        // Never inside a wait on devices, where it would hold the wait: once the wait is over.
        QTimer::singleShot(0, this, [this, asked, refusal, serial] {
            Pylon::DeviceWait::whenIdle(this, [this, asked, refusal, serial] {
                if (!ArchiveCommands::refusalSaid(serial))
                    Pylon::Prompt::warning(asked ? asked.data() : this, refusal.title, refusal.text);
            });
        });
    });

    updateViewActions();
    updateViewModesIcon();
    // Applied by hand once, because the signal connected below reports only later changes.
    applyTheme(m_application->currentTheme());

    connect(m_application, &KelApplication::themeChanged, this, &MainWindow::applyTheme);
    // An opening that closes the open show closes its pages first, and only then: one refused
    // before keeps them, with the undo history.
    connect(m_application, &KelApplication::showClosing, this, &MainWindow::closePages);
    connect(m_application, &KelApplication::loadProjectFailed, this, &MainWindow::onLoadShowFailed);
    connect(m_application, &KelApplication::createProjectFailed, this, &MainWindow::onCreateShowFailed);
    connect(m_application, &KelApplication::loadProjectSucceeded, this, &MainWindow::onShowLoaded);
    connect(m_application, &KelApplication::showKeptAs, this, &MainWindow::onShowKeptAs);
    m_application->installEventFilter(this);

    // Asking for the id makes Qt create the native window now instead of when it is first shown.
    winId();
}

MainWindow::~MainWindow()
{
    // The timer that checks in ends with this window. Left active, the flag would stand for a
    // thread that no longer reports.
    Pylon::LivenessFlags::setActive(kGuiThreadBit, false);
    // The pages go with the window's children, after this body.
    releaseCalibrationPlan();
    m_selectionObserver.reset();
    // The stack is a member and dies with the window, before the base class deletes the child
    // widgets, so nobody may find it through ArchiveCommands after this. It is taken back only
    // while it is still the one set; another stack put in its place stays.
    if (ArchiveCommands::undoStack() == &m_undoStack)
        ArchiveCommands::setUndoStack(nullptr);
    // The listener captures this window and must not be called once it is gone.
    ArchiveCommands::setRefusalListener(nullptr);
    if (m_splash)
        delete m_splash;
}

// Creates the action and leaves placing it to the caller: no bar or menu shows it yet, and a
// shortcut works only after it has been added to a widget. The parent owns it, and a QActionGroup
// given as parent also takes it in as a member, which buildMenus relies on for the display modes.
QAction *MainWindow::addAction(QObject *parent, int icon, const QString &text)
{
    auto *created = new QAction(Icons::icon(icon), text, parent);
    return created;
}

// The banner is built hidden and without text; retranslate writes the text.
void MainWindow::buildLockBanner()
{
    m_lockBanner = new QToolBar(this);
    m_lockBanner->setFloatable(false);
    m_lockBanner->setMovable(false);
    addToolBar(Qt::TopToolBarArea, m_lockBanner);
    m_lockBanner->hide();

    m_lockBannerLabel = new QLabel(m_lockBanner);
    m_lockBannerLabel->setContentsMargins(3, 0, 3, 0);
    m_lockBannerLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label stretches across the banner so that its right alignment shows, while its height
    // stays that of the text.
    m_lockBannerLabel->setSizePolicy(
        QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed, QSizePolicy::Label));
    QFont font = Tessella::makeFont(3, 4);
    font.setCapitalization(QFont::AllUppercase);
    m_lockBannerLabel->setFont(font);
    QPalette palette = m_lockBannerLabel->palette();
    palette.setBrush(QPalette::All, QPalette::WindowText, QColor(0xDE, 0x17, 0x38));
    m_lockBannerLabel->setPalette(palette);
    // In the tool bar a label would take the bar's button text colour: the banner keeps its red.
    m_lockBannerLabel->setForegroundRole(QPalette::WindowText);
    m_lockBanner->addWidget(m_lockBannerLabel);
}

void MainWindow::buildStatusBar()
{
    auto *bar = new NoticeStatusBar(this);
    // With the horizontal policy Ignored, a long message cannot force the window to become wider.
    bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    bar->setSizeGripEnabled(false);

    // The notices come first because the unconfirmed writes report through them.
    m_notices = new UnaskedNotices(bar, this);
    m_unconfirmedWrites = new UnconfirmedWrites(m_notices, this);
    m_heldDevices = new HeldDevicesNotice(bar);
    bar->addPermanentWidget(m_heldDevices, 0);
    connect(m_heldDevices, &HeldDevicesNotice::takeOverRequested, this, &MainWindow::takeOverHeldDevices);
    m_thermalIcon = new IconLabel(bar);
    // The hidden icon keeps its room, so its neighbours do not shift when it appears or goes.
    Pylon::retainSizeWhenHidden(m_thermalIcon);
    bar->addPermanentWidget(m_thermalIcon, 0);
    m_deviceStatusIcon = new IconLabel(bar);
    bar->addPermanentWidget(m_deviceStatusIcon, 0);

    m_sidePanelToggle = new QToolButton(bar);
    m_sidePanelToggle->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_sidePanelToggle->setIcon(Icons::icon(88));
    m_sidePanelToggle->setCheckable(true);
    m_sidePanelToggle->setAutoRaise(true);
    // Checked hides the side panel; the tip says what a click does now.
    const auto sidePanelTip = [this](bool hidden) {
        m_sidePanelToggle->setToolTip(hidden ? tr("Show Side Panel") : tr("Hide Side Panel"));
    };
    // Called once by hand: toggled fires only on a change, and the button starts unchecked without
    // one.
    sidePanelTip(false);
    connect(m_sidePanelToggle, &QToolButton::toggled, this, sidePanelTip);
    connect(m_sidePanelToggle, &QToolButton::toggled, this, &MainWindow::onSidePanelToggled);
    bar->addPermanentWidget(m_sidePanelToggle, 0);
    setStatusBar(bar);
}

// The version stays in the middle because both sides of it get the same stretch of 1 and the same
// spacing of 40. The caption and file name share the right side, where the file name takes the
// spare width and is elided when it runs short. The version and caption get their texts in
// retranslate.
void MainWindow::buildTitleBarLabels()
{
    auto *container = new QWidget;
    m_versionLabel = new QLabel(container);
    m_versionLabel->setAlignment(Qt::AlignCenter);
    m_captionLabel = new QLabel(container);
    m_captionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_showFileLabel = new ElidedLabel(container);
    QFont nameFont = m_showFileLabel->font();
    // A file name is shown in its own case, whatever capitalisation the label's font came with.
    nameFont.setCapitalization(QFont::MixedCase);
    m_showFileLabel->setFont(nameFont);

    auto *inner = new QHBoxLayout;
    inner->addStretch();
    inner->addStretch();
    inner->addStretch();
    inner->addWidget(m_captionLabel, 0);
    inner->addWidget(m_showFileLabel, 1);
    inner->addStretch();

    auto *outer = new QHBoxLayout(container);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addStretch(1);
    outer->addSpacing(40);
    outer->addWidget(m_versionLabel, 0, Qt::AlignCenter);
    outer->addSpacing(40);
    outer->addLayout(inner, 1);
    // The container was made without a parent. When the title bar does not take it, the window
    // does, so that it is still deleted with the window.
    if (!insertTitleBarWidget(container, 1))
        container->setParent(this);
}

void MainWindow::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    QMainWindow::addToolBar(m_toolBar);
    auto spacer = [this] { m_toolBar->addWidget(new SpacerWidget(Qt::Orientations(1), 1, m_toolBar)); };

    m_showfiles = addAction(this, 37, tr("Showfiles"));
    connect(m_showfiles, &QAction::triggered, this, [this](bool) { showFileOperations(false); });
    m_toolBar->addAction(m_showfiles);
    m_importExport = addAction(this, 48, tr("Import && Export"));
    m_toolBar->addAction(m_importExport);

    m_settings = addAction(this, 110, tr("Settings"));
    m_toolBar->addAction(m_settings);
    m_settingsMenu = new QMenu(this);
    // The bar creates the tool button when the action is added, so the lookup works only after
    // addAction. InstantPopup opens the menu on the press, without triggering the action itself.
    if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_settings))) {
        button->setMenu(m_settingsMenu);
        button->setPopupMode(QToolButton::InstantPopup);
    }

    m_undo = addAction(this, 131, tr("Undo (Ctrl+Z)"));
    m_undo->setShortcut(QKeySequence(tr("Ctrl+Z")));
    // Starts disabled like Redo below; onCanUndoChanged and onCanRedoChanged enable the two from
    // the stack.
    m_undo->setEnabled(false);
    // A step a lock refuses stays on the stack; the status bar says why nothing happened.
    connect(m_undo, &QAction::triggered, this, [this] { walkHistory(true); });
    m_toolBar->addAction(m_undo);
    m_redo = addAction(this, 98, tr("Redo (Ctrl+Y)"));
    m_redo->setShortcut(QKeySequence(tr("Ctrl+Y")));
    m_redo->setEnabled(false);
    connect(m_redo, &QAction::triggered, this, [this] { walkHistory(false); });
    m_toolBar->addAction(m_redo);

    m_tools = addAction(this, 130, tr("Tools"));
    m_toolBar->addAction(m_tools);
    m_toolsMenu = new QMenu(this);
    if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_tools))) {
        button->setMenu(m_toolsMenu);
        button->setPopupMode(QToolButton::InstantPopup);
    }
    spacer();

    struct ZoomEntry
    {
        int icon;
        QString text;
        QList<QKeySequence> keys;
    };
    // On many keyboards "+" is Shift and "=", so Ctrl+= lets the operator zoom in without Shift.
    // The platform's own bindings are kept beside it.
    QList<QKeySequence> zoomIn{QKeySequence(Qt::CTRL | Qt::Key_Equal)};
    zoomIn += QKeySequence::keyBindings(QKeySequence::ZoomIn);
    const ZoomEntry zooms[] = {
        {108, tr("Scroll Drag (D)"), {QKeySequence(Qt::Key_D)}},
        {142, tr("Zoom In (Ctrl++)"), zoomIn},
        {143, tr("Zoom Out (Ctrl+-)"), QKeySequence::keyBindings(QKeySequence::ZoomOut)},
        {145, tr("Zoom To Fit"), {}},
        {144, tr("Reset Zoom (Ctrl+0)"), {QKeySequence(Qt::CTRL | Qt::Key_0)}},
    };
    // m_zoomActions keeps the order of the table, so index 0 is the scroll drag and index 4 the
    // reset. The actions start without a target.
    for (const ZoomEntry &entry : zooms) {
        auto *zoom = new ProxyAction(Icons::icon(entry.icon), entry.text, this);
        zoom->setShortcuts(entry.keys);
        zoom->setTarget(nullptr);
        m_zoomActions.append(zoom);
        m_toolBar->addAction(zoom);
    }

    m_viewModes = new QAction(tr("View Modes"), this);
    m_viewModesMenu = new QMenu(this);
    m_viewModes->setMenu(m_viewModesMenu);
    m_toolBar->addAction(m_viewModes);
    if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_viewModes)))
        button->setPopupMode(QToolButton::InstantPopup);
    spacer();

    m_renumber = addAction(this, 100, tr("Renumber Tool"));
    m_renumber->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    m_quickAddressing = addAction(this, 93, tr("Quick Addressing Tool"));
    m_quickAddressing->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    m_layoutWizard = addAction(this, 53, tr("Layout Wizard"));
    buildLayoutWizardAction();
    m_videoInputWizard = addAction(this, 138, tr("Video Input Wizard"));
    for (QAction *launcher : {m_renumber, m_quickAddressing, m_layoutWizard, m_videoInputWizard})
        m_toolBar->addAction(launcher);
    spacer();

    // Has to run before the first viewAction call, which finds its action in the group made here
    // and answers null without it. Three views go on the bar next, four into the Advanced menu and
    // Live after it, which places all eight rows of kViews.
    buildViewActions();
    m_toolBar->addAction(viewAction(Setup));
    m_toolBar->addAction(viewAction(VideoInput));
    m_toolBar->addAction(viewAction(RemoteControls));
    m_advanced = addAction(this, 4, tr("Advanced"));
    m_advanced->setCheckable(true);
    m_advancedMenu = new QMenu(this);
    m_advanced->setMenu(m_advancedMenu);
    for (View view : {Colour, EdgeCompensation, CalibTweaker, ThermalThrottling})
        m_advancedMenu->addAction(viewAction(view));
    m_toolBar->addAction(m_advanced);
    if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_advanced)))
        button->setPopupMode(QToolButton::InstantPopup);
    m_toolBar->addAction(viewAction(Live));
    spacer();
    addRemoteControlAction();
    // These actions belong to the video mode control; the bar only shows them, which is why the
    // constructor makes the control first.
    m_toolBar->addAction(m_videoModeControl->blackoutAction());
    m_toolBar->addAction(m_videoModeControl->freezeAction());
    m_toolBar->addAction(m_videoModeControl->testPatternOverrideAction());
    m_toolBar->addAction(m_videoModeControl->testPatternAction());
    m_toolBar->addAction(m_videoModeControl->patternListAction());
    spacer();
    addProtocolIndicators();

    m_lock = addAction(this, 107, tr("Lock"));
    connect(m_lock, &QAction::triggered, this, [this] { lockOrUnlock(true); });
    m_toolBar->addAction(m_lock);
}

void MainWindow::buildViewActions()
{
    m_viewGroup = new QActionGroup(this);
    m_viewGroup->setExclusive(true);
    // Each action carries its view as data, and both the handler below and viewAction go by that
    // value, so neither a translation nor a new order of the rows affects them.
    for (const ViewEntry &entry : kViews) {
        QAction *view = addAction(this, entry.icon, tr(entry.text));
        view->setCheckable(true);
        view->setData(QVariant::fromValue(entry.view));
        m_viewGroup->addAction(view);
    }
    // A click on the view that is already checked still triggers, so the handler compares with
    // m_view and does not set the same view again.
    connect(m_viewGroup, &QActionGroup::triggered, this, [this](QAction *triggered) {
        const View view = triggered->data().value<View>();
        if (view != Invalid && view != m_view)
            setView(view);
    });
}

// Fills the menus that buildToolBar created, so it must run after it. The setup and live modes
// form two separate exclusive groups within one View Modes menu: one entry of each group stays
// checked, independently of the other.
void MainWindow::buildMenus()
{
    m_showOptions = addAction(this, 92, tr("Show Options"));
    m_showOptions->setEnabled(false);
    m_preferences = addAction(this, 90, tr("Preferences"));
    m_library = addAction(this, 84, tr("Device && Firmware Library"));
    m_about = addAction(this, 0, tr("About"));
    m_hardwareSettings = addAction(this, 91, tr("Hardware Settings"));
    for (QAction *entry : {m_showOptions, m_preferences, m_library, m_about})
        m_settingsMenu->addAction(entry);

    m_setupModeGroup = new QActionGroup(this);
    m_liveModeGroup = new QActionGroup(this);
    for (const DisplayModeEntry &entry : kSetupModes) {
        QAction *mode = addAction(m_setupModeGroup, entry.icon, tr(entry.text));
        mode->setCheckable(true);
        // The list's size before the append is the row's index: the first entry gets 0, the next
        // 1. The lambda keeps its own copy, as the size has moved on by the time it runs.
        const uint8_t value = uint8_t(m_setupModes.size());
        // The click has already moved the check mark. Reading the modes back afterwards makes the
        // marks follow what the show holds, even if it did not take the new mode.
        connect(mode, &QAction::triggered, this, [this, value] {
            setDisplayMode(value);
            syncDisplayModesFromShow();
        });
        mode->setData(int(m_setupModes.size()));
        m_setupModes.append(mode);
    }
    for (const DisplayModeEntry &entry : kLiveModes) {
        QAction *mode = addAction(m_liveModeGroup, entry.icon, tr(entry.text));
        mode->setCheckable(true);
        const uint8_t value = uint8_t(m_liveModes.size());
        connect(mode, &QAction::triggered, this, [this, value] {
            setLiveDisplayMode(value);
            syncDisplayModesFromShow();
        });
        // The same index as the value above, kept on the action so that an entry can be matched to
        // its mode without its text.
        mode->setData(int(m_liveModes.size()));
        m_liveModes.append(mode);
    }
    // Mode 0 of each group is checked until the marks are set from a show.
    m_setupModes.first()->setChecked(true);
    m_liveModes.first()->setChecked(true);
    m_viewModesMenu->addActions(m_setupModeGroup->actions());
    m_viewModesMenu->addActions(m_liveModeGroup->actions());

    // Dialogs and tools of parts of the program still to come stay disabled rather than
    // answering with nothing.
    // The Tools menu holds the plan actions for the current selection while it is open.
    connect(m_toolsMenu, &QMenu::aboutToShow, this, [this] {
        // The entries are added only to an empty menu, so that those of an earlier opening are not
        // doubled.
        if (!m_toolsMenu->isEmpty())
            return;
        // A context selection is used only when it holds at least one id; an absent or empty one
        // gives way to a snapshot taken now.
        const std::optional<PlanSelection> &context = m_editActions.contextSelection();
        buildPlanMenu(m_toolsMenu, context && context->ids.count() != 0 ? *context : m_editActions.snapshot(),
                      std::nullopt);
    });
    // The chosen entry fires after the menu hid: the menu state goes once it has.
    connect(m_toolsMenu, &QMenu::aboutToHide, this, [this] {
        QMetaObject::invokeMethod(this, [this] {
            m_toolsMenu->clear();
            resetPlanMenu();
        }, Qt::QueuedConnection);
    });

    for (QAction *absent : {m_importExport, m_renumber, m_quickAddressing, m_layoutWizard,
                            m_videoInputWizard, m_showOptions}) {
        absent->setEnabled(false);
    }
    // Both calls come after the loop above, which would otherwise disable again whatever they
    // enable.
    connectDialogActions();
    connectImportExport();
}

// Finds an action by the text as displayed: "Import & Export" matches an action made with "Import
// && Export". The comparison is exact and in the current language, and the undo and redo texts
// change with the stack. Where two actions share a text, as the view and the setup mode "Video
// Input" do, the first in child order is returned; viewAction is the exact way to a view. Null
// when nothing matches.
QAction *MainWindow::action(const QString &text) const
{
    const QList<QAction *> all = findChildren<QAction *>();
    for (QAction *candidate : all) {
        if (plainText(candidate->text()) == text)
            return candidate;
    }
    return nullptr;
}

// Null before buildViewActions has made the group, and for a view that has no action.
QAction *MainWindow::viewAction(View view) const
{
    if (!m_viewGroup)
        return nullptr;
    for (QAction *candidate : m_viewGroup->actions()) {
        if (candidate->data().value<View>() == view)
            return candidate;
    }
    return nullptr;
}

void MainWindow::onCanUndoChanged(bool canUndo)
{
    m_undo->setEnabled(canUndo);
    m_undo->setText(canUndo ? tr("Undo %1 (Ctrl+Z)").arg(m_undoStack.undoText()) : tr("Undo (Ctrl+Z)"));
}

void MainWindow::onCanRedoChanged(bool canRedo)
{
    m_redo->setEnabled(canRedo);
    m_redo->setText(canRedo ? tr("Redo %1 (Ctrl+Y)").arg(m_undoStack.redoText()) : tr("Redo (Ctrl+Y)"));
}

// Reached from three places: the constructor, the application's themeChanged signal and a theme
// event in customEvent. It only sets state from its argument, so running it twice for one change
// does no harm here.
void MainWindow::applyTheme(Tessella::Theme theme)
{
    const bool dark = theme == Tessella::Theme::Dark;
    m_toolBar->setAutoFillBackground(!dark);
    m_lockBanner->setAutoFillBackground(!dark);
    if (QWidget *bar = titleBar())
        bar->setBackgroundRole(dark ? QPalette::Base : QPalette::AlternateBase);
    applyPlanTheme(theme);
}

// Fills the labels that the build functions leave blank, so those must have run. The file name is
// taken from the application again instead of being kept here.
void MainWindow::retranslate()
{
    m_lockBannerLabel->setText(tr("Screen Locked"));
    m_versionLabel->setText(tr("Version") + QLatin1Char(' ') +
                            Pylon::SoftwareVersion::toString(Pylon::SoftwareVersion::program(), true));
    m_captionLabel->setText(tr("Showfile") + QStringLiteral(": "));
    setShowFileLabel(m_application->showPath());
}

// An empty path hides the caption together with the name, so no lone "Showfile:" remains.
// Otherwise only the last part is shown: "/shows/tour/a.dat" appears as "a.dat".
void MainWindow::setShowFileLabel(const QString &path)
{
    const bool shown = !path.isEmpty();
    m_captionLabel->setVisible(shown);
    m_showFileLabel->setVisible(shown);
    m_showFileLabel->setText(QFileInfo(path).fileName());
}

bool MainWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // The minimum follows the contents but never goes below 640 x 480, each dimension on its
        // own: a hint of 500 x 700 gives 640 x 700.
        setMinimumSize(minimumSizeHint().expandedTo(QSize(640, 480)));
        break;
    case QEvent::ThemeChange:
        // The stored preference decides the theme, so a change arriving from elsewhere leads back
        // to the operator's choice.
        m_application->setTheme(
            PreferencesManager::instance()->value(PreferencesManager::Theme).value<Tessella::Theme>());
        break;
    default:
        break;
    }
    return TranslatableWidget::event(event);
}

void MainWindow::customEvent(QEvent *event)
{
    // The type check is what makes the cast valid. The event still goes on to the base class
    // afterwards.
    if (event->type() == Tessella::ThemeChangeEvent::eventType())
        applyTheme(static_cast<Tessella::ThemeChangeEvent *>(event)->theme());
    TranslatableWidget::customEvent(event);
}

// The popups lie over the window outside its layouts, so nothing else moves them when the size
// changes. The two upper ones may not exist yet, which placeTopRightPopup allows for.
void MainWindow::resizeEvent(QResizeEvent *event)
{
    TranslatableWidget::resizeEvent(event);
    placeTopRightPopup(m_alignmentBar, m_alignmentBarShown);
    placeTopRightPopup(m_quickBar, m_quickAddressingActive);
    placeBusyPopup();
}

// Popups below the tool bar sit at its right end, half their width in from the edge.
void MainWindow::placeTopRightPopup(QWidget *widget, bool below)
{
    if (!widget)
        return;
    // The width has to be up to date before the position is worked out from it.
    widget->adjustSize();
    const QRect bar = m_toolBar->geometry();
    const int w = widget->width();
    // On a bar 1000 wide, a popup of 200 starts at 1000 - 300 = 700 and leaves 100 free at the
    // right. On a bar of 250 the offset is held to 250, so the popup starts at the bar's left end
    // instead of outside it.
    widget->setGeometry(bar.left() + bar.width() - std::min(bar.width(), w + w / 2),
                        bar.top() + (below ? bar.height() + 4 : 0),
                        std::max(std::min(bar.width(), w), widget->minimumWidth()), widget->height());
}

// Moves a popup between the tool bar's top edge and a place 4 pixels below the bar. With the bar
// at 30 and 40 high, showing runs from 30 to 74 and hiding runs back. When showing, the popup is
// first placed and raised, because the slide changes only its height on the screen and keeps the x
// it finds.
void MainWindow::slideWidget(QWidget *widget, bool show)
{
    if (show) {
        placeTopRightPopup(widget, false);
        widget->show();
        widget->raise();
    }
    const int top = m_toolBar->geometry().top();
    const int below = top + m_toolBar->height() + 4;
    auto *slide = new QPropertyAnimation(widget, "pos", this);
    slide->setDuration(500);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(QPoint(widget->x(), show ? top : below));
    slide->setEndValue(QPoint(widget->x(), show ? below : top));
    // Hidden only at the end of the slide, or it would vanish before moving. With the popup as
    // receiver, the connection ends if the popup is deleted first.
    if (!show)
        connect(slide, &QPropertyAnimation::finished, widget, &QWidget::hide);
    // A new animation is made for each slide and deletes itself when it stops.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// The popup rests just below the window's bottom edge while it is not shown.
void MainWindow::placeBusyPopup()
{
    // A slide cut short here never finishes: a hide asked for during it is carried out now, or
    // the popup would stay over the status bar until the next busy spell.
    const bool cutShort = m_busyAnimation->state() == QAbstractAnimation::Running;
    // The state was read before this stop, which changes it. A slide left running would go on
    // writing its old positions over the geometry set below.
    if (cutShort)
        m_busyAnimation->stop();
    const int width = this->width();
    const int height = this->height();
    // A maximum width below Qt's own limit means one was set, and it is used as the wanted width;
    // otherwise the size hint decides.
    const int w = m_busyPopup->maximumWidth() < QWIDGETSIZE_MAX ? m_busyPopup->maximumWidth()
                                                                : m_busyPopup->sizeHint().width();
    const int popupHeight = m_busyPopup->height();
    // In a window of 800 x 600, a popup of 200 x 30 stands at x 500, with y 570 while shown and
    // 600 while parked.
    m_busyPopup->setGeometry(width - std::min(width, w + w / 2), m_busyShown ? height - popupHeight : height,
                             std::max(std::min(width, w), m_busyPopup->minimumWidth()), popupHeight);
    // Done last, so that the hide starts from the popup's new resting place. The flag is cleared
    // first, so the request is not carried out a second time.
    if (cutShort && m_busyHidePending) {
        m_busyHidePending = false;
        showBusyPopup(false);
    }
}
