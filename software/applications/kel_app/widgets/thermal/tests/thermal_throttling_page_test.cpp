// The Thermal Throttling page driven by clicks on the offscreen platform: tabs per group in
// name order, status lines, the group and mode buttons, and the passcode lock.
#include "thermal_views_show.h"

#include "widgets/thermal/thermal_partners_dialog.h"
#include "widgets/thermal/thermal_throttling_page.h"

#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/settings/stored_passcode.h"

#include "palette/palette.h"

#include "pylon_core/archive/archive.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Thermal;
using namespace ThermalTest;
using namespace ShowObjects;
using Page = ThermalThrottlingPage;

namespace {

// The page sits on the base's manager and model. It does not watch the archive by itself: makePage
// connects it to the group and settings watchers after SetUp has connected the model to the same
// ones, so on a change the model's slot runs before the page's.
class ThermalThrottlingPageTest : public ThermalViewsTest {
protected:
    void TearDown() override
    {
        // The page works on the base's manager and model, so it goes before the base is torn down.
        // The passcode request is a static shared by the pages and may hold references to a test's
        // locals, so it is cleared as well.
        page.reset();
        Page::setPasscodeRequest(nullptr);
        ThermalViewsTest::TearDown();
    }
    Page& makePage()
    {
        page = std::make_unique<Page>(&manager, &model);
        QObject::connect(groupWatcher.get(), &Archive::ArrayTransponder::arrayChanged, page.get(), &Page::onGroupsChanged);
        QObject::connect(settingsWatcher.get(), &Archive::ObjectTransponder::objectChanged, page.get(),
                         &Page::onThermalSettingsChanged);
        page->resize(1600, 400);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *page;
    }
    QStringList tabs() const
    {
        QStringList names;
        for (int i = 0; i < page->tabBar()->count(); ++i)
            names << page->tabBar()->tabText(i);
        return names;
    }
    void click(int button) { QTest::mouseClick(page->button(button), Qt::LeftButton); }
    void groupMode()
    {
        editSettings([](UserThermalSettings& s) { s.mode = UserThermalSettings::GroupThrottling; });
    }
    UserThermalSettings settings() const
    {
        return *Archive::getObject<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
    }

    std::unique_ptr<Page> page;
};

TEST_F(ThermalThrottlingPageTest, GroupModeWithoutGroupsSaysSoAndDisablesTheGroupButtons)
{
    groupMode();
    open();
    makePage();
    // The tab bar's parent is the strip and the strip's parent is the header stack; a layout with
    // another level between them would break this cast.
    const auto* header = qobject_cast<QStackedWidget*>(page->tabBar()->parentWidget()->parentWidget());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(header->currentWidget())->text(), "No Groups Configured");
    EXPECT_EQ(page->currentTable(), nullptr);
    for (int b : {Page::AllToDefault, Page::TurnOn, Page::TurnAllOn, Page::TurnAllOff})
        EXPECT_FALSE(page->button(b)->isEnabled()) << b;
    EXPECT_TRUE(page->button(Page::GlobalThrottling)->isVisible());
    EXPECT_FALSE(page->button(Page::GroupThrottling)->isVisible());
}

TEST_F(ThermalThrottlingPageTest, GlobalModeHasOneTabAndIgnoresGroupChanges)
{
    open();
    makePage();
    EXPECT_EQ(tabs(), QStringList{"Global"});
    EXPECT_FALSE(page->button(Page::TurnAllOn)->isVisible());
    EXPECT_TRUE(page->button(Page::GroupThrottling)->isVisible());
    // The page does hear this addition, but onGroupsChanged returns at once outside group mode.
    // The new group gets its tab from rebuildTabs if the mode is switched.
    addGroup(QStringLiteral("Stage"), {});
    EXPECT_EQ(tabs(), QStringList{"Global"});
    EXPECT_EQ(page->statusLabel()->text(), "Thermal Throttling: Off");
}

TEST_F(ThermalThrottlingPageTest, TabsStaySortedByNameThroughAdditionsRenamesAndRemovals)
{
    // Delta is added before Alpha so that array order and name order differ. Delta's tab goes in
    // first and becomes current; Alpha is then inserted at 0 and pushes Delta to 1 without taking
    // the selection.
    const uint32_t delta = addGroup(QStringLiteral("Delta"), {});
    addGroup(QStringLiteral("Alpha"), {});
    groupMode();
    open();
    makePage();
    EXPECT_EQ(tabs(), (QStringList{"Alpha", "Delta"}));
    EXPECT_EQ(page->currentGroup(), int(delta)) << "the first group in array order is current";

    const uint32_t beta = addGroup(QStringLiteral("Beta"), {});
    EXPECT_EQ(tabs(), (QStringList{"Alpha", "Beta", "Delta"}));
    addGroup(QStringLiteral("Beta"), {});
    EXPECT_EQ(tabs(), (QStringList{"Alpha", "Beta", "Beta", "Delta"}));
    // With Alpha, Beta, Delta in place, the search for the second Beta steps past the equal name
    // and ends at 2, so index 1 still holds the first.
    EXPECT_EQ(page->tabBar()->tabData(1).toInt(), int(beta)) << "equal names keep the order they came in";
    {
        Archive::ChangeContext context;
        // The first Beta, at index 1, becomes Zulu. Its place among the four old names is 4, one
        // less once its own tab is lifted out, so it ends at 3.
        Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, beta))->name = QStringLiteral("Zulu");
        context.commit();
    }
    EXPECT_EQ(tabs(), (QStringList{"Alpha", "Beta", "Delta", "Zulu"}));
    {
        Archive::ChangeContext context;
        // Delta has been current since the start, so this removes the current tab. The tab bar
        // picks another, and the page must follow with a valid group and a table for it.
        Archive::removeObject(GROUP_ARRAY_ID, Archive::getObject(GROUP_ARRAY_ID, delta));
        context.commit();
    }
    EXPECT_EQ(tabs(), (QStringList{"Alpha", "Beta", "Zulu"}));
    ASSERT_TRUE(page->currentGroup().has_value());
    EXPECT_NE(page->currentTable(), nullptr);
}

TEST_F(ThermalThrottlingPageTest, EachTabShowsTheTableOfItsOwnGroupWhenClicked)
{
    const uint32_t f1 = addFixture(kPanel);
    const uint32_t f2 = addFixture(kPanel);
    const uint32_t f3 = addFixture(kStrip); // a row per fixture type of the group
    // Bravo is added first, so it is current at the start although its tab is second. Its panel
    // and strip give two rows and Alpha's one panel a single row, which tells the two tables
    // apart.
    const uint32_t bravo = addGroup(QStringLiteral("Bravo"), {f2, f3});
    const uint32_t alpha = addGroup(QStringLiteral("Alpha"), {f1});
    groupMode();
    open();
    makePage();
    ASSERT_EQ(tabs(), (QStringList{"Alpha", "Bravo"}));
    ASSERT_EQ(page->currentGroup(), int(bravo));
    QTableView* const bravoTable = page->currentTable();
    ASSERT_NE(bravoTable, nullptr);
    EXPECT_EQ(bravoTable->model()->rowCount(), 2);

    QTabBar* bar = page->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(page->currentGroup(), int(alpha));
    ASSERT_NE(page->currentTable(), nullptr);
    EXPECT_NE(page->currentTable(), bravoTable);
    EXPECT_TRUE(page->currentTable()->isVisible());
    ASSERT_EQ(page->currentTable()->model()->rowCount(), 1);
    EXPECT_EQ(page->currentTable()->model()->index(0, 0).data(DeviceTemperatureModel::ThermalKeyRole).value<ThermalKey>().group,
              alpha);

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(page->currentTable(), bravoTable) << "a tab shown before keeps its table";
    EXPECT_EQ(bravoTable->model()->rowCount(), 2);
}

TEST_F(ThermalThrottlingPageTest, ButtonsSwitchThrottlingAndModeThroughUndoableCommands)
{
    const uint32_t f = addFixture(kPanel);
    const uint32_t stage = addGroup(QStringLiteral("Stage"), {f});
    open();
    makePage();
    EXPECT_TRUE(page->button(Page::TurnOn)->isVisible());
    click(Page::TurnOn);
    // In global mode the command gets kGlobalGroup cast to unsigned, and the flag is read back
    // here under 0xFFFFFFFF, which is -1 in that type.
    EXPECT_TRUE(settings().groupEnabled(0xFFFFFFFF));
    EXPECT_TRUE(page->button(Page::TurnOff)->isVisible());
    EXPECT_FALSE(page->button(Page::TurnOn)->isVisible());
    // Just the first two words are compared, because what follows them is N/A or a percentage,
    // depending on the manager's status.
    EXPECT_EQ(page->statusLabel()->text().section(' ', 0, 1), "Thermal Throttling:");

    click(Page::GroupThrottling);
    EXPECT_EQ(settings().mode, UserThermalSettings::GroupThrottling);
    EXPECT_EQ(tabs(), QStringList{"Stage"});
    EXPECT_EQ(page->currentGroup(), int(stage));
    click(Page::TurnAllOn);
    EXPECT_TRUE(settings().groupEnabled(stage));
    // Turn On, the mode switch and Turn All On are one undo step each. The undo below takes back
    // just the last, so group mode stays and the label shows Stage's own state.
    EXPECT_EQ(stack.count(), 3);
    ArchiveCommands::undo();
    EXPECT_FALSE(settings().groupEnabled(stage));
    EXPECT_EQ(page->statusLabel()->text(), "Thermal Throttling: Off");
}

TEST_F(ThermalThrottlingPageTest, StatusLinesShowTheReductionInTheColourOfTheStatus)
{
    const uint32_t f = addFixture(kPanel);
    const uint32_t sensor = addDevice(deviceAddress(1, 1, 1), 40);
    link(f, sensor);
    editSettings([](UserThermalSettings& s) { s.setGroupFlag(0xFFFFFFFF, true); });
    open();
    makePage();
    const Tessella::UserPalette palette = Tessella::userPalette(page.get());
    const struct {
        int8_t celsius;
        const char* percent;
        Tessella::UserPalette::ColourRole role;
        int icon;
    } cases[] = {
        {40, "0%", Tessella::UserPalette::Success, 1},
        {52, "46%", Tessella::UserPalette::Warning, 2}, // 7/15 of the way from full to the end level 0
        {70, "100%", Tessella::UserPalette::Error, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.celsius));
        setTemperature(sensor, c.celsius);
        // The timer step is called by hand so that the new temperature reaches the throttle
        // calculation without waiting; the page then updates its texts from the manager's refresh
        // signal.
        manager.onTimer(true);
        const QString expected = QStringLiteral("Thermal Throttling: <span style=\"color: %1\">%2</span>")
                                     .arg(palette.color(c.role).name(), QString::fromLatin1(c.percent));
        EXPECT_EQ(page->statusLabel()->text().toStdString(), expected.toStdString());
        EXPECT_EQ(page->tabBar()->tabToolTip(0), expected);
        EXPECT_EQ(manager.groupThrottle(kGlobalGroup).status, c.icon);
    }
}

TEST_F(ThermalThrottlingPageTest, ThermalPartnersOpensTheListOverThePageUnlessLocked)
{
    open();
    makePage();
    click(Page::ThermalPartners);
    // The dialog's parent is the page's window. The page is a top-level widget here, so that is
    // the page itself and findChild can reach the dialog.
    auto* dialog = page->findChild<ThermalPartnersDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog->windowTitle(), "Thermal Throttling Partners");
    EXPECT_GE(dialog->width(), 600);
    EXPECT_GE(dialog->height(), 400);
    dialog->close();
    // Closing just schedules the deletion, through WA_DeleteOnClose. Sending the deferred deletes
    // here carries it out without returning to an event loop.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChild<ThermalPartnersDialog*>(), nullptr);

    ASSERT_TRUE(ArchiveCommands::setThermalPasscode(QStringLiteral("1111")));
    click(Page::ThermalPartners);
    EXPECT_EQ(page->findChild<ThermalPartnersDialog*>(), nullptr) << "locked";
}

TEST_F(ThermalThrottlingPageTest, TheLockTakesAPasscodeThatIsStoredHashedAndDisablesTheSettings)
{
    addFixture(kPanel);
    open();
    {
        // The lock button takes its enabled state from the passcode request in updateLockState,
        // which the constructor calls. This page is therefore dropped and a new one made once the
        // request is set.
        makePage();
        EXPECT_FALSE(page->lockButton()->isEnabled()) << "no passcode dialog, no lock";
        page.reset();
    }
    struct Request {
        int mode = -1;
        QString stored;
        QString message;
    };
    std::vector<Request> requests;
    QString typed = QStringLiteral("1234");
    Page::setPasscodeRequest([&](QWidget*, int mode, const QString& stored, const QString& message,
                                 std::function<void(const QString&)> accepted) {
        requests.push_back({mode, stored, message});
        // What the passcode dialog does: a new code is taken, an entered one must match.
        if (mode == 0 || StoredPasscode::matches(stored, typed))
            accepted(typed);
    });
    makePage();
    QTest::mouseClick(page->lockButton(), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, 0);
    EXPECT_EQ(requests[0].message, "Please enter a new 4-digit passcode to lock thermal throttling settings.");
    EXPECT_NE(settings().lockPassword, "1234");
    EXPECT_TRUE(settings().lockPasswordMatches("1234"));
    EXPECT_EQ(page->lockButton()->toolTip(), "Unlock thermal throttling control");
    for (int b : {Page::ThermalPartners, Page::GroupThrottling, Page::AllToDefault, Page::TurnOn})
        EXPECT_FALSE(page->button(b)->isEnabled()) << b;
    // The model hears of the lock through its own connection to the settings watcher. The fixture
    // added at the top provides the row that this index needs.
    EXPECT_FALSE(page->currentTable()->model()->flags(page->currentTable()->model()->index(0, 5)) & Qt::ItemIsEditable);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("locked.t6show"));
    Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, 1, 1, false);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    const QString stored = settings().lockPassword;
    EXPECT_TRUE(bytes.contains(stored.toUtf8())
                || bytes.contains(QByteArray(reinterpret_cast<const char*>(stored.utf16()), stored.size() * 2)))
        << "the stored form is saved";
    EXPECT_FALSE(bytes.contains("1234")) << "no clear passcode in the saved show";
    // The UTF-16 form of 1234, low byte first. The literal is split so that \0 and the digit after
    // it are not read as one octal escape, and the length 8 is given because the constructor would
    // otherwise stop at the first zero byte.
    EXPECT_FALSE(bytes.contains(QByteArray("1\0" "2\0" "3\0" "4\0", 8)));

    typed = QStringLiteral("9999");
    QTest::mouseClick(page->lockButton(), Qt::LeftButton);
    EXPECT_EQ(requests.back().mode, 1);
    EXPECT_FALSE(settings().lockPassword.isEmpty()) << "a wrong passcode changes nothing";
    typed = QStringLiteral("1234");
    QTest::mouseClick(page->lockButton(), Qt::LeftButton);
    EXPECT_TRUE(settings().lockPassword.isEmpty());
    EXPECT_TRUE(page->button(Page::ThermalPartners)->isEnabled());
    EXPECT_EQ(stack.count(), 0) << "the lock is not an undo step";
}

} // namespace
