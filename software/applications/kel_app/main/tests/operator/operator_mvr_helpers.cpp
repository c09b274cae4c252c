// MVR exports and imports as the operator runs them from the Import & Export hub and its
// wizards, and the Pins fixture whose types the exports use.

#include "operator_helpers.h"

#include "composed_program.h"
#include "operator_window_parts.h"

#include "kel_app/main/show_values.h"
#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/dialogs/file_tree_view.h"
#include "kel_app/widgets/dialogs/preset_properties_dialog.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/video_input/presets_widget.h"
#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_export_wizard.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "pylon_core/archive/archive.h"
#include "pylon_widgets/prompt/prompt.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/creation/fixture_create_info.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "tessella_style/widgets/card_button.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QScreen>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QDir>
#include <QRegularExpression>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "kel_app/main/main_window.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "network/network_namespaces.h"
#include "support/scripted_prompts.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"
#include "widgets/card_button.h"

#include <QTabBar>
#include <QTabWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QToolBar>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <optional>

namespace Operator {

// Opens the hub from the main window's action and presses its Import MVR card. What follows (the
// file to choose, the wizard) is the caller's to prepare before the call, as importWithTheDefaults
// does. A failed assertion ends this function alone, so a caller that must stop has to check for
// it.
void importThroughTheHub()
{
    // Armed before the action is triggered, since the check after the trigger does not wait: by
    // then the hub must have come up and the handler run.
    auto hub = whenShown<ImportExportDialog>([](ImportExportDialog *dialog) {
        QTest::mousePress(dialog->card(ImportExportDialog::ImportMvr), Qt::LeftButton);
    });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))));
    ASSERT_TRUE(*hub);
}

// Looks for a shown import wizard every 10 ms for as long as the guard lives, and rejects the one
// it finds, so that a wizard nobody expected cannot hold up the test. The test then asks whether
// one came.
ImportWizardGuard::ImportWizardGuard()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (auto *wizard = shownTopLevel<MvrImportWizard>()) {
            // Set before the reject and not cleared here, so the guard still tells of a wizard
            // that is already closed.
            m_shown = true;
            wizard->reject();
        }
    });
    m_timer.start(10);
}

// Turns UUIDs into a set of object ids by one pass over the open show's fixtures. A UUID that no
// fixture has sets no bit and raises no error; an empty set gives a vector with no bit set.
Pylon::bitvector fixturesWithUuids(const std::set<QUuid> &uuids)
{
    // Sized for the highest number of fixture objects, as the bits are indexed by object id and
    // not by position in the iteration.
    Pylon::bitvector ids(ShowObjects::MAX_N_FIXTURE_OBJECTS);
    auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    while (it.next())
        if (uuids.count(static_cast<const ShowObjects::Fixture &>(*it.current()).uuid))
            ids.set(uint64_t(it.current()->objectId()));
    return ids;
}

// Takes a snapshot of the plan, keyed by UUID so that it can be compared with one taken after an
// import, whatever object ids the fixtures then have. Each entry holds the rectangles in layer
// order, on which expectLayersWhereTheyWere relies.
DrawnLayers drawnLayers()
{
    DrawnLayers drawn;
    auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    while (it.next()) {
        const auto &fixture = static_cast<const ShowObjects::Fixture &>(*it.current());
        // The lookup makes the entry, so a fixture without layers still counts in the size of the
        // result.
        QVector<QRectF> &layers = drawn[fixture.uuid];
        for (int layer = 0; layer < fixture.layerCount(); ++layer)
            layers.append(fixtureLayerPlanRect(fixture, layer, 0));
    }
    return drawn;
}

// Runs an export with the wizard's own choices, and fails on any message. The file answer and both
// dialog handlers are in place before the action is triggered.
void exportThroughTheHub(const QString &target)
{
    KelTest::ScriptedPrompts prompts;
    prompts.choose(target);
    ModalScript script;
    script.when<ImportExportDialog>([](ImportExportDialog *hub) { hub->card(ImportExportDialog::ExportMvr)->click(); })
        .when<MvrExportWizard>([](MvrExportWizard *wizard) {
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    // Leaves time for a message that comes after the wizard has closed, before the list is
    // checked.
    settle(100);
    // The text of the first message is read only when the assertion fails, so an empty list is not
    // asked for its front.
    ASSERT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
}

// Accepts each page of the wizard as it comes: two steps forward, then Finish. A message shown on
// the way fails the test, so this suits imports that have nothing to report.
void importWithTheDefaults(const QString &file)
{
    KelTest::ScriptedPrompts prompts;
    prompts.choose(file);
    auto finished = whenShown<MvrImportWizard>([](MvrImportWizard *wizard) {
        wizard->next();
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    importThroughTheHub();
    // Waited for here because a failure inside importThroughTheHub does not end this function;
    // without the wizard this wait is what stops it.
    ASSERT_TRUE(waitFor([&finished] { return *finished; }));
    settle(100);
    ASSERT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
}

// Import & Export, Import MVR as the operator runs it with the program's own dialogs: the file
// typed into the file dialog, the wizard's Next and Finish clicked with the mouse, and the box
// the import closes with read and its OK clicked (a refused one, and then the wizard's Cancel).
// That box's text (empty when none came; the
// texts of several, a blank line between them).
QString importClickingThrough(const QString &file)
{
    // Declared before the scope that installs it, so it is destroyed after that scope has ended
    // and is not left installed while gone.
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler dialogs(&real);
    QString told;
    ModalScript script;
    script.when<ImportExportDialog>([](ImportExportDialog *hub) {
              QTest::mouseClick(hub->card(ImportExportDialog::ImportMvr), Qt::LeftButton);
          })
        .when<QFileDialog>([&file](QFileDialog *dialog) {
            // The name Qt gives the line edit of its own file dialog; a platform's native dialog
            // has no such child, and the assertion then says so.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            // Selected first, so that the typed path replaces a name the dialog already holds
            // instead of being added to it.
            name->selectAll();
            QTest::keyClicks(name, file);
            // A second Enter where the first only took the completer's suggestion.
            for (int enter = 0; enter < 2 && dialog->isVisible(); ++enter) {
                QTest::keyClick(name, Qt::Key_Return);
                settle(100);
            }
        })
        .when<MvrImportWizard>([](MvrImportWizard *wizard) {
            for (const QWizard::WizardButton button : {QWizard::NextButton, QWizard::NextButton, QWizard::FinishButton}) {
                settle(50);
                // A click on a hidden or disabled button would do nothing and the import would
                // just stall, so the page that stopped it is named here.
                ASSERT_TRUE(wizard->button(button)->isVisible() && wizard->button(button)->isEnabled())
                    << "on page " << wizard->currentId();
                QTest::mouseClick(wizard->button(button), Qt::LeftButton);
            }
            // A refused import leaves the wizard open with the operator's choices: Cancel ends it.
            settle(50);
            // An import that went through has closed the wizard by now, and there is nothing left
            // to cancel.
            if (wizard->isVisible())
                QTest::mouseClick(wizard->button(QWizard::CancelButton), Qt::LeftButton);
        });
    // The import may close with more than one box: each is read and its OK clicked as it comes.
    QTimer boxes;
    // Polled by a timer because a modal box runs its own event loop: the code below does not go on
    // until the box is closed, but timers still fire inside it.
    QObject::connect(&boxes, &QTimer::timeout, [&told] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("kelRead").toBool() || !box->button(QMessageBox::Ok))
            return;
        // Marked before the click, so that a later tick which finds the same box still open does
        // not add its text twice. Two boxes reading A and B give A, a blank line, then B.
        box->setProperty("kelRead", true);
        told += (told.isEmpty() ? QString() : QStringLiteral("\n\n")) + box->text();
        // A box taller or wider than the screen leaves its OK where no mouse or finger reaches.
        // Judged by size: where the box lands follows the main window, which an earlier case may
        // have left larger than the test's small screen.
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        const QRect screen = box->screen()->availableGeometry();
        // The frame's size, title bar and borders included, since these take up room on the screen
        // too.
        const QSize frame = box->frameGeometry().size();
        EXPECT_TRUE(frame.width() <= screen.width() && frame.height() <= screen.height())
            << "the box " << box->width() << " x " << box->height() << " does not fit the screen " << screen.width()
            << " x " << screen.height();
        // The button's rectangle is mapped into the box's own coordinates first. Both checks only
        // record a failure, so OK is still clicked and the test does not hang on the box.
        EXPECT_TRUE(box->rect().contains(QRect(ok->mapTo(box, QPoint(0, 0)), ok->size()))) << "OK lies outside its box";
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    boxes.start(20);
    // EXPECT and not ASSERT, as a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))));
    EXPECT_TRUE(waitFor([&script] { return script.done(); }));
    // The script is done once its handlers have run, but closing boxes may still be up; the timer
    // goes on clicking them away during this wait.
    EXPECT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); })) << "a dialog is still open";
    settle(100);
    return told;
}

// Equal sizes, and each UUID of the first snapshot found in the second, together prove that both
// hold the same fixtures. Position and size may differ by less than 0.01 per value: a left edge
// going from 1200 to 1200.004 passes, one going to 1200.02 fails.
void expectLayersWhereTheyWere(const DrawnLayers &before, const DrawnLayers &after, const char *step)
{
    SCOPED_TRACE(step);
    ASSERT_EQ(after.size(), before.size());
    for (const auto &[uuid, layers] : before) {
        const auto found = after.find(uuid);
        ASSERT_TRUE(found != after.end()) << qPrintable(uuid.toString()) << " is missing";
        // Must hold before the loop, which indexes both lists by the same layer number.
        ASSERT_EQ(found->second.size(), layers.size());
        for (int layer = 0; layer < layers.size(); ++layer) {
            const QRectF &was = layers[layer];
            const QRectF &is = found->second[layer];
            const bool same = std::abs(is.left() - was.left()) < 0.01 && std::abs(is.top() - was.top()) < 0.01
                && std::abs(is.width() - was.width()) < 0.01 && std::abs(is.height() - was.height()) < 0.01;
            EXPECT_TRUE(same) << qPrintable(uuid.toString()) << " layer " << layer << " was drawn at (" << was.left()
                              << ", " << was.top() << ") " << was.width() << " x " << was.height() << ", now at ("
                              << is.left() << ", " << is.top() << ") " << is.width() << " x " << is.height();
        }
    }
}

void PinnedMvrTypesTest::SetUp()
{
    OperatorTest::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be asked
    // for before the program is used.
    if (HasFatalFailure())
        return;
    GdtfSpecResolver *resolver = program().application()->gdtfSpecResolver();
    ASSERT_TRUE(resolver);
    for (const auto &[key, spec] : kTypes) {
        const QModelIndex type = resolver->fixtureTypes()->indexForKey(FixtureTypesModel::templateKeyOf(key));
        ASSERT_TRUE(type.isValid()) << spec;
        // The pin is stored under the key the model's row holds, not the one from the table, which
        // only served to find the row.
        ASSERT_NO_FATAL_FAILURE(pin(type.data(FixtureTypesModel::KeyRole).value<FixtureTypeKey>(), spec));
    }
}

// Gives one type a GDTF file of its own: writes a file with a single mode to the user library, has
// the program scan it, then records the file's name without its extension as the type's pin.
void PinnedMvrTypesTest::pin(const FixtureTypeKey &entry, const char *spec)
{
    ASSERT_TRUE(QDir().mkpath(AppPaths::userLibraryFolder()));
    const QString path = QDir(AppPaths::userLibraryFolder()).filePath(QLatin1String(spec) + QStringLiteral(".gdtf"));
    ASSERT_TRUE(MvrTestFiles::writeGdtf(path, {QStringLiteral("Mode 1")}));
    // Noted before the rescan, so that TearDown removes the file even when the rescan fails.
    m_written << path;
    ASSERT_TRUE(program().application()->rescanUserGdtfLibrary(false));
    PreferencesManager *preferences = PreferencesManager::instance();
    // The stored map is read, extended and written back, so pins made for earlier types stay. Its
    // keys are the type keys as decimal text: a key of 42 is stored under "42".
    QVariantMap pins = preferences->value(PreferencesManager::GdtfSpec).toMap();
    pins.insert(QString::number(entry.toUInt64()), QByteArray(spec));
    preferences->setValue(PreferencesManager::GdtfSpec, pins);
}

// Runs after a failed SetUp as well, and then removes just the files written so far. It empties
// the whole pin map, not only the entries made here.
void PinnedMvrTypesTest::TearDown()
{
    PreferencesManager::instance()->setValue(PreferencesManager::GdtfSpec, QVariantMap());
    for (const QString &path : m_written)
        QFile::remove(path);
    // After the files are removed, so that the scan no longer finds them, and before the base
    // tear-down, while the program is still there to ask.
    program().application()->rescanUserGdtfLibrary(false);
    OperatorTest::TearDown();
}

// Lays out a grid with a row per pinned type and a column per rotation, and returns the UUIDs. On
// a failure it records it and returns those placed so far, so the set can be short.
std::set<QUuid> PinnedMvrTypesTest::placeTurnedFixtures()
{
    std::set<QUuid> placed;
    const int rotations[] = {0, 90, 180, -90, 30};
    for (size_t row = 0; row < kTypes.size(); ++row) {
        const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(kTypes[row].first);
        EXPECT_TRUE(type) << kTypes[row].second;
        if (!type)
            return placed;
        for (size_t column = 0; column < std::size(rotations); ++column) {
            ShowObjects::FixtureCreateInfo info = ShowObjects::FixtureCreateInfo::fromTemplate(*type);
            info.fixtureNumber = std::numeric_limits<double>::infinity();
            // Second row, third column: x = 1000 + 700 * 2 = 2400, y = 2500 + 700 * 1 = 3200. Set
            // before the next call, which places the other layers relative to layer 0.
            info.layers[0].offset = QPointF(1000.0 + 700.0 * double(column), 2500.0 + 700.0 * double(row));
            info.placeLayersBeside(0, *type, ShowValues::currentPixelPitch());
            const QList<uint32_t> created = ArchiveCommands::createFixtures({info}, false);
            EXPECT_EQ(created.size(), 1);
            if (created.isEmpty())
                return placed;
            if (rotations[column] != 0) {
                // Rotations are given per layer, so each layer of the type gets the same angle,
                // for the fixture to turn as a whole.
                std::map<uint32_t, int16_t> turned;
                for (int layer = 0; layer < type->numLayers(); ++layer)
                    turned[uint32_t(layer)] = int16_t(rotations[column]);
                EXPECT_TRUE(ArchiveCommands::rotateFixtures({{created.front(), turned}}));
            }
            placed.insert(Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, created.front())->uuid);
        }
    }
    return placed;
}

// Records what the wizard's first page offers, then either finishes the export or rejects the
// wizard. It rejects too when Next is disabled, even if asked to finish, so the caller should look
// at nextEnabled.
Offered exportThroughTheWizard(const QString &target, bool finish)
{
    KelTest::ScriptedPrompts prompts;
    // Scripted only when the export is to finish, since the check at the end wants each scripted
    // answer used and a rejected wizard asks for no file.
    if (finish)
        prompts.choose(target);
    Offered offered;
    ModalScript script;
    script.when<ImportExportDialog>([](ImportExportDialog *hub) { hub->card(ImportExportDialog::ExportMvr)->click(); })
        .when<MvrExportWizard>([&](MvrExportWizard *wizard) {
            settle(50);
            auto *page = qobject_cast<ExportTypeAndModePage *>(wizard->currentPage());
            // If the wizard opens on another page, the lists stay empty and only the state of Next
            // is recorded.
            if (page) {
                for (int i = 0; i < page->fileBox()->count(); ++i)
                    offered.files << page->fileBox()->itemText(i);
                const MvrExport::FixtureTypeModel *model = page->model();
                for (int row = 0; row < model->rowCount(); ++row) {
                    // One line per row: show type, MVR type and tick, parted by bars, as in "A | B
                    // | ticked". A partly checked box reads as not ticked.
                    offered.rows << model->index(row, MvrExport::FixtureTypeModel::ShowType).data().toString() + " | "
                                        + model->index(row, MvrExport::FixtureTypeModel::MvrType).data().toString()
                                        + " | "
                                        + (model->index(row, MvrExport::FixtureTypeModel::Export)
                                                       .data(Qt::CheckStateRole)
                                                       .toInt()
                                                   == Qt::Checked
                                               ? "ticked"
                                               : "not ticked");
                }
                for (QLabel *label : page->findChildren<QLabel *>())
                    if (label->isVisibleTo(page) && !label->text().isEmpty())
                        offered.notes << label->text();
            }
            // Read before the wizard moves on, as it is the first page's state that is reported.
            offered.nextEnabled = wizard->button(QWizard::NextButton)->isEnabled();
            if (!finish || !offered.nextEnabled) {
                wizard->reject();
                return;
            }
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
    EXPECT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))));
    EXPECT_TRUE(waitFor([&script] { return script.done(); }));
    settle(100);
    EXPECT_TRUE(prompts.allAnswered());
    return offered;
}

} // namespace Operator
