/*
 * Drives the firmware reload dialog against a small show whose devices and firmware bundle are
 * built on disk and in the object archive, with the network replaced by recorded fake steps. SetUp
 * writes a 2.0.0 bundle, scans it into the library and adds four device nodes; open() then wires
 * the dialog to fakes that log reload, restart and cancel calls into one list. A test queues
 * results and hooks first, clicks the reload button, and the hooks click on the dialog from inside
 * the running reload step. Afterwards the call log, the table cells, the summary line, the noted
 * devices and the output override are compared. Queues must be filled before the click, because
 * each reload step takes its entry from the front.
 */
#include "firmware_reload_dialog.h"

#include "archive_commands/tests/small_show.h"
#include "fixture_features/firmware/firmware_bundle_reader.h"
#include "fixture_features/firmware/firmware_library.h"
#include "network_comms/controller/firmware_reload_controller.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "video_engine/highlight/highlight_state.h"
#include "video_engine/overrides/dmx_overrides.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/progress/device_wait.h"
#include "pylon_core/version/software_version.h"

#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

namespace {

using namespace ShowObjects;
using R = FirmwareReloadController;

// 48-bit addresses that differ in the last byte, which the fake steps log in decimal: 0x0a, 0x0b
// and 0x0c appear as 10, 11 and 12 in the expected call lists.
constexpr uint64_t kMacA = 0x02000000000Aull, kMacB = 0x02000000000Bull, kMacC = 0x02000000000Cull;

// Packs a MAC and a range of device numbers into one 64-bit key: the MAC in the upper 48 bits, the
// first device in bits 8 to 15 and the last in bits 0 to 7.
uint64_t address(uint64_t mac, uint8_t first, uint8_t last)
{
    // The shifts bind tighter than the ors, so no further brackets are needed. address(kMacA, 3,
    // 3) gives 0x02000000000A0303, and a whole unit, 0 to 255, ends in 0x00FF. The first number is
    // widened before shifting so that the arithmetic stays in 64 bits.
    return mac << 16 | uint64_t(first) << 8 | last;
}

// A firmware bundle of version 2.0.0 for the small show's panel type: one erase step.
void writeBundle(const QString &path)
{
    // The manufacturer comes from the panel key while series and product are written as 1, so the
    // three together have to match kPanelKey. If the key changes, the version check in SetUp is
    // where the mismatch shows.
    const QByteArray xml =
        "<?xml version=\"1.0\"?><FirmwareBundle xmlns=\"" + QByteArray(kFirmwareBundleNamespace)
        + "\"><FixtureType><ManufacturerId>" + QByteArray::number(SmallShow::kPanelKey.manufacturerId)
        + "</ManufacturerId><SeriesId>1</SeriesId><ProductId>1</ProductId></FixtureType><Version>2.0.0</Version>"
          "<FlashSectors><Count>1</Count><Size>4096</Size><Address>4096</Address></FlashSectors>"
          "<ReloadStep><Operation>erase</Operation><Address>4096</Address><Size>4096</Size></ReloadStep>"
          "</FirmwareBundle>";
    // libarchive wants the filter and the format chosen before the file is opened, and an entry's
    // header written before its data.
    struct archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    struct archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, "bundle.xml");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The tar header carries the size ahead of the content, so it has to be set before
    // archive_write_header; data beyond the declared size would not be stored.
    archive_entry_set_size(entry, xml.size());
    archive_write_header(a, entry);
    archive_write_data(a, xml.constData(), size_t(xml.size()));
    archive_entry_free(entry);
    // Closing writes the end of the archive and flushes the gzip stream, so the file is complete
    // when scanFolder reads it right after this function returns.
    archive_write_close(a);
    archive_write_free(a);
}

// Devices on the network: three of the panel type running 1.0.0 (A as one device of its unit,
// B as a whole unit, C) and one already on 2.0.0.
class FirmwareReloadDialogTest : public SmallShow::SmallShowTest
{
protected:
    // The order matters: the bundle must be on disk before the folder is scanned, and the library
    // must know version 2 before a dialog can find devices that differ from it. The fatal
    // assertions stop a test here rather than let it fail later on an empty table.
    void SetUp() override
    {
        SmallShowTest::SetUp();
        ASSERT_TRUE(m_library.clearExtractionFolder());
        writeBundle(m_folder.filePath("panel.t6fw"));
        QStringList errors;
        m_library.scanFolder(m_folder.path(), &errors, true, true);
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        // Shows that the bundle was not just parsed but filed under the panel's key; the devices
        // below are created with the same key.
        ASSERT_EQ(m_library.firmwareVersion(SmallShow::kPanelKey).major, 2);

        // One change context spans all four additions, which are committed together at the end.
        Archive::ChangeContext context;
        addNode(1, address(kMacA, 3, 3), "SN-A", {1, 0, 0, 0});
        addNode(2, address(kMacB, 0, 255), "SN-B", {1, 0, 0, 0});
        addNode(3, address(kMacC, 1, 1), "SN-C", {1, 0, 0, 0});
        // Shares its MAC with SN-C and differs from it in the device number alone, 2 against 1, so
        // a list that told devices apart by MAC would confuse an outdated device with a current
        // one.
        addNode(4, address(kMacC, 2, 2), "SN-D", {2, 0, 0, 0});
        context.commit();
    }
    // Builds a device node of the panel type and hands its ownership to the archive under the
    // given id. Feature value 1 holds the serial number and value 2 the running version, which the
    // dialog shows in its second and fourth columns.
    static void addNode(uint32_t id, uint64_t at, const char *serial, Pylon::SoftwareVersion version)
    {
        auto node = std::make_unique<Node>();
        node->typeKey = SmallShow::kPanelKey;
        node->address = at;
        node->currentFeatureValues[1] = QByteArray(serial);
        node->currentFeatureValues[2] = version.toByteArray();
        Archive::addObject(NODE_ARRAY_ID, id, Archive::ObjectPtr(std::move(node)));
    }
    // Creates and shows a dialog whose steps and journal are lambdas on this fixture. They capture
    // the fixture by pointer, so the dialog must be gone before the fixture is; the tests ensure
    // that by holding it in a local variable.
    std::unique_ptr<FirmwareReloadDialog> open()
    {
        auto dialog = std::make_unique<FirmwareReloadDialog>(m_library, &m_overrides);
        dialog->setSteps({[this](NodeAddress at) {
                              m_calls << QStringLiteral("reload %1").arg(at.mac()[5]);
                              EXPECT_FALSE(m_overrides.t6PlusOutputEnabled()) << "output is off during a run";
                              // An empty queue yields 0, which the dialog treats as a completed
                              // reload: tests that queue nothing still expect every device to be
                              // restarted. A test therefore needs to list results just up to the
                              // last one that matters.
                              const int result = m_results.isEmpty() ? 0 : m_results.takeFirst();
                              // The hook runs while the dialog is still inside this step, so its
                              // clicks arrive in the middle of the device's reload. The result was
                              // taken beforehand, so a hook cannot alter the outcome of its own
                              // device by changing the queue.
                              if (!m_during.isEmpty())
                                  m_during.takeFirst()();
                              return result;
                          },
                          [this](NodeAddress at) {
                              m_calls << QStringLiteral("restart %1").arg(at.mac()[5]);
                              // A device without an entry yields an empty string, which means the
                              // restart was not refused.
                              return m_restartRefusals.value(at.mac()[5]);
                          },
                          [this]() { m_calls << QStringLiteral("cancel"); }});
        // Stands in for the journal with a map: the first callback notes a device under its key
        // with a readable name, the second strikes it out. What is left after a run is what a
        // later start would still report.
        dialog->setJournal({[this](const QString &device, const QString &name) { m_noted.insert(device, name); },
                            [this](const QString &device) { m_noted.remove(device); }});
        dialog->show();
        return dialog;
    }
    QMessageBox *confirmation(FirmwareReloadDialog &dialog) const { return dialog.confirmation(); }
    static QString cell(const FirmwareReloadDialog &dialog, int row, int column)
    {
        return dialog.table()->item(row, column)->text();
    }

    QTemporaryDir m_folder;
    FirmwareLibrary m_library;
    // Handed to the dialog by pointer, so the tests can watch output being switched off for the
    // run and back on at its end.
    Video::DmxOverrides m_overrides{std::make_shared<HighlightState>(), nullptr, FixtureLibrary::instance()};
    // One log for all three kinds of call, so that a comparison also checks their order, such as
    // restarts coming after the last reload.
    QStringList m_calls;
    // Results for the coming reload steps, first device first; each step removes one.
    QList<int> m_results;
    // Actions to perform during the coming reload steps, one per device. An empty function serves
    // to skip a device.
    QList<std::function<void()>> m_during;
    QMap<QString, QString> m_noted; // the journal: devices begun and not yet done with
    QMap<int, QString> m_restartRefusals; // what the device network keeps a restart from, by MAC's last byte
};

TEST_F(FirmwareReloadDialogTest, ListsDevicesWhoseFirmwareDiffers)
{
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Device Firmware Reload"));
    ASSERT_EQ(dialog->table()->rowCount(), 3) << "the device on 2.0.0 needs nothing";
    const QString rows[3][5] = {
        {"Test Panel", "SN-A", "02:00:00:00:00:0a, 3", "1.0.0", "2.0.0"},
        {"Test Panel", "SN-B", "02:00:00:00:00:0b", "1.0.0", "2.0.0"},
        {"Test Panel", "SN-C", "02:00:00:00:00:0c, 1", "1.0.0", "2.0.0"},
    };
    // Each cell is cut to the length of the expected text before comparing, so a cell may carry
    // more after it. The address "02:00:00:00:00:0a, 3" is compared over its 20 characters, for
    // example.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(cell(*dialog, row, column).left(rows[row][column].size()), rows[row][column]) << row << ',' << column;
    EXPECT_EQ(dialog->table()->horizontalHeaderItem(2)->text(), QStringLiteral("Mac Address"));
}

// Results per row; restarts only for completed devices and only after the last row. A device
// whose write failed may be left erased: it is named below the table and stays noted.
TEST_F(FirmwareReloadDialogTest, RunShowsResultsAndRestartsAfterwards)
{
    // Taken in table order: SN-A completes, SN-B fails while writing, SN-C is not found.
    m_results = {R::Completed, R::WriteFailed, R::DeviceUnknown};
    auto dialog = open();
    QTest::mouseClick(dialog->reloadButton(), Qt::LeftButton);
    // The single restart stands after the third reload: SN-A is restarted once the whole run is
    // through, not directly after its own reload.
    EXPECT_EQ(m_calls, (QStringList{"reload 10", "reload 11", "reload 12", "restart 10"}));
    const QString texts[] = {"Completed", "Failed", "Device not found"};
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(cell(*dialog, row, FirmwareReloadDialog::ProgressColumn), texts[row]);
    // A device covering its whole unit is named by the MAC alone, without a device number.
    const QString failed = QStringLiteral("SN-B (02:00:00:00:00:0b)");
    // A hidden summary is read as an empty string, so text that is set but not shown to the
    // operator fails the comparison.
    EXPECT_EQ((dialog->summary()->isVisible() ? dialog->summary()->text() : QString()).toStdString(),
              ("Stopped part-way, a firmware reload is needed: " + failed).toStdString());
    EXPECT_EQ(m_noted.values(), QStringList{failed}) << "the next start would not name what the summary names";
    EXPECT_TRUE(m_overrides.t6PlusOutputEnabled());
    // A finished run cannot be started again from the same dialog, and Cancel gives way to Close.
    EXPECT_FALSE(dialog->reloadButton()->isEnabled());
    EXPECT_TRUE(dialog->cancelButton()->isHidden());
    EXPECT_FALSE(dialog->closeButton()->isHidden());
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
}

// A completed device whose restart the device network keeps back (a panel of its unit held by
// another controller) is named below the table with the reason: it still runs its old firmware.
TEST_F(FirmwareReloadDialogTest, ARestartKeptFromTheDeviceIsSaidBelowTheTable)
{
    m_results = {R::Completed, R::Completed, R::Completed};
    // The key is the last MAC byte, 0x0b, the same value that the restart step looks up for SN-B.
    m_restartRefusals[0x0b] = QStringLiteral("Device 3 (device 2 of unit 02:00:00:00:00:0b) is held elsewhere.");
    auto dialog = open();
    QTest::mouseClick(dialog->reloadButton(), Qt::LeftButton);
    // The fake logs a restart before it answers, so the refused one is in the list as well. That
    // 12 follows 11 shows that a refusal does not keep later devices from their restart.
    EXPECT_EQ(m_calls, (QStringList{"reload 10", "reload 11", "reload 12", "restart 10", "restart 11", "restart 12"}));
    EXPECT_EQ(dialog->summary()->isVisible() ? dialog->summary()->text() : QString(),
              QStringLiteral("SN-B (02:00:00:00:00:0b) was not restarted and runs its old firmware until it is: "
                             "Device 3 (device 2 of unit 02:00:00:00:00:0b) is held elsewhere."));
}

// No keeps the run going; Yes stops after the current device, which still shows its outcome;
// the devices not reached read "Cancelled", completed devices are restarted and the table stays
// until the operator closes it.
TEST_F(FirmwareReloadDialogTest, CancelAsksAndStopsAfterTheCurrentDevice)
{
    auto dialog = open();
    FirmwareReloadDialog *d = dialog.get();
    // There are two results for three devices, since the third must not be reached.
    m_results = {R::Completed, R::Cancelled};
    // The first hook answers No, and the run has to go on to SN-B; the second answers Yes during
    // SN-B. Both use a raw pointer, which stays valid because the dialog outlives the click that
    // runs them.
    m_during = {[d]() {
                    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
                    ASSERT_NE(d->confirmation(), nullptr);
                    EXPECT_TRUE(d->confirmation()->isVisible());
                    EXPECT_EQ(d->confirmation()->text(),
                              QStringLiteral("All incomplete firmware reload operations will be cancelled."));
                    QTest::mouseClick(d->confirmation()->button(QMessageBox::No), Qt::LeftButton);
                },
                [d]() {
                    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
                    QTest::mouseClick(d->confirmation()->button(QMessageBox::Yes), Qt::LeftButton);
                    // Once the stop is confirmed, it cannot be asked for a second time while the
                    // current device finishes.
                    EXPECT_FALSE(d->cancelButton()->isEnabled());
                }};
    QTest::mouseClick(dialog->reloadButton(), Qt::LeftButton);
    // "cancel" comes after "reload 11" because the step logs itself on entry, before its hook
    // clicks Yes. SN-A had completed by then and is still restarted.
    EXPECT_EQ(m_calls, (QStringList{"reload 10", "reload 11", "cancel", "restart 10"}));
    EXPECT_EQ(cell(*dialog, 1, FirmwareReloadDialog::ProgressColumn), QStringLiteral("Cancelled"));
    EXPECT_EQ(cell(*dialog, 2, FirmwareReloadDialog::ProgressColumn), QStringLiteral("Cancelled")) << "not reached";
    EXPECT_TRUE(m_overrides.t6PlusOutputEnabled());
    ASSERT_TRUE(dialog->isVisible()) << "the table closed unseen";
    EXPECT_TRUE(dialog->cancelButton()->isHidden());
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

// Cancel clicked while the first device is worked on. Answered at once, Yes stops the device at
// its next block: one left part-way reads so, is not restarted and is named below the table.
// Left open as the device ends, the question holds the next device until it is answered: Yes
// stops there, No goes on.
TEST_F(FirmwareReloadDialogTest, AnOpenQuestionHoldsTheNextDeviceAndPartWayIsNamed)
{
    // One row per way of answering. Results are given for the first device alone; the others,
    // where reached, fall back to 0 and complete.
    const struct
    {
        const char *name;
        int result; // of the first device
        bool answeredAtOnce;
        QMessageBox::StandardButton answer;
        QStringList calls;
        QStringList progress;
        QString summary; // also what the journal keeps noted
    } cases[] = {
        {"Yes at once, stopped part-way", R::StoppedPartWay, true, QMessageBox::Yes,
         {"reload 10", "cancel"}, {"Stopped part-way: reload needed", "Cancelled", "Cancelled"},
         "Stopped part-way, a firmware reload is needed: SN-A (02:00:00:00:00:0a, 3)"},
        {"Yes after the device ended", R::Completed, false, QMessageBox::Yes,
         {"reload 10", "cancel", "restart 10"}, {"Completed", "Cancelled", "Cancelled"}, QString()},
        {"No after the device ended", R::Completed, false, QMessageBox::No,
         {"reload 10", "reload 11", "reload 12", "restart 10", "restart 11", "restart 12"},
         {"Completed", "Completed", "Completed"}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the log and the noted devices of the previous case have
        // to be cleared before the next dialog opens.
        m_calls.clear();
        m_noted.clear();
        m_results = {c.result};
        auto dialog = open();
        FirmwareReloadDialog *d = dialog.get();
        // Looks the confirmation up at the time of the click rather than at capture, as no
        // question has been asked yet when this is created.
        const auto answer = [d, &c] { QTest::mouseClick(d->confirmation()->button(c.answer), Qt::LeftButton); };
        m_during = {[&] {
            QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
            if (c.answeredAtOnce)
                answer();
        }};
        // With the question left open the click returns before the run is over: the dialog waits
        // ahead of the second device, and the rest of the run happens later in the event loop.
        QTest::mouseClick(dialog->reloadButton(), Qt::LeftButton);
        if (!c.answeredAtOnce) {
            ASSERT_TRUE(dialog->confirmation() && dialog->confirmation()->isVisible());
            // Gives the event loop time in which a run that ignored the question would start the
            // second device.
            QTest::qWait(50);
            EXPECT_EQ(m_calls, QStringList{"reload 10"}) << "a device was started behind the question";
            // Rows count from zero, so 1 means that the run stands at SN-B without having started
            // it.
            EXPECT_EQ(dialog->currentRow(), 1) << "the run ended behind the question";
            // No device is worked on meanwhile: what a console or the autosave started runs.
            bool ran = false;
            // The callback comes when no device is being worked on. It has to arrive while the
            // question is still unanswered, so a held run must not count as a busy device.
            Pylon::DeviceWait::whenIdle(d, [&ran] { ran = true; });
            EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, 1000)) << "held behind the open question";
            answer();
        }
        // Close becoming visible marks the end of the run. The wait processes events, which a run
        // resumed by the answer needs in order to go on.
        EXPECT_TRUE(QTest::qWaitFor([d] { return !d->closeButton()->isHidden(); }, 2000)) << "the run did not end";
        EXPECT_EQ(m_calls, c.calls);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(cell(*dialog, row, FirmwareReloadDialog::ProgressColumn), c.progress[row]) << row;
        EXPECT_EQ(dialog->summary()->isVisible() ? dialog->summary()->text() : QString(), c.summary);
        const QStringList noted = m_noted.values();
        // The noted names get the same prefix as the summary, so both can be held against one
        // expected text; with nothing noted, both must be empty.
        EXPECT_EQ(noted.isEmpty() ? QString() : "Stopped part-way, a firmware reload is needed: " + noted.join(", "), c.summary)
            << "the journal keeps what the run left part-way, and only that";
        EXPECT_TRUE(m_overrides.t6PlusOutputEnabled());
    }
}

// The window's close button during a run asks as Cancel does; with the run over it closes.
TEST_F(FirmwareReloadDialogTest, TheCloseButtonDuringARunAsks)
{
    auto dialog = open();
    FirmwareReloadDialog *d = dialog.get();
    bool asked = false;
    // The result is kept in a flag and No is clicked only if a question is really there, so a
    // missing question fails the test below instead of dereferencing null.
    m_during = {[&] {
        d->close();
        asked = d->confirmation() && d->confirmation()->isVisible();
        if (asked)
            QTest::mouseClick(d->confirmation()->button(QMessageBox::No), Qt::LeftButton);
    }};
    QTest::mouseClick(dialog->reloadButton(), Qt::LeftButton);
    EXPECT_TRUE(asked) << "the close button during a run asked nothing";
    EXPECT_TRUE(QTest::qWaitFor([d] { return !d->closeButton()->isHidden(); }, 2000));
    EXPECT_EQ(m_calls, (QStringList{"reload 10", "reload 11", "reload 12", "restart 10", "restart 11", "restart 12"}));
    EXPECT_TRUE(dialog->isVisible());
    // The same call that asked a question during the run now closes the dialog directly.
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
}

// A question left open when the run ends has nothing left to cancel: it goes, the table stays.
TEST_F(FirmwareReloadDialogTest, AQuestionLeftOpenAtTheEndGoesAndTheTableStays)
{
    auto dialog = open();
    FirmwareReloadDialog *d = dialog.get();
    // The operator asks to cancel during the last device and leaves the question open.
    m_during = {[] {}, [] {}, [d]() { QTest::mouseClick(d->cancelButton(), Qt::LeftButton); }};
    // Hooks are used up one per device, so the two empty ones put the click on Cancel into the
    // third and last reload.
    QTest::mouseClick(dialog->reloadButton(), Qt::LeftButton);
    EXPECT_EQ(m_calls, (QStringList{"reload 10", "reload 11", "reload 12", "restart 10", "restart 11", "restart 12"}));
    EXPECT_TRUE(dialog->isVisible());
    // The message box object still exists after the run and is merely hidden, which is why it can
    // be asked for its visibility.
    EXPECT_FALSE(dialog->confirmation()->isVisible());
    EXPECT_FALSE(dialog->closeButton()->isHidden());
    EXPECT_TRUE(m_overrides.t6PlusOutputEnabled());
}

// No steps and no journal are set on this dialog, so the run must reach its end without needing
// them. The nodes from SetUp are in the archive, yet the table is expected to be empty.
TEST_F(FirmwareReloadDialogTest, EmptyListRunsToCloseOnly)
{
    auto dialog = std::make_unique<FirmwareReloadDialog>(m_library, &m_overrides, std::set<uint64_t>{kMacA << 16});
    dialog->show();
    EXPECT_EQ(dialog->table()->rowCount(), 0) << "no device network: no device is known";
    // With no rows there is nothing to wait for: the buttons are checked straight after the click,
    // without running the event loop.
    QTest::mouseClick(dialog->reloadButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->cancelButton()->isHidden());
    EXPECT_FALSE(dialog->closeButton()->isHidden());
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
}

} // namespace
