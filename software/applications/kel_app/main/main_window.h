#pragma once

// The program's one top-level window: the main tool bar with every global action, the lock
// banner, the labels of the frameless title bar, the status bar, the page stack of the open
// show and the show's undo stack. The application object creates it early in its start-up,
// takes the splash screen's progress reporter from it and, as its last step, has it finish
// the start-up.

#include "kel_app/main/plan_edit_actions.h"
#include "selection_manager.h"
#include "templates/translatable_widget.h"
#include "theme/theme.h"
#include "window/window_proxy.h"

#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>
#include <QUuid>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class ControlActionManager;
class ColourTargetsPage;
class ElidedLabel;
class ProtocolStatusWidget;
class IconLabel;
class HeldDevicesNotice;
class UnaskedNotices;
class UnconfirmedWrites;
class KelApplication;
class PopupProgressWidget;
class AligmentBarWidget;
class RoutedVideoOutput;
class PasscodePrompt;
class VideoModeControl;
class VideoOutput;
class PresetRecall;
class QuickAddressingTool;
class QuickAddressingWidget;
class ProxyAction;
class QActionGroup;
class QGridLayout;
class QLabel;
class QMenu;
class QPropertyAnimation;
class KELPlanScene;
class KelPlanView;
class PlanTransformController;
class QStackedWidget;
class QToolBar;
class QToolButton;
class ShowFileDialogs;
class SplashScreen;

namespace Pylon {
class ProgressReporter;
}
namespace VideoInput {
enum class RecallResult;
}
namespace ShowObjects {
class ProjectProperties;
namespace Control {
struct InputStatus;
}
}
namespace RemoteControl {
class RemoteControlsPage;
}
namespace Archive {
struct ObjectChangeSignal;
}

class MainWindow : public TranslatableWidget<Tessella::WindowProxy<QMainWindow>, Ui::NoForm>
{
    Q_OBJECT
public:
    enum View : int {
        Invalid = 0,
        Setup = 1,
        VideoInput = 2,
        RemoteControls = 3,
        Live = 4,
        Colour = 5,
        CalibTweaker = 6,
        ThermalThrottling = 7,
        EdgeCompensation = 8,
    };
    Q_ENUM(View)

    // The pages of an open show, in the order of the page stack.
    enum Page : int { SetupPage = 0, LivePage = 1, RemoteControlsPage = 2, ColourPage = 3, ThermalPage = 4 };

    explicit MainWindow(KelApplication *application, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Start-up: the splash screen's reporter (the splash shows until the window has shown),
    // then the window's own last steps.
    Pylon::ProgressReporter *splashScreen();
    // A splash the start-up showed before the window existed becomes the window's splash.
    void takeSplashScreen(SplashScreen *splash);
    void finishStartup();
    SplashScreen *splash() const { return m_splash; }

    // The dialogs behind Showfiles; none leaves the action disabled (not owned).
    void setShowFileDialogs(ShowFileDialogs *dialogs);
    void showFileOperations(bool startupForm);
    // The "Import && Export" hub; the chosen exchange starts once it has closed.
    void showImportExportDialog();
    // Saves the show, stores the window geometry and ends the event loop; false when the
    // operator chose to keep running after a failed save.
    bool shutdown();
    // The same for an end asked from outside (a logout, SIGTERM, Ctrl+C): nothing waits on the
    // operator; a show that cannot be saved is logged.
    void endWithoutQuestions();

    void applyTheme(Tessella::Theme theme);
    void retranslate() override;

    View currentView() const { return m_view; }
    void setView(View view);
    // A View whose page content is part of the program; the others stay disabled.
    void setViewAvailable(View view, bool available);

    QUndoStack *undoStack() { return &m_undoStack; }
    QToolBar *mainToolBar() const { return m_toolBar; }
    QToolBar *lockBanner() const { return m_lockBanner; }
    QLabel *lockBannerLabel() const { return m_lockBannerLabel; }
    QLabel *versionLabel() const { return m_versionLabel; }
    QLabel *showFileCaptionLabel() const { return m_captionLabel; }
    ElidedLabel *showFileNameLabel() const { return m_showFileLabel; }
    IconLabel *thermalThrottleIcon() const { return m_thermalIcon; }
    IconLabel *deviceStatusIcon() const { return m_deviceStatusIcon; }
    HeldDevicesNotice *heldDevicesNotice() const { return m_heldDevices; }
    QToolButton *sidePanelToggle() const { return m_sidePanelToggle; }
    PopupProgressWidget *busyPopup() const { return m_busyPopup; }
    QStackedWidget *pageStack() const { return m_pageStack; }
    QWidget *page(Page page) const;

    // Every action by its tool-bar or menu text without the "&&" escapes.
    QAction *action(const QString &text) const;
    QAction *viewAction(View view) const;
    const QVector<QAction *> &setupDisplayModeActions() const { return m_setupModes; }
    const QVector<QAction *> &liveDisplayModeActions() const { return m_liveModes; }
    QMenu *settingsMenu() const { return m_settingsMenu; }

    // Show life cycle, as the application reports it.
    void onShowLoaded(const QString &path);
    void onShowKeptAs(const QString &path);
    void onCreateShowFailed(const QString &errors);
    void onLoadShowFailed(const QString &path, const QString &errors);
    void closePages();
    void closeAtQuit();

    void setShowFileLabel(const QString &path);
    void showReleaseWarning();

    PlanEditActions &editActions() { return m_editActions; }

    // The output mode of the display, as the video engine reports it or the tool bar chose
    // it; the alignment bar slides in for its test pattern.
    void setVideoMode(int mode);
    VideoModeControl *videoModeControl() const { return m_videoModeControl; }
    AligmentBarWidget *alignmentBar() const { return m_alignmentBar; }
    bool alignmentBarShown() const { return m_alignmentBarShown; }
    // The video engine behind the mode actions (not owned); none keeps the requests here.
    void setVideoOutput(VideoOutput *output);

    // Display modes of the two plans, kept in the show and changed by undoable commands.
    bool setDisplayMode(uint8_t mode);
    bool setLiveDisplayMode(uint8_t mode);
    void syncDisplayModeActions(const ShowObjects::ProjectProperties *current,
                                const ShowObjects::ProjectProperties *previous);
    void setBackgroundImageModesEnabled(bool hasImage);
    void syncDisplayModesFromShow();
    // The status bar's device indicator.
    void refreshDeviceStatus();
    void setDeviceStatus(uint32_t configured, uint32_t online);
    void resetStatusBar();
    // Devices another controller holds: said in the status bar; taken over only when the
    // operator answers Yes.
    void refreshHeldDevices();
    void takeOverHeldDevices();
    // The device network's adapter went away (the output stopped) or is back; the first stays
    // in the status bar until the second replaces it.
    void showAdapterLost(const QString &adapter, const QString &reason);
    void showAdapterRestored(const QString &adapter);
    // Another program holds the device network's adapter: this one runs offline and says so.
    void showAdapterHeld(const QString &adapter, const QString &holder);
    // The popup shown while capture settings change.
    void showBusyMessage(const QString &text);
    void showBusyPopup(bool show);
    bool busyPopupShown() const { return m_busyShown; }
    // A recall of a preset nobody asked for here (a console's, the show's locks applied again)
    // came back refused: said in the log and the status bar when the refusal is one to say.
    void noteRefusedRecall(int slot, VideoInput::RecallResult result);
    // Something else the operator did not ask for (the autosave's failure, the show file changed
    // on disk): said in the log and the status bar, one line per kind (`title`), until its
    // kind is over.
    void noteUnasked(const QString &title, const QString &text, const QString &subject);
    void endUnasked(const QString &title);

    // The plan's context menu for a snapshot: the setup plan scene calls it on a right click
    // (the scene position becomes the paste position).
    void showPlanContextMenu(const PlanSelection &selection, const QPointF &scenePosition, const QPoint &screenPosition);
    // Fills a menu with the plan actions that apply to the snapshot.
    void buildPlanMenu(QMenu *menu, const PlanSelection &selection, const std::optional<QPointF> &scenePosition);
    void resetPlanMenu();
    // Whether plan items cover an area of the setup plan (given by the plan view); without it
    // a paste lands next to the copied fixtures.
    void setPlanAreaQuery(std::function<bool(const QRectF &)> areaFree) { m_planAreaFree = std::move(areaFree); }
    // Follows the program's selection (none stops following it).
    void watchSelection(SelectionManager *manager);
    void copySelection();
    void pasteClipboard();

    // Screen lock: the passcode dialog (not owned; none leaves the Lock action disabled),
    // locking or unlocking through it, and the lock's effect on the window.
    void setPasscodePrompt(PasscodePrompt *prompt);
    // The presets the function keys recall (not owned).
    void setPresetRecall(PresetRecall *recall) { m_presetRecall = recall; }
    void lockOrUnlock(bool lock);
    void setLocked(bool locked);
    bool isLocked() const { return m_screenLocked; }

    // The Settings menu's dialogs and the fixture tools (main_window_dialogs.cpp).
    void showPreferences();
    void showDeviceAndFirmwareLibrary();
    void showHardwareSettings();
    void showAbout();
    void showProjectOptions();
    void showRenumberDialog();
    void arrangeSelection(bool align);
    static bool canArrange(const PlanSelection &selection);
    // The Paste from Show question: keep the numbers (true), renumber (false) or cancel.
    std::optional<bool> askKeepPastedNumbers(bool clash);

    // Quick addressing on the Setup plan (main_window_setup_tools.cpp).
    void startQuickAddressing();
    void stopQuickAddressing();
    bool quickAddressingActive() const { return m_quickAddressingActive; }
    QuickAddressingTool *quickAddressingTool() const;
    QuickAddressingWidget *quickAddressingBar() const;
    // Each new video frame and each tick of the application repaint the plans showing video.
    void refreshVideoViews();
    // Remote controls (main_window_remote_controls.cpp): the manager, the input indicators,
    // the page, and the coalesced live values the application hands on.
    ControlActionManager *controlActionManager() const { return m_controlActions; }
    ProtocolStatusWidget *protocolStatusWidget() const { return m_protocolStatus; }
    RemoteControl::RemoteControlsPage *remoteControlsPage() const { return m_remoteControlsPage; }
    void refreshColourLiveValues();
    void refreshMotionLiveValues();
    void setReceivedControlStatus(const ShowObjects::Control::InputStatus &status);
    // Remote-control actions the application hands on: light every discovered device, and
    // the global brightness with the active preset's gamma curve.
    void setLightAllDevices(bool on);
    void applyGlobalGammaFromPreset(int brightness);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void customEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Undo (`back`) or Redo, its refusal told in the status bar (main_window_edit.cpp).
    void walkHistory(bool back);
    // The Fixture Library panel lists the library as it is now.
    void relistFixtureLibrary();
    // Loads a show named as being opened until the window has drawn it (main_window_startup.cpp).
    void loadShowMarked(const QString &path);
    QAction *addAction(QObject *parent, int icon, const QString &text);
    void connectDialogActions();
    void updateToolLaunchers();
    void buildSetupTools(KELPlanScene *scene);
    void closeSetupTools();
    // The device panels' context menus, retranslation and thermal levels, and the device tree
    // after devices dropped on the plan (main_window_device_panels.cpp).
    void wireDevicePanels(QWidget *setup, KELPlanScene *scene);
    void followViewInSetupTools(View next);
    bool quickAddressingAvailable() const;
    void connectImportExport();
    void buildLockBanner();
    void buildStatusBar();
    void buildTitleBarLabels();
    void buildToolBar();
    void buildLayoutWizardAction();
    void openLayoutWizard();
    void buildViewActions();
    void buildMenus();
    void buildPages();
    void fillPages();
    void addRemoteControlAction();
    void addProtocolIndicators();
    void enableRemoteControlTools(bool showOpen);
    void fillRemoteControlsPage();
    void closeRemoteControls();
    QWidget *buildSetupPanels(KELPlanScene *scene, QWidget *parent);
    // The side panels (main_window_side_panels.cpp): the stack below the Setup plan, the Live
    // page's splitter and side stack, the status-bar toggle and one width for all pages.
    QWidget *buildSidePanelStack(QWidget *parent);
    void buildLivePageLayout(QWidget *livePage, QWidget *liveView);
    void showLiveSidePage(View view);
    void buildLiveLog();
    void updateSidePanel(View view);
    void showSetupPanelsFor(View view);
    void onSidePanelToggled(bool hidden);
    void equalizeSidePanelsOnFirstShow();
    void equalizeSidePanels();
    // The Fixture Adjuster's or Edge Compensation's panel for the side-panel stack.
    QWidget *calibrationSidePanel(View view);
    // The Video Input view: the live page with the video input panel beside the plan.
    void buildVideoInputPanel(QWidget *livePage);
    void showVideoInputPanel(View view);
    // The global screen settings exist once and sit in the holder of the page being shown.
    void placePanelSettings(View view);
    void openVideoInputWizard();
    void fillColourPage();
    // The Thermal Throttling page and the status bar's thermal indicator (main_window_thermal.cpp).
    void fillThermalPage();
    void showThrottleStatus(int status);
    void closeThermalIndicator();
    void onColourViewChange(View from, View to);
    // The Fixture Adjuster and Edge Compensation views (main_window_calibration.cpp).
    void fillCalibrationViews();
    void onCalibrationViewChange(View from, View to);
    // Before the pages go: the views stop watching the plan.
    void releaseCalibrationPlan();
    bool calibrationBusyInView() const;
    bool calibrationRefusesClose();
    void updateColourZoomTargets();
    // The plans' navigation (main_window_plan_navigation.cpp): the one zoom both plans share,
    // the tool bar's zoom targets per View, the Setup plan's scrolling to what moves, its fit
    // at opening and its free places for paste, and the plans' colours per theme.
    PlanTransformController *planTransform();
    void wireSetupPlan(KELPlanScene *scene, KelPlanView *view);
    void updatePlanZoomTargets();
    void applyPlanTheme(Tessella::Theme theme);
    std::optional<QPointF> pastePositionUnderMouse() const;
    void buildPlanActions();
    QAction *addPlanAction(int icon, const QString &text, const std::function<void()> &handler,
                           const QKeySequence &windowShortcut = QKeySequence());
    void addWindowShortcut(const QKeySequence &keys, const std::function<void()> &handler);
    void onDelete();
    bool filterBackspaceGesture(QEvent *event);
    bool filterLockedInput(QEvent *event);
    void onClipboardChanged();
    void onSelectionChanged();
    QUuid clipboardSession() const;
    void onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change);
    void watchShow();
    void closeSplashScreen();
    void restoreGeometryAtStartup();
    void placeBusyPopup();
    void placeTopRightPopup(QWidget *widget, bool below);
    void slideWidget(QWidget *widget, bool show);
    void updateViewActions();
    void updateViewSwitchEnabled();
    void updateViewModesIcon();
    void onCanUndoChanged(bool canUndo);
    void onCanRedoChanged(bool canRedo);
    bool isViewAvailable(View view) const;

    QUndoStack m_undoStack;
    SplashScreen *m_splash = nullptr;
    KelApplication *m_application;
    ShowFileDialogs *m_showFileDialogs = nullptr;
    // The show the window was last given as opened (loadProjectSucceeded).
    QString m_shownShow;

    QToolBar *m_toolBar = nullptr;
    QToolBar *m_lockBanner = nullptr;
    QLabel *m_lockBannerLabel = nullptr;
    QGridLayout *m_centralLayout = nullptr;
    QStackedWidget *m_pageStack = nullptr;

    PopupProgressWidget *m_busyPopup = nullptr;
    QPropertyAnimation *m_busyAnimation = nullptr;
    bool m_busyShown = false;
    bool m_busyHidePending = false;
    // The show's records the window follows while it is open.
    QVector<QObject *> m_showWatchers;

    QAction *m_showfiles = nullptr;
    QAction *m_importExport = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    QAction *m_tools = nullptr;
    QVector<ProxyAction *> m_zoomActions;
    QAction *m_viewModes = nullptr;
    QAction *m_renumber = nullptr;
    QAction *m_quickAddressing = nullptr;
    QAction *m_layoutWizard = nullptr;
    QAction *m_videoInputWizard = nullptr;
    QAction *m_advanced = nullptr;
    QAction *m_lock = nullptr;
    QAction *m_showOptions = nullptr;
    QAction *m_preferences = nullptr;
    QAction *m_library = nullptr;
    QAction *m_about = nullptr;
    QAction *m_hardwareSettings = nullptr; // in no menu: offered only with a settings cache
    QActionGroup *m_viewGroup = nullptr;
    QActionGroup *m_setupModeGroup = nullptr;
    QActionGroup *m_liveModeGroup = nullptr;
    QVector<QAction *> m_setupModes;
    QVector<QAction *> m_liveModes;
    QMenu *m_settingsMenu = nullptr;
    QMenu *m_advancedMenu = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QMenu *m_viewModesMenu = nullptr;

    IconLabel *m_deviceStatusIcon = nullptr;
    HeldDevicesNotice *m_heldDevices = nullptr;
    // Where what the operator did not ask for is said: the log and the status bar.
    UnaskedNotices *m_notices = nullptr;
    UnconfirmedWrites *m_unconfirmedWrites = nullptr;
    IconLabel *m_thermalIcon = nullptr;
    QToolButton *m_sidePanelToggle = nullptr;
    bool m_sidePanelHidden = false;
    bool m_screenLocked = false;
    // A press reached the locked window: only then does a release open the unlock dialog.
    bool m_pressedWhileLocked = false;

    QLabel *m_versionLabel = nullptr;
    QLabel *m_captionLabel = nullptr;
    ElidedLabel *m_showFileLabel = nullptr;

    PlanEditActions m_editActions;
    PasscodePrompt *m_passcodePrompt = nullptr;
    std::unique_ptr<RoutedVideoOutput> m_videoOutput;
    VideoModeControl *m_videoModeControl = nullptr;
    AligmentBarWidget *m_alignmentBar = nullptr;
    // The zoom and centre both plans share; their scenes and views live in the page holders.
    PlanTransformController *m_planTransform = nullptr;
    QPointer<QWidget> m_videoInputPanel;
    QPointer<QStackedWidget> m_sidePanelStack;
    QPointer<QStackedWidget> m_liveSideStack;
    QPointer<class PresetsWidget> m_presetsBar;
    QPointer<ColourTargetsPage> m_colourTargets;
    QPointer<QObject> m_calibrationViews;
    bool m_alignmentBarShown = false;
    PresetRecall *m_presetRecall = nullptr;
    bool m_passcodeOpen = false;
    View m_savedView = Invalid;
    bool m_clipboardHasAdjustment = false;
    std::function<bool(const QRectF &)> m_planAreaFree;
    const QUuid m_runId = QUuid::createUuid();
    std::unique_ptr<SelectionManager::Transponder> m_selectionObserver;
    View m_view = Invalid;
    QVector<View> m_availableViews;
    bool m_shuttingDown = false;
    QPointer<QuickAddressingTool> m_quickTool;
    QPointer<QuickAddressingWidget> m_quickBar;
    QPointer<class PanelSettingsWidget> m_panelSettings;
    bool m_quickAddressingActive = false;
    bool m_quickAddressingStarting = false;
    ControlActionManager *m_controlActions = nullptr;
    ProtocolStatusWidget *m_protocolStatus = nullptr;
    QAction *m_protocolStatusAction = nullptr;
    RemoteControl::RemoteControlsPage *m_remoteControlsPage = nullptr;
};

Q_DECLARE_METATYPE(MainWindow::View)
