// The main window's plan edit actions, their window shortcuts and the Backspace gesture.

#include "kel_app/main/main_window.h"
#include "appengine/calibration/service/calibration_tweaker.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/pending_edits.h"
#include "kel_app/main/preset_recall.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/layout_clipboard.h"
#include "kel_app/main/show_values.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_access.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "icon_registry.h"
#include "kel_selection_manager.h"
#include "node_tree_model.h"
#include "plan_clipboard.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/fixture_library/fixture_library.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>

#include <cmath>
#include <QShortcut>

namespace {

// Adjustments are copied from fixtures, modules or layers whose edits are not stored yet.
bool canCopyAdjustments(int32_t snapshotKind, int selectionKind)
{
    // Either the clicked snapshot or the program's selection may supply the target.
    // resetPlanMenu() passes 0 as the snapshot kind, so there the selection alone decides.
    const bool target = snapshotKind == 1 || snapshotKind == 9 || selectionKind == KELSelectionManager::FixtureKind ||
                        selectionKind == KELSelectionManager::FixtureAndLayerKind ||
                        selectionKind == KELSelectionManager::ModuleKind;
    // Without the service there are no edits to copy, and the answer is false.
    const Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
    return target && tweaker && tweaker->hasUnsavedEditsInSelection();
}

// Backspace pressed and not yet released; a release while armed deletes.
bool g_backspaceHeld = false;
// Kept apart from the held flag because Return clears only this one. Backspace down sets both,
// Return disarms, and Backspace up then clears the held flag without deleting.
bool g_backspaceArmed = false;

bool isReturn(int key)
{
    // Qt reports the main key and the one on the keypad as different codes; both count.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// A window shortcut reaches its handler wherever the focus is in the window, also while the
// action is disabled; the action itself only shows the key.
void MainWindow::addWindowShortcut(const QKeySequence &keys, const std::function<void()> &handler)
{
    auto *shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, handler);
}

// A negative icon number means no icon. An empty handler makes an action that others connect, such
// as the adjustment data pair. The text matters beyond display, because action() later finds the
// entry by it.
QAction *MainWindow::addPlanAction(int icon, const QString &text, const std::function<void()> &handler,
                                   const QKeySequence &windowShortcut)
{
    auto *created = new QAction(icon < 0 ? QIcon() : Icons::icon(icon), text, this);
    if (handler)
        connect(created, &QAction::triggered, this, handler);
    if (!windowShortcut.isEmpty()) {
        created->setShortcut(windowShortcut);
        // The narrow context leaves the key to the QShortcut made below. Two window-wide shortcuts
        // on one key are ambiguous to Qt, and activated() is then not emitted.
        created->setShortcutContext(Qt::WidgetShortcut);
        if (handler)
            addWindowShortcut(windowShortcut, handler);
    }
    return created;
}

void MainWindow::buildPlanActions()
{
    // The lambdas refer to the window's own member, not to a local, so they stay valid after this
    // method returns.
    PlanEditActions &edit = m_editActions;
    addPlanAction(2, tr("Group"), [&edit] { edit.group(); }, QKeySequence(tr("Ctrl+G")));
    addPlanAction(132, tr("Ungroup"), [&edit] { edit.ungroup(); }, QKeySequence(tr("Ctrl+U")));
    // The lock actions only show their keys; the window shortcuts below lock by the selection's kind.
    addPlanAction(63, tr("Lock Fixture"), [&edit] { edit.lockFixtures(true); })->setShortcut(QKeySequence(tr("Ctrl+L")));
    addPlanAction(134, tr("Unlock Fixture"), [&edit] { edit.lockFixtures(false); })
        ->setShortcut(QKeySequence(tr("Ctrl+F")));
    addPlanAction(129, tr("Toggle Fixture Lock"), [&edit] { edit.toggleFixtureLock(); });
    addPlanAction(63, tr("Lock Group"), [&edit] { edit.lockGroups(true); })->setShortcut(QKeySequence(tr("Ctrl+L")));
    addPlanAction(134, tr("Unlock Group"), [&edit] { edit.lockGroups(false); })->setShortcut(QKeySequence(tr("Ctrl+F")));
    addPlanAction(129, tr("Toggle Group Lock"), [&edit] { edit.toggleGroupLock(); });
    // This goes through onDelete() rather than straight to the edit actions, so that the device
    // tree is brought up to date as it is for Backspace.
    addPlanAction(14, tr("Delete"), [this] { onDelete(); }, QKeySequence(Qt::Key_Delete));
    addPlanAction(45, tr("Horizontal Flip"), [&edit] { edit.flip(false); });
    addPlanAction(136, tr("Vertical Flip"), [&edit] { edit.flip(true); });
    // Copy and Paste do nothing through their keys while they are disabled.
    QAction *copy = addPlanAction(12, tr("Copy"), [this] { copySelection(); });
    copy->setShortcuts(QKeySequence::Copy);
    // trigger() does nothing on a disabled action, whereas a direct call of copySelection() would
    // run regardless. The action lists all of the platform's copy keys; the sequence built here
    // takes just the first of them.
    addWindowShortcut(QKeySequence(QKeySequence::Copy), [copy] { copy->trigger(); });
    copy->setEnabled(false);
    QAction *paste = addPlanAction(85, tr("Paste"), [this] { pasteClipboard(); });
    paste->setShortcuts(QKeySequence::Paste);
    addWindowShortcut(QKeySequence(QKeySequence::Paste), [paste] { paste->trigger(); });
    // onClipboardChanged() enables it once the clipboard holds plan data.
    paste->setEnabled(false);
    // The keys of Align and Spread work even while the actions are disabled, so arrangeSelection()
    // tests the view, the selection and canArrange() itself.
    addPlanAction(5, tr("Align..."), [this] { arrangeSelection(true); }, QKeySequence(tr("A")));
    addPlanAction(116, tr("Spread..."), [this] { arrangeSelection(false); }, QKeySequence(tr("S")));
    addPlanAction(128, tr("Toggle Fixture/Device Selection"), [] {
        if (NodeTreeModel *tree = NodeTreeModel::instance())
            tree->toggleFixtureDeviceSelection();
    }, QKeySequence(tr("Ctrl+T")));
    addPlanAction(64, tr("Mirror"), [&edit] { edit.mirror(); }, QKeySequence(tr("M")));
    addPlanAction(109, tr("Select All Fixtures of Same Type"), [&edit] { edit.selectSameType(); });
    addPlanAction(16, tr("Disable Dot"), [&edit] { edit.toggleDot(); });
    addPlanAction(13, tr("Copy Layout"), [&edit] { edit.copyLayout(); });
    addPlanAction(86, tr("Paste Layout"), [this] { m_editActions.pasteLayout(this); });
    // Both stay without effect until the calibration views of a show connect them, finding them by
    // these texts.
    addPlanAction(-1, tr("Copy Adjustment Data"), nullptr)->setEnabled(false);
    addPlanAction(-1, tr("Paste Adjustment Data"), nullptr)->setEnabled(false);
    addPlanAction(115, tr("Split"), [&edit] { edit.split(true); });
    addPlanAction(135, tr("Unsplit"), [&edit] { edit.split(false); });

    QAction *snapped = addPlanAction(-1, tr("Snapped Pixel Placement"), nullptr);
    snapped->setCheckable(true);
    // toggled also fires when code changes the check mark, so the preference follows in that case
    // too.
    connect(snapped, &QAction::toggled, this, [](bool checked) {
        PreferencesManager::instance()->setValue(PreferencesManager::PlanSnapFlexibleFixtures, checked);
    });
    QAction *following = addPlanAction(-1, tr("Move Following Pixels"), nullptr);
    following->setCheckable(true);
    connect(following, &QAction::toggled, this, [](bool checked) {
        PreferencesManager::instance()->setValue(PreferencesManager::PlanFlexibleFixtureFollow, checked);
    });

    addWindowShortcut(QKeySequence(tr("Ctrl+L")), [&edit] { edit.lockSelection(true); });
    addWindowShortcut(QKeySequence(tr("Ctrl+F")), [&edit] { edit.lockSelection(false); });
    // No action is made for these three keys, so there is no enabled state to consult and no menu
    // entry that shows them.
    addWindowShortcut(QKeySequence(Qt::Key_N), [&edit] { edit.selectNext(); });
    addWindowShortcut(QKeySequence(Qt::Key_B), [&edit] { edit.selectPrevious(); });
    addWindowShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), [&edit] { edit.selectAll(); });
}

// Entries whose dialogs or services are not part of the program yet show disabled.
void MainWindow::buildPlanMenu(QMenu *menu, const PlanSelection &selection, const std::optional<QPointF> &scenePosition)
{
    // The result is used without a null test below: each text must match an action from
    // buildPlanActions() exactly.
    const auto named = [this](const char *text) { return action(QString::fromLatin1(text)); };
    const int32_t kind = selection.kind;
    // An earlier menu may have left the entry named "Enable Dot". As the lookup goes by text, the
    // name has to be put back before "Disable Dot" is asked for further down.
    QAction *dot = action(QStringLiteral("Enable Dot"));
    if (dot) {
        dot->setText(tr("Disable Dot"));
        dot->setIcon(Icons::icon(16));
    }
    named("Select All Fixtures of Same Type")->setEnabled(selection.commonNodeType().has_value());
    const bool calibration = m_editActions.calibrationMode();
    const KELSelectionManager *manager = KELSelectionManager::instance();
    const int current = manager ? manager->kind() : 0;
    // The clicked object and the program's selection may differ, and either one is enough to offer
    // Copy.
    named("Copy")->setEnabled(kind == 1 || kind == 6 || current == KELSelectionManager::FixtureKind ||
                              current == KELSelectionManager::FixtureAndLayerKind ||
                              current == KELSelectionManager::GroupKind);
    named("Copy Adjustment Data")->setEnabled(canCopyAdjustments(kind, current));
    named("Group")->setEnabled(kind == 1);
    named("Ungroup")->setEnabled(kind == 6);
    // Each entry is off only when it would change nothing. With one locked and one unlocked
    // fixture neither test holds for all, so Lock and Unlock are both offered.
    named("Lock Fixture")->setEnabled(!selection.allFixturesLockedEquals(true));
    named("Unlock Fixture")->setEnabled(!selection.allFixturesLockedEquals(false));
    named("Lock Group")->setEnabled(!selection.allGroupsLockedEquals(true));
    named("Unlock Group")->setEnabled(!selection.allGroupsLockedEquals(false));
    named("Align...")->setEnabled(canArrange(selection));
    named("Spread...")->setEnabled(canArrange(selection));
    // The edit actions keep this snapshot until resetPlanMenu() takes it back after the menu has
    // closed.
    m_editActions.setContextSelection(selection);

    // This block stands before the test for an empty selection, so a click on a bare spot of the
    // plan still offers Paste.
    if (!calibration && kind != 8 && kind != 10) {
        menu->addAction(named("Copy"));
        QAction *paste = named("Paste");
        const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
        paste->setEnabled(clipboard && clipboard->hasFormat(QLatin1String(PlanClipboard::mimeType)));
        // The position travels as the action's data and is read by pasteClipboard(). An invalid
        // variant makes the paste go to the mouse position instead.
        paste->setData(scenePosition ? QVariant(*scenePosition) : QVariant());
        menu->addAction(paste);
        menu->addSeparator();
    }
    if (selection.ids.count() == 0)
        return;
    if (m_view == CalibTweaker) {
        menu->addAction(named("Copy Adjustment Data"));
        menu->addAction(named("Paste Adjustment Data"));
        menu->addSeparator();
    }
    // In calibration mode the entries that edit the plan are left out, so the menu ends here.
    if (calibration)
        return;
    if (kind == 1 || kind == 9 || kind == 10) {
        // Grouping and locking are offered only for whole fixtures, and not when the first one
        // belongs to a group; groups have entries of their own in the branch for kind 6.
        if (kind == 1 && !selection.firstGrouped) {
            menu->addActions({named("Group"), named("Ungroup")});
            // Each section closes with its own separator without knowing what follows. QMenu
            // collapses separators that are doubled or stand at the end.
            menu->addSeparator();
            menu->addActions({named("Lock Fixture"), named("Unlock Fixture"), named("Toggle Fixture Lock")});
            menu->addSeparator();
        }
        if (kind == 1) {
            menu->addActions({named("Align..."), named("Spread...")});
            menu->addSeparator();
        }
        if (selection.hasFlexiblePixels) {
            if (kind == 1 && selection.singleFlexible) {
                QAction *pasteLayout = named("Paste Layout");
                // The clipboard content is actually read as a layout, so data of another sort
                // leaves the entry disabled.
                pasteLayout->setEnabled(LayoutClipboard::readFlexiLayout(QGuiApplication::clipboard()->mimeData()).has_value());
                menu->addActions({named("Copy Layout"), pasteLayout});
                menu->addSeparator();
            }
            if (kind == 1)
                menu->addActions({named("Horizontal Flip"), named("Vertical Flip")});
            QAction *snapped = named("Snapped Pixel Placement");
            // Only the entry is disabled in interpolation mode 1; the stored preference keeps its
            // value.
            snapped->setEnabled(ShowValues::currentInterpolationMode() != 1);
            menu->addActions({snapped, named("Move Following Pixels")});
            if (kind == 10) {
                // A pixel id packs two numbers as fixture times 4096 plus pixel. Id 12293 gives
                // fixture 3 (12293 / 4096) and pixel 5 (the remainder). The set is not empty here,
                // since an empty one returned earlier.
                const uint64_t key = selection.ids.findFromWord(0);
                const auto fixture = Archive::objectCast<ShowObjects::Fixture>(
                    showObject(ShowObjects::FIXTURE_ARRAY_ID, int64_t(key / 4096), false));
                const int pixel = int(key % 4096);
                // The fixture may not be found, and the pixel number may lie past its list; in
                // both cases the entry is left out.
                if (fixture && pixel < fixture->flexiFixInfo.pixels.size()) {
                    QAction *dot = named("Disable Dot");
                    const bool enabled = fixture->flexiFixInfo.pixels[pixel].dotEnabled;
                    // The label names what a click will do, so it is the opposite of the present
                    // state. From here on the action can be found only under its new text.
                    dot->setText(enabled ? tr("Disable Dot") : tr("Enable Dot"));
                    dot->setIcon(Icons::icon(enabled ? 16 : 24));
                    menu->addAction(dot);
                }
            }
            menu->addSeparator();
        }
        if (selection.allFreePixel) {
            menu->addAction(named("Mirror"));
            menu->addSeparator();
        }
        if (selection.hasMultiLayer) {
            // A mixed selection enables both entries, as each needs just one fixture it could
            // change.
            named("Split")->setEnabled(selection.hasUnsplit);
            named("Unsplit")->setEnabled(selection.hasSplit);
            menu->addActions({named("Split"), named("Unsplit")});
            menu->addSeparator();
        }
        // Kinds 9 and 10 get no Delete here.
        if (kind == 1) {
            menu->addActions({named("Toggle Fixture/Device Selection"), named("Select All Fixtures of Same Type")});
            menu->addSeparator();
            menu->addAction(named("Delete"));
        }
    } else if (kind == 6) {
        // Group is listed but greyed out, because it was enabled above for kind 1 only.
        menu->addActions({named("Group"), named("Ungroup")});
        menu->addSeparator();
        menu->addActions({named("Lock Group"), named("Unlock Group"), named("Toggle Group Lock")});
        menu->addSeparator();
        menu->addActions({named("Align..."), named("Spread...")});
        menu->addSeparator();
        menu->addActions({named("Toggle Fixture/Device Selection"), named("Select All Fixtures of Same Type")});
        menu->addSeparator();
        menu->addAction(named("Delete"));
    } else if (kind == 8 && selection.fixtures().count() != 0) {
        // For kind 8 this is the only plan entry, since Copy and Paste were left out above;
        // without fixtures there is nothing to toggle.
        menu->addAction(named("Toggle Fixture/Device Selection"));
    }
}

// The menu's actions are shared with the keys and the rest of the window, so what buildPlanMenu()
// set for one click is undone here. Otherwise Group, for example, would stay disabled after a
// click on a group.
void MainWindow::resetPlanMenu()
{
    m_editActions.setContextSelection(std::nullopt);
    // Puts Copy back under the rule of the program's selection.
    onSelectionChanged();
    const KELSelectionManager *manager = KELSelectionManager::instance();
    action(QStringLiteral("Copy Adjustment Data"))->setEnabled(canCopyAdjustments(0, manager ? manager->kind() : 0));
    action(QStringLiteral("Group"))->setEnabled(true);
    action(QStringLiteral("Ungroup"))->setEnabled(true);
    // Without this a later Ctrl+V would paste at the place of an old right click.
    action(QStringLiteral("Paste"))->setData(QVariant());
}

void MainWindow::showPlanContextMenu(const PlanSelection &selection, const QPointF &scenePosition,
                                     const QPoint &screenPosition)
{
    QMenu menu(this);
    buildPlanMenu(&menu, selection, scenePosition);
    // exec() returns only after the menu has closed and the chosen entry has run. The reset must
    // follow it, because the entry still needs the snapshot and the position.
    menu.exec(screenPosition);
    resetPlanMenu();
}

// Only a well-formed adjustment record counts as adjustment data on the clipboard.
void MainWindow::onClipboardChanged()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    m_clipboardHasAdjustment = LayoutClipboard::readAdjustment(data).has_value();
    // For plan data the format alone decides, and an empty clipboard disables Paste.
    action(QStringLiteral("Paste"))->setEnabled(data && data->hasFormat(QLatin1String(PlanClipboard::mimeType)));
}

// Fixtures (with or without layers) and whole groups can be copied.
void MainWindow::onSelectionChanged()
{
    // Without a manager the kind counts as 0, as in the other methods here.
    const KELSelectionManager *manager = KELSelectionManager::instance();
    const int kind = manager ? manager->kind() : 0;
    action(QStringLiteral("Copy"))
        ->setEnabled(kind == KELSelectionManager::FixtureKind || kind == KELSelectionManager::FixtureAndLayerKind ||
                     kind == KELSelectionManager::GroupKind);
}

// The open show's activation names the copies; before the first activation the window's own
// run does (a record without a session is refused by every reader).
QUuid MainWindow::clipboardSession() const
{
    const QUuid activation = m_application->activationId();
    // Copy and paste both call this method, so the two sides compare the same id as long as the
    // show is not activated in between.
    return activation.isNull() ? m_runId : activation;
}

void MainWindow::copySelection()
{
    m_editActions.copy(clipboardSession());
}

void MainWindow::pasteClipboard()
{
    QAction *paste = action(QStringLiteral("Paste"));
    std::optional<QPointF> requested;
    // A position is stored only while a context menu is open; a paste by key falls through to the
    // mouse position.
    if (paste->data().canConvert<QPointF>())
        requested = paste->data().toPointF();
    else
        requested = pastePositionUnderMouse();
    // Pasted fixtures take their numbers from the fixture library panel's next number on, one
    // still being typed included.
    PendingEdits::commitAll();
    // Numbering starts at 1 when there is no Setup page or no library panel on it.
    double next = 1;
    QWidget *setup = page(SetupPage);
    if (auto *dispenser = setup ? setup->findChild<FixtureDispenser *>() : nullptr)
        next = dispenser->nextNumber();
    constexpr int kNoteMs = 10000; // how long the status bar says where the pasted numbers went
    // The question about numbers is handed over as a callback, so the dialog opens only if the
    // paste calls for it. A cancelled dialog gives nullopt, which is different from the answer
    // "new numbers".
    const QString note = m_editActions.paste(clipboardSession(), requested, m_planAreaFree, next,
                                             [this](bool clash) { return askKeepPastedNumbers(clash); });
    if (!note.isEmpty())
        statusBar()->showMessage(note, kNoteMs);
}

void MainWindow::walkHistory(bool back)
{
    constexpr int kRefusalMs = 10000; // how long the status bar says why an undo or redo was refused
    // A step that brings fixtures back may bring back a type the show carries that a library
    // re-read had dropped meanwhile: the panel lists it again.
    const size_t types = FixtureLibrary::instance().templates().size();
    // The text returned by the step is shown as it is; an empty one clears the status bar.
    statusBar()->showMessage(back ? ArchiveCommands::undo() : ArchiveCommands::redo(), kRefusalMs);
    // Only the number of types is compared, so an ordinary undo does not rebuild the list.
    if (FixtureLibrary::instance().templates().size() != types)
        relistFixtureLibrary();
}

void MainWindow::relistFixtureLibrary()
{
    // Before a show's pages exist there is no list to refresh, and the call does nothing.
    if (QWidget *setup = page(SetupPage)) {
        if (auto *dispenser = setup->findChild<FixtureDispenser *>())
            dispenser->reloadLibrary();
    }
}

// F1 to F12 recall presets 1 to 12; exactly one of Shift, Ctrl and Alt adds 12, 24 or 36.
// The preset checked is the one recalled, so a modifier cannot pass a preset's lock.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // With the preference off, or for any other key, the event takes the normal widget path.
    if (!PreferencesManager::instance()->value(PreferencesManager::EnablePresetShortcuts).toBool() ||
        key < Qt::Key_F1 || key > Qt::Key_F12) {
        QWidget::keyPressEvent(event);
        return;
    }
    int preset = key - Qt::Key_F1 + 1;
    // The mask drops other modifiers, such as the keypad flag, which would spoil the exact
    // comparisons below.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // F3 alone is preset 3, Shift+F3 is 15, Ctrl+F3 is 27 and Alt+F3 is 39. With two modifiers
    // held no comparison matches, and the plain preset 3 remains.
    if (held == Qt::ShiftModifier)
        preset += 12;
    else if (held == Qt::ControlModifier)
        preset += 24;
    else if (held == Qt::AltModifier)
        preset += 36;
    if (!m_presetRecall || !m_presetRecall->canRecallPreset(preset))
        return;
    // The operator asked with the key: a refusal is his box.
    const VideoInput::RecallResult result = m_presetRecall->recallPreset(preset, 0);
    // Of the possible results only this one opens a box; others pass without a message here.
    if (result == VideoInput::RecallResult::TooLarge)
        Pylon::Prompt::warning(this, VideoInput::recallRefusalTitle(result), VideoInput::recallRefusalText(result));
    event->accept();
}

void MainWindow::onDelete()
{
    m_editActions.deleteSelection(QApplication::focusWidget());
    // The device tree takes the deletion now, not at its next batch: what gets selected next
    // must find its rows.
    if (NodeTreeModel *tree = NodeTreeModel::instance())
        tree->flushPendingChanges();
}

// Backspace alone deletes like Delete; Backspace held with Return locks the screen instead.
bool MainWindow::filterBackspaceGesture(QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The range test relies on the order of the View values: whatever lies between Setup and Live
    // counts as a plan page.
    const bool onPlanPages = m_view >= Setup && m_view <= Live;
    if (event->type() == QEvent::KeyPress) {
        if (key->key() == Qt::Key_Backspace && !QApplication::activeModalWidget() && onPlanPages) {
            // The press only arms the gesture and is passed on; the deletion waits for the
            // release, because Return may still follow.
            g_backspaceHeld = true;
            g_backspaceArmed = true;
        } else if (isReturn(key->key()) && !QApplication::activeModalWidget() && onPlanPages && g_backspaceHeld) {
            // Disarming comes first and does not depend on the lock action: even where locking is
            // disabled, Backspace with Return deletes nothing and the Return is swallowed.
            g_backspaceArmed = false;
            if (m_lock->isEnabled())
                QMetaObject::invokeMethod(m_lock, &QAction::trigger, Qt::QueuedConnection);
            return true;
        }
        return false;
    }
    // A held key sends repeated releases marked as auto-repeat. Counting those would delete while
    // the key is still down.
    if (key->key() == Qt::Key_Backspace && !key->isAutoRepeat()) {
        g_backspaceHeld = false;
        // Armed only by a press on a plan page with no modal dialog open, so a stray release
        // deletes nothing.
        if (g_backspaceArmed) {
            g_backspaceArmed = false;
            onDelete();
        }
    }
    // Releases are passed on even after a deletion, so the focused widget still sees its key go
    // up.
    return false;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the application object: every event of the program passes here.
    if (m_application && event->type() >= QEvent::MouseButtonPress && event->type() <= QEvent::KeyRelease)
        m_application->noteUserActivity();
    // While the screen is locked the Backspace gesture is never reached. The base filter sees only
    // those events that filterLockedInput() lets through.
    if (m_screenLocked)
        return filterLockedInput(event) || TranslatableWidget::eventFilter(watched, event);
    // Without a valid view there is no plan to delete from, and the gesture is skipped.
    if (m_view != Invalid && filterBackspaceGesture(event))
        return true;
    return TranslatableWidget::eventFilter(watched, event);
}
