#pragma once

// Small helpers of the operator tests beside the composed program: the tool bar's actions,
// scripted steps inside the program's modal dialogs, the program's log and debug lines as they
// are written, Art-Net sent from the test network's peer as a lighting desk would send it, and
// MVR exports and imports run from the Import & Export hub.

#include "composed_program.h"
#include "operator_recorded_lines.h"

#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "show_objects/fixture_library/fixture_type_key.h"
#include "support/fifo_watchdog.h"
#include "support/scripted_prompts.h"

#include <QByteArray>
#include <QKeySequence>
#include <QMutex>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QVector>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <cstdint>

class DeviceAndFirmwareLibraryDialog;
class PresetButton;
class MainWindow;
class QAbstractItemView;
class QAction;
class QModelIndex;
class QProcess;
class QWidget;

namespace Pylon {
class bitvector;
}

namespace Operator {

class EmulatedDevices;

QAction *toolBarAction(MainWindow *window, const QString &text);
// The tool bar's action with these keys (Undo, Redo).
QAction *toolBarShortcut(MainWindow *window, const QKeySequence &keys);
// The widget's context menu, opened as a right click on its centre opens it, and `item` clicked
// in it; what the item opens runs before this returns. False when the menu had no such item.
bool chooseFromContextMenu(QWidget *widget, const QString &item);

// A click on the row of a tree (or list), scrolled into view first, with the modifiers held.
void clickRow(QAbstractItemView *view, const QModelIndex &row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The main window's Setup page.
QWidget *setupPage();
// Brings a side panel of the Setup page to the front as a click on its tab does.
void bringSetupPanelForward(QWidget *panel);
// The Setup page's side panel of type T, brought to the front; null when there is none.
template <class T>
T *showSetupPanel()
{
    QWidget *setup = setupPage();
    T *panel = setup ? setup->findChild<T *>() : nullptr;
    if (panel)
        bringSetupPanelForward(panel);
    return panel;
}

// In the open Device & Firmware Library: `file`, dragged from another folder, dropped on the
// user library.
void dropOnUserLibrary(DeviceAndFirmwareLibraryDialog *dialog, const QString &file);
// The same, and the dialog closed as the operator closes it. True when the file reached the
// user library whole.
bool dropOnUserLibraryAndClose(DeviceAndFirmwareLibraryDialog *dialog, const QString &file);

// Fixture 1's device (`device` of `unit`) is renumbered away once the spare (device 1 of
// `spare`, a unit of its own) has taken number 1, and the operator takes the spare offered in its
// place with Take Over; true once fixture 1 is linked to the spare's node.
::testing::AssertionResult spareTakesFixture1(EmulatedDevices &devices, const char *unit, int device, const char *spare,
                                              int spareNode);

using KelTest::FifoWatchdog;

// Device & Firmware Library opened from its action and closed, with `file` dropped on the user
// library in between when one is named (over the file of the same name when `over`, the question
// answered Yes); gtest assertions inside.
void throughTheLibraryDialog(const QString &file = QString(), bool over = false);

// One fixture of `type` placed from the Fixture Library: the type picked in its list, the pointer
// moved onto the plan at `sceneAt` and a click there; `meanwhile`, when given, is what the
// operator does between the pick and the pointer reaching the plan. The new fixture's id (gtest
// expectations inside).
uint32_t placeFromLibrary(const FixtureTypeKey &type, const QPointF &sceneAt,
                          const std::function<void()> &meanwhile = {});

// Presses a card of the Import & Export hub; false when the hub did not open or close, or the
// card was off.
bool pressHubCard(ImportExportDialog::Action card);

// DMX & Motion Control, the tab `tab` (0 light, 1 motion), `text` written to `path` and
// imported through the hub's control configuration card; `prompts` holds the file chosen
// (set here) and the answers to the boxes expected. gtest expectations inside.
void importControls(KelTest::ScriptedPrompts &prompts, int tab, const QByteArray &text, const QString &path);
// The same with whatever stands at `path`, as the operator chose it.
void importControlsFrom(KelTest::ScriptedPrompts &prompts, int tab, const QString &path);

// A device-type library folder for plan_tool, "tool library" inside `folder`: the shipped
// manufacturers list and a copy of the type file at `typeFile`. Empty when it could not be made.
QString toolLibraryWith(const QString &folder, const QString &typeFile);

// What another program leaves at `file`: its own bytes put in place as a save does (a new
// file renamed over it), or, with no bytes, nothing. False when that could not be done.
bool replaceAsAnotherProgramDoes(const QString &file, const QByteArray &bytes);
// The shows the program saved beside `path` under a new name.
QStringList savedBeside(const QString &path);

// The id of the open show's fixture with this number; -1 when it has none.
int fixtureNumbered(double number);

// Saves the open show as the program does and opens the saved file in a database of its own,
// whose id `read` gets; the database is emptied again afterwards. False when the save failed.
bool readSavedShow(const std::function<void(uint32_t database)> &read);
// Opens the show file at `path`, as it lies on disk, in that database of its own.
void readShowFile(const QString &path, const std::function<void(uint32_t database)> &read);

// Record on the preset's button, from its context menu, with the preset properties' parts
// ticked where `ticked` says, then OK (gtest assertions inside).
void recordPreset(PresetButton *button, const std::function<bool(int part)> &ticked);

// The product's own file dialogs, with the boxes still answered by the script.
class RealFileDialogs : public Pylon::PromptHandler
{
public:
    explicit RealFileDialogs(KelTest::ScriptedPrompts &boxes) : m_boxes(boxes), m_install(this) {}
    Pylon::PromptAnswer message(QWidget *parent, const Pylon::MessagePrompt &prompt) override
    {
        return m_boxes.message(parent, prompt);
    }
    Pylon::FileAnswer file(QWidget *parent, const Pylon::FilePrompt &prompt) override
    {
        return m_dialogs.file(parent, prompt);
    }

private:
    KelTest::ScriptedPrompts &m_boxes;
    Pylon::QtPromptHandler m_dialogs;
    Pylon::Prompt::ScopedHandler m_install;
};

// Steps run in order, each once the modal dialog it is for is the active one: the dialogs
// run their own event loops, so the steps act from inside them.
class ModalScript
{
public:
    ModalScript();
    template <class T>
    ModalScript &when(const std::function<void(T *)> &act)
    {
        m_steps.push_back({[](QWidget *w) { return dynamic_cast<T *>(w) != nullptr; },
                           [act](QWidget *w) { act(dynamic_cast<T *>(w)); }});
        return *this;
    }
    bool done() const { return m_steps.empty(); }

private:
    struct Step
    {
        std::function<bool(QWidget *)> matches;
        std::function<void(QWidget *)> act;
    };
    QTimer m_timer;
    std::deque<Step> m_steps;
};

// Showfiles, Open: the prompts the caller scripted (the show chosen, the boxes answered) take
// what the opening asks. False when the action was missing or the dialog never came.
bool openThroughShowfiles(MainWindow *window);

// An ArtDmx packet carrying `channels` (at most 512, padded to an even count) to `portAddress`.
QByteArray artDmxPacket(uint16_t portAddress, const QByteArray &channels);

// ArtDmx packets to the controller's end of the test network from its peer, `repeat` times
// 25 ms apart (receivers drop a first short packet, the engine polls once per frame). False
// with `error` set when the network or the socket is missing.
bool sendArtDmx(uint16_t portAddress, const QByteArray &channels, int repeat, QString *error);

// The pixel entries of an emulator's dump file (`--pixel-dump`), the bytes of each in hex, in
// the order they arrived.
QStringList dumpedPixels(const QString &file);
// True for an entry whose every byte is zero.
bool allZero(const QString &hex);
// The colour scales of the pixel data the first device of `unit` gets from now on (the first
// entry of each of the unit's messages), read from the emulator's dump file `dump`.
QString scalesAt(EmulatedDevices &devices, const QString &dump, const char *unit);

// MVR exchange as the operator runs it from the Import & Export hub (gtest assertions inside:
// call them under ASSERT_NO_FATAL_FAILURE).
// Import & Export, Import MVR, the file chosen; the hub closes at once.
void importThroughTheHub();
// Import & Export, Export MVR, every row as the wizard offers it, to `target`.
void exportThroughTheHub(const QString &target);
// Import & Export, Import MVR of `file`, Next through the wizard and Finish with its defaults.
void importWithTheDefaults(const QString &file);
// Import & Export, Import MVR as the operator runs it with the program's own dialogs: the file
// typed into the file dialog, the wizard's Next and Finish clicked, each box the import shows
// read and its OK clicked. The boxes' texts, a blank line between them (empty when none came).
QString importClickingThrough(const QString &file);

// Rejects every MVR import wizard that shows while it lives, and says whether one did.
class ImportWizardGuard
{
public:
    ImportWizardGuard();
    bool shown() const { return m_shown; }

private:
    QTimer m_timer;
    bool m_shown = false;
};

// What the MVR export wizard's type page offered: the GDTF files of its file box and, per row,
// the show's type, the MVR type chosen and whether it is ticked.
struct Offered
{
    QStringList files;
    QStringList rows;
    bool nextEnabled = false;
    QStringList notes; // the page's visible texts beside its section titles
};
// Import & Export, Export MVR: the type page read as the operator sees it, then Next and Finish
// to `target` when `finish` is set, Cancel otherwise.
Offered exportThroughTheWizard(const QString &target, bool finish);

// The ids of the show's fixtures whose UUIDs are listed.
Pylon::bitvector fixturesWithUuids(const std::set<QUuid> &uuids);
// The object id of the fixture numbered `number`; NO_OBJECT_ID when the show has none.
uint32_t objectIdOfFixtureNumber(uint32_t number);
// A show of one "Strip 100" run (a flexible fixture numbered 1) written and opened; the run's
// object id, none where the show could not be written or opened (said in `error`).
std::optional<uint32_t> openShowOfOneRun(QString *error);
// True once this program holds (has joined) the devices 1 to `devices` of each of the units
// `macs` name: a fixture takes its device only once the devices found are read.
bool programHolds(std::initializer_list<const char *> macs, int devices);
// Waits until a gated editor of a panel has committed what it held and its hold is over, as a
// person's pause between two entries lets it end: the next edit is a step of its own.
template <class Editor>
bool editorHoldOver(const Editor &editor)
{
    if (!waitFor([&editor] { return !editor.isGatePending(); }))
        return false;
    const unsigned int held = editor.sequence();
    return waitFor([&editor, held] { return editor.sequence() != held; },
                   editor.holdInterval() + KelTest::kHangDeadlineMs);
}
// The fixtures of these numbers, as a selection holds them.
Pylon::bitvector selectionOfFixtureNumbers(std::initializer_list<uint32_t> numbers);
// Every layer of every fixture of the show, where the plan draws it, by fixture UUID.
using DrawnLayers = std::map<QUuid, QVector<QRectF>>;
DrawnLayers drawnLayers();
// Each layer drawn where it was, within a hundredth of a millimetre (the file holds floats).
void expectLayersWhereTheyWere(const DrawnLayers &before, const DrawnLayers &after, const char *step);

// A show of the two-layer "Tile 500", the free-pixel "Halo Ring" and the "Beam Bar", each
// type pinned to a GDTF file of its own, as the Device & Firmware Library pins them.
class PinnedMvrTypesTest : public OperatorTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Pins the library entry (a type at one of its sizes) to a GDTF file of its own in the
    // user's GDTF library.
    void pin(const FixtureTypeKey &entry, const char *spec);
    // One fixture of each type at each rotation in rows below the show's wall, placed as a drop
    // on the plan places them and turned as R turns them; their UUIDs.
    std::set<QUuid> placeTurnedFixtures();

    const std::vector<std::pair<FixtureTypeKey, const char *>> kTypes = {
        {FixtureTypeKey{1, 10, 1, 0}, "Aurora@Tile_500"},
        {FixtureTypeKey{2, 1, 1, 0}, "Lumen@Halo_Ring"},
        {FixtureTypeKey{2, 3, 7, 0}, "Lumen@Beam_Bar"},
    };
    QStringList m_written;
};
// Showfiles, then the operation's card (FileOperationsDialog::ResultCode) in its dialog; true
// once the dialog has taken the click.
bool showfilesOperation(int operation);

// The default wall show, converted by show_tool into a folder at `path`.
::testing::AssertionResult convertToFolder(const QString &path);

// The show open before an operation that failed is open still, with its plan.
void expectShowKept(const QString &before);

// A small tmpfs (2 MB) of the case's own at `folder`, taken away with it (needs root).
class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};
// Writes into `folder` until its disk is full, then gives back `leave` bytes (whole pages).
bool fillDisk(const QString &folder, qint64 leave = 0);

// The groups of the open show.
uint32_t groupCount();
// Keys on the plan that change the show (an autosave follows), until it has `groupsAfter` groups.
void changeGroups(const QStringList &keys, uint32_t groupsAfter);

// What lies at `path`: a file's bytes, or every entry under a folder with its bytes (links
// named, not followed); empty when nothing is there.
QByteArray contentsOf(const QString &path);

// Another running copy of the program: this test executable started again with only the case
// OperatorShowSavingTest.AnotherCopyHoldingAShow, which opens a show and holds it until it is
// killed, or says why it was refused. Killed, without closing its show, when the object goes.
class AnotherCopy
{
public:
    AnotherCopy() = default;
    ~AnotherCopy();
    AnotherCopy(const AnotherCopy &) = delete;
    AnotherCopy &operator=(const AnotherCopy &) = delete;

    // Starts the copy on the show at `path`: success once it holds the show, failure (with the
    // box it showed, see refusal()) when it was refused.
    ::testing::AssertionResult open(const QString &path);
    // The text of the box the copy showed when it was refused.
    const QString &refusal() const { return m_refusal; }
    // Ends the copy as a crash does: its show is left unclosed.
    void kill();

private:
    std::unique_ptr<QProcess> m_process;
    qint64 m_pid = 0;
    QString m_refusal;
};

// The environment variable that names the show for AnotherCopy's case.
extern const char kHeldShowVariable[];

// The program started again as `main` starts it, in a process of its own with its own empty
// folders (this test executable run with only OperatorSecondStartTest.ReportTheStart), and
// what that start gave the operator. Such a start has opened a show before: its Recent Shows
// name one, so that a start-up choice would count down to it.
struct SecondStart
{
    // What the command line names; empty: the show the start writes itself, as every start.
    QString commandLine;
    // A folder whose files are put into the user library before the start.
    QString userLibraryFiles;
    // When set, the folders the start keeps its settings and libraries in (made when missing);
    // a later start given the same finds what this one left. Empty: new private folders.
    QString home;
    // When set, the start names no show and its newest recent show is this one (which this copy
    // holds): the start-up choice is left to count down to it.
    QString heldRecentShow;
};
struct StartReport
{
    QString openShow;          // empty when no show is open once the start-up is over
    QStringList boxes;         // "title | text | informative text" of each box it showed
    bool choiceShown = false;  // the start-up choice came up
    bool countingDown = false; // and counted down to a recent show
    QStringList choices;       // each time the start-up choice came up: "counting down" or "still"
    Offered exported;          // the MVR export's type page, where a show is open
    QString output;            // all the process printed
};
::testing::AssertionResult startAgain(const SecondStart &start, StartReport *report);
// The variables through which startAgain passes a SecondStart to the program's `main`.
extern const char kSecondStartVariable[];
extern const char kCommandLineVariable[];
extern const char kUserLibraryFilesVariable[];
extern const char kHeldRecentShowVariable[];
extern const char kKeptHomeVariable[];
// "<namespace> <link>": the copy runs in that namespace with that link as its device adapter.
extern const char kStarterNetworkVariable[];

} // namespace Operator
