// Two walls of "Tile 500" panels numbered 1-8 on one device network, and other controllers as
// other running programs with the same show: this program and they, started together with both
// walls free, take neither wall until the operator names a unit; a third controller's Take Over
// beside two walls held alike offers both and ends with the show on the one named, whole; Light
// All and Quick Addressing leave the wall another controller holds untouched; a panel renumbered at
// the unit is read and said by its holder. Each case checks whom the devices name and what reached
// them.

#include "operator_device_waits.h"
#include "operator_helpers.h"
#include "operator_recorded_lines.h"
#include "operator_seeded_holders.h"
#include "operator_two_walls.h"
#include "operator_window_parts.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/unconfig_confirm_message_box.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "support/scripted_prompts.h"
#include "network_comms/controller/node_controller.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <functional>
#include <memory>
#include <vector>

namespace Operator {
namespace TwoWalls {
namespace {

const char *const kUnitsOf[2][2] = {{kWallA[0], kWallA[1]}, {kWallB[0], kWallB[1]}};

// What reached the wall from `source` since line `from` that can change a device.
QStringList changesFrom(TwoWallsTest &t, const QString &source, const char *const wall[2], int from)
{
    return t.changesTo(wall, from).filter(QStringLiteral(" src=%1 ").arg(source));
}

bool silence(TwoWallsTest &t, const char *const wall[2], bool on)
{
    for (int unit = 0; unit < 2; ++unit)
        if (!t.devices().command(QStringLiteral("silence %1 %2").arg(QLatin1String(wall[unit]), QLatin1String(on ? "on" : "off"))))
            return false;
    return true;
}

// Another controller started while `hidden` (when given) says nothing: it takes the wall it
// finds free, `taken`. This program's show is closed meanwhile.
void anotherControllerHolds(TwoWallsTest &t, int n, const char *const *hidden, const char *const taken[2])
{
    if (hidden)
        ASSERT_TRUE(silence(t, hidden, true));
    ASSERT_TRUE(t.others().start(n));
    ASSERT_TRUE(waitFor([&] { return t.wallNames(taken, t.others().mac(n)); }, 3 * KelTest::kHangDeadlineMs))
        << "the other controller did not take its wall: " << t.owners(taken).toStdString();
    if (hidden)
        ASSERT_TRUE(silence(t, hidden, false));
}

// What the wall's units send the controller at `mac` is lost on the way (`on`), or reaches it again.
bool loseAnswers(TwoWallsTest &t, const char *const wall[2], const QString &mac, bool on)
{
    for (int unit = 0; unit < 2; ++unit)
        if (!t.devices().command(QStringLiteral("lose-answers %1 %2 %3")
                                     .arg(QLatin1String(wall[unit]), mac, QLatin1String(on ? "on" : "off"))))
            return false;
    return true;
}

// Every device of the wall shows a light pattern (`lit`) or none, as the emulator holds it.
bool wallLit(TwoWallsTest &t, const char *const wall[2], bool lit)
{
    static const QRegularExpression pattern(QStringLiteral(" features=(\\S*,)?5:([0-9a-f]+)"));
    for (int unit = 0; unit < 2; ++unit) {
        QStringList lines;
        if (!t.devices().command(QStringLiteral("state %1 all").arg(QLatin1String(wall[unit])), &lines))
            return false;
        const QStringList states = lines.filter(QRegularExpression(QStringLiteral("^state \\S+ [1-9]"))); // not the bridge
        if (states.isEmpty())
            return false;
        for (const QString &state : states) {
            const QRegularExpressionMatch m = pattern.match(state);
            if (!m.hasMatch() || (m.captured(2) != QLatin1String("00")) != lit)
                return false;
        }
    }
    return true;
}

void thisProgramOpensItsShowBeside(TwoWallsTest &t, const QString &other)
{
    ASSERT_TRUE(program().openShow(t.showPath()));
    ASSERT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); },
                        3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString() << "; " << t.showOnlineOnWallA().message();
    ASSERT_TRUE(t.wallNames(kWallB, other)) << t.owners(kWallB).toStdString();
}

void startedTogetherWithBothWallsFree(TwoWallsTest &t)
{
    const int from = 0;
    ASSERT_TRUE(t.others().start(0)); // while this program finds the walls
    const QString other = t.others().mac(0);
    // Both controllers have found and read every device, and done what they do on it: the other
    // a whole round of polls since it started, this program once its notice names every fixture.
    ASSERT_TRUE(polledSince(t.devices(), other, from, 2)) << "the other controller stopped polling";
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    const QString said = QStringLiteral("Fixtures 1, 2, 3, 4 wait: free devices on units 02:00:00:00:0a:01, "
                                        "02:00:00:00:0b:01 fit each alike; Fixtures 5, 6, 7, 8 wait: free devices "
                                        "on units 02:00:00:00:0a:02, 02:00:00:00:0b:02 fit each alike");
    ASSERT_TRUE(waitFor([&] { return !notice->isHidden(); })) << "the fixtures wait unsaid";
    waitFor([&] { return notice->text() == said; });
    const QString none = QString::fromLatin1(kNoOwner);
    EXPECT_TRUE(t.wallNames(kWallA, none) && t.wallNames(kWallB, none))
        << "taken unasked: " << t.owners(kWallA).toStdString() << " " << t.owners(kWallB).toStdString();
    for (const auto *wall : kUnitsOf) {
        const QStringList sent = t.changesTo(wall, from);
        EXPECT_TRUE(sent.isEmpty()) << "sent unasked: " << firstLines(sent);
    }
    EXPECT_EQ(notice->text().toStdString(), said.toStdString());

    // The operator names wall A's units, one Take Over each.
    const int named = t.linesNow();
    const QString asked = takeOverAnswering(QStringLiteral("Unit 02:00:00:00:0a:01"));
    EXPECT_TRUE(asked.startsWith(said + QLatin1Char('.'))) << qPrintable(asked);
    EXPECT_TRUE(asked.endsWith(QStringLiteral("Which unit's devices should they take?"))) << qPrintable(asked);
    takeOverAnswering(QStringLiteral("Unit 02:00:00:00:0a:02"));
    EXPECT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); }))
        << t.owners(kWallA).toStdString() << "; " << t.showOnlineOnWallA().message();
    // The other controller, its fixtures now fitting wall B alone, takes it.
    EXPECT_TRUE(waitFor([&] { return t.wallNames(kWallB, other); }, 3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallB).toStdString();
    const QStringList crossed = changesFrom(t, t.ours(), kWallB, named);
    EXPECT_TRUE(crossed.isEmpty()) << "this program reached the other wall: " << firstLines(crossed);
    EXPECT_TRUE(waitFor([&] { return notice->isHidden(); })) << "the notice stays: " << qPrintable(notice->text());
}

void aThirdControllersTakeOverTakesOneWallWhole(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_NO_FATAL_FAILURE(anotherControllerHolds(t, 0, kWallB, kWallA));
    ASSERT_NO_FATAL_FAILURE(anotherControllerHolds(t, 1, nullptr, kWallB)); // wall A is held: not for it
    const QString holderA = t.others().mac(0), holderB = t.others().mac(1);
    ASSERT_TRUE(program().openShow(t.showPath()));
    // The offer is read once this program has read every device of both walls, each naming its
    // holder, and has taken a whole round of their statuses since: while the walls are being
    // found it offers what was found so far (wall B's units answer first), which changes.
    NodeController *nodes = program().nodeController();
    ASSERT_TRUE(waitFor([&] {
        return t.programSeesOwner(kWallA, holderA) && t.programSeesOwner(kWallB, holderB) && !nodes->findingDevices();
    }, 3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString() << "; " << t.owners(kWallB).toStdString();
    std::vector<NodeAddress> every = TwoWallsTest::devicesOf(kWallA);
    for (const NodeAddress &address : TwoWallsTest::devicesOf(kWallB))
        every.push_back(address);
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), every)) << "no round of statuses taken";
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    ASSERT_TRUE(waitFor([&] { return !notice->isHidden(); })) << "nothing offered";
    // Both holders run and hold the show's eight fixtures alike: each is offered, one clause per
    // unit, and nothing is taken before the operator names one.
    const QString offered = notice->text();
    EXPECT_EQ(offered.count(QLatin1String("are held by")), 4) << qPrintable(offered);
    EXPECT_TRUE(offered.contains(holderA) && offered.contains(holderB)) << qPrintable(offered);
    EXPECT_TRUE(t.wallNames(kWallA, holderA) && t.wallNames(kWallB, holderB))
        << "taken unasked: " << t.owners(kWallA).toStdString() << "; " << t.owners(kWallB).toStdString();
    // The operator names the holder that sorts last by MAC: no order picks it.
    const int from = t.linesNow();
    QStringList buttons;
    const QString asked = takeOverAnswering(QStringLiteral("Controller %1").arg(holderB), &buttons);
    EXPECT_TRUE(asked.startsWith(offered + QLatin1Char('.'))) << qPrintable(asked);
    EXPECT_EQ(buttons.filter(QStringLiteral("Controller ")).join(QStringLiteral(", ")).toStdString(),
              QStringLiteral("Controller %1, Controller %2").arg(holderA, holderB).toStdString());
    const char *const *taken = kWallB;
    const char *const *left = kWallA;
    EXPECT_TRUE(waitFor([&] { return t.wallNames(taken, t.ours()); }, 3 * KelTest::kHangDeadlineMs))
        << t.owners(taken).toStdString();
    // A whole round of polls more of each controller, this program's statuses taken: nothing
    // more changes hands.
    const int taking = t.linesNow();
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), taking, every)) << "no round of statuses taken";
    for (const QString &holder : {holderA, holderB})
        ASSERT_TRUE(polledSince(t.devices(), holder, taking, 2)) << holder.toStdString() << " stopped polling";
    EXPECT_TRUE(t.wallNames(taken, t.ours())) << t.owners(taken).toStdString();
    EXPECT_TRUE(t.wallNames(left, holderA)) << "the other wall: " << t.owners(left).toStdString();
    const QStringList crossed = changesFrom(t, t.ours(), left, from);
    EXPECT_TRUE(crossed.isEmpty()) << "the wall not taken was reached: " << firstLines(crossed);
    EXPECT_EQ(Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID), 8u) << "the show's fixtures online";
}

void lightAllOnAndOffBesideAnotherController(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_NO_FATAL_FAILURE(anotherControllerHolds(t, 0, kWallA, kWallB));
    const QString other = t.others().mac(0);
    ASSERT_NO_FATAL_FAILURE(thisProgramOpensItsShowBeside(t, other));
    QAction *lightAll = program().application()->deviceActions()->lightAllAction();
    ASSERT_TRUE(waitFor([&] { return lightAll->isEnabled(); })) << "Light All is not offered";
    const int from = t.linesNow();
    ASSERT_TRUE(trigger(lightAll));
    EXPECT_TRUE(t.devices().waitForLine(QStringLiteral("^rx FeatureWrite .*dst=02:00:00:00:0a:02 .*records=([^ ]*,)?5:0"),
                                        from, KelTest::kHangDeadlineMs))
        << "wall A was not lit";
    EXPECT_TRUE(waitFor([&] { return wallLit(t, kWallA, true); })) << "wall A was not lit whole";
    const int off = t.linesNow();
    ASSERT_TRUE(trigger(lightAll));
    EXPECT_TRUE(t.devices().waitForLine(QStringLiteral("^rx FeatureWrite .*dst=02:00:00:00:0a:02 .*records=([^ ]*,)?5:00"),
                                        off, KelTest::kHangDeadlineMs))
        << "wall A's patterns were not cleared";
    // Every write of the clearing has landed once the last of wall A's has.
    EXPECT_TRUE(waitFor([&] { return wallLit(t, kWallA, false); })) << "wall A's patterns were not cleared whole";
    const QStringList crossed = changesFrom(t, t.ours(), kWallB, from);
    EXPECT_TRUE(crossed.isEmpty()) << "Light All reached the other wall: " << firstLines(crossed);
    EXPECT_TRUE(t.wallNames(kWallB, other)) << t.owners(kWallB).toStdString();
}

void quickAddressingAnsweredNoBesideAnotherController(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_NO_FATAL_FAILURE(anotherControllerHolds(t, 0, kWallA, kWallB));
    const QString other = t.others().mac(0);
    ASSERT_NO_FATAL_FAILURE(thisProgramOpensItsShowBeside(t, other));
    MainWindow *w = program().mainWindow();
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    // Each box read and answered No (or OK where it offers no No); the next is looked for before
    // the click, as the run goes on from inside the click on the tool button.
    // The watch for the next box outlives the case by up to its own bound: what it holds is
    // shared, and it answers nothing once the case is over.
    struct CaseOver
    {
        std::shared_ptr<bool> flag = std::make_shared<bool>(false);
        ~CaseOver() { *flag = true; }
    } over;
    const auto seen = std::make_shared<QStringList>();
    const QStringList &boxes = *seen;
    const auto answer = std::make_shared<std::function<void(QMessageBox *)>>();
    *answer = [seen, over = over.flag, next = std::weak_ptr<std::function<void(QMessageBox *)>>(answer)](QMessageBox *box) {
        if (*over)
            return;
        *seen << box->text();
        QTest::qWait(300);
        QAbstractButton *no = box->button(QMessageBox::No);
        QTest::mouseClick(no ? no : box->button(QMessageBox::Ok), Qt::LeftButton);
        if (const auto again = next.lock())
            whenShown<QMessageBox>(*again);
    };
    whenShown<QMessageBox>(*answer);
    const int from = t.linesNow();
    QWidget *button = w->mainToolBar()->widgetForAction(toolBarAction(w, QStringLiteral("Quick Addressing Tool")));
    ASSERT_TRUE(button && button->isEnabled()) << "Quick Addressing is not offered";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !boxes.isEmpty() && !QApplication::activeModalWidget(); }))
        << "Quick Addressing asked nothing";
    // The run, its search and its boxes are over: what it sent has reached the emulator.
    QuickAddressingTool *quickAddressing = w->quickAddressingTool();
    ASSERT_TRUE(quickAddressing);
    EXPECT_TRUE(waitFor([&] { return !quickAddressing->isRunning() && !quickAddressing->isWaiting(); }))
        << "Quick Addressing still runs";
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.first(), QStringLiteral("Some devices are already addressed and running. "
                                            "Would you like to unaddress these and start from scratch?"));
    const QStringList crossed = changesFrom(t, t.ours(), kWallB, from);
    EXPECT_TRUE(crossed.isEmpty()) << "Quick Addressing reached the other wall: " << firstLines(crossed)
                                   << "\nboxes: " << boxes.join(" | ").toStdString();
    EXPECT_TRUE(t.wallNames(kWallB, other)) << t.owners(kWallB).toStdString();
    EXPECT_TRUE(t.wallNames(kWallA, t.ours())) << t.owners(kWallA).toStdString();
}

// The number the emulated device holds (feature 0), -1 when its state cannot be read.
int heldNumber(TwoWallsTest &t, NodeAddress device)
{
    const MacAddress mac = device.mac();
    const QString unit = QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    QStringList lines;
    if (!t.devices().command(QStringLiteral("state %1 %2").arg(unit).arg(device.deviceIndex()), &lines))
        return -1;
    static const QRegularExpression number(QStringLiteral(" features=(?:\\S*,)?0:([0-9a-f]+)"));
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = number.match(line);
        if (m.hasMatch())
            return m.captured(1).toInt(nullptr, 16);
    }
    return -1;
}

// Another controller holds wall B, numbered 1-8 as this show's fixtures are. The operator starts
// Quick Addressing (Yes, unaddress; S) and clicks fixture 1 for the panel lit: wall B's panel 1
// carries that number and cannot step aside, so no device is given it. The box says why, is
// answered by a click, and the lit panel keeps its number, still lit for another fixture.
void quickAddressingBesideANumberAnotherControllerHolds(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_NO_FATAL_FAILURE(anotherControllerHolds(t, 0, kWallA, kWallB));
    const QString other = t.others().mac(0);
    ASSERT_NO_FATAL_FAILURE(thisProgramOpensItsShowBeside(t, other));
    MainWindow *w = program().mainWindow();
    QuickAddressingTool *tool = w->quickAddressingTool();
    ASSERT_TRUE(tool);
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Yes);
        const auto confirmed = whenShown<UnconfigConfirmMessageBox>(
            [](UnconfigConfirmMessageBox *box) { QTest::keyClick(box, Qt::Key_S); });
        setupView(w)->setFocus();
        sendKeys(w, QKeySequence(QStringLiteral("Ctrl+Alt+A")));
        ASSERT_TRUE(waitFor([&] { return *confirmed && tool->isRunning() && !tool->isWaiting(); }))
            << "quick addressing did not start";
        EXPECT_TRUE(prompts.allAnswered());
    }
    const NodeAddress lit = tool->currentDevice();
    ASSERT_NE(lit, NodeAddress()) << "no panel is lit";
    int litNumber = -1;
    ASSERT_TRUE(waitFor([&] { return (litNumber = heldNumber(t, lit)) > 8; })) << "the lit panel holds " << litNumber;
    int fixture1 = -1;
    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                             ShowObjects::FixtureDirectoryId);
    if (directory && directory->map.count(1.0))
        fixture1 = directory->map.at(1.0);
    ASSERT_GE(fixture1, 0);

    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QString said;
    const auto answered = whenShown<QMessageBox>([&said](QMessageBox *box) {
        said = box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    const int from = t.linesNow();
    click(setupView(w)->viewport(), layerPoint(w, uint32_t(fixture1)));
    EXPECT_TRUE(waitFor([&] { return *answered && !QApplication::activeModalWidget(); })) << "nothing was said";
    EXPECT_TRUE(said.startsWith(QStringLiteral("The device was not given the number: number 1 is carried by ")))
        << qPrintable(said);
    EXPECT_TRUE(said.contains(QLatin1String("02:00:00:00:0b:01, 1")) && said.contains(QLatin1String("another controller")))
        << qPrintable(said);
    // A whole round of statuses later: no panel of wall A was given number 1, the lit one keeps
    // its own, and wall B was not reached.
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), TwoWallsTest::devicesOf(kWallA)))
        << "no round of statuses taken";
    for (const NodeAddress &device : TwoWallsTest::devicesOf(kWallA))
        EXPECT_NE(heldNumber(t, device), 1) << "panel " << int(device.deviceIndex()) << " carries number 1";
    EXPECT_EQ(heldNumber(t, lit), litNumber);
    EXPECT_TRUE(tool->isRunning());
    EXPECT_EQ(tool->currentDevice(), lit) << "the lit panel was passed over";
    const QStringList crossed = changesFrom(t, t.ours(), kWallB, from);
    EXPECT_TRUE(crossed.isEmpty()) << "Quick Addressing reached the other wall: " << firstLines(crossed);
    EXPECT_TRUE(t.wallNames(kWallB, other)) << t.owners(kWallB).toStdString();
}

// As above, but wall B's panel 1 is renumbered 12 at its unit before the click, and its holder has
// not read it yet (what the unit sends it is lost meanwhile): this program, which reads nothing of a
// panel another controller holds, sees only that its number changed. Number 1 may be free now: the
// click is not refused on that panel's account, the lit panel takes it, and wall B is not reached.
void quickAddressingBesideAHeldNumberFlaggedAsChanged(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_NO_FATAL_FAILURE(anotherControllerHolds(t, 0, kWallA, kWallB));
    const QString other = t.others().mac(0);
    ASSERT_NO_FATAL_FAILURE(thisProgramOpensItsShowBeside(t, other));
    MainWindow *w = program().mainWindow();
    QuickAddressingTool *tool = w->quickAddressingTool();
    ASSERT_TRUE(tool);
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Yes);
        const auto confirmed = whenShown<UnconfigConfirmMessageBox>(
            [](UnconfigConfirmMessageBox *box) { QTest::keyClick(box, Qt::Key_S); });
        setupView(w)->setFocus();
        sendKeys(w, QKeySequence(QStringLiteral("Ctrl+Alt+A")));
        ASSERT_TRUE(waitFor([&] { return *confirmed && tool->isRunning() && !tool->isWaiting(); }))
            << "quick addressing did not start";
        EXPECT_TRUE(prompts.allAnswered());
    }
    const NodeAddress lit = tool->currentDevice();
    ASSERT_NE(lit, NodeAddress()) << "no panel is lit";
    ASSERT_TRUE(waitFor([&] { return heldNumber(t, lit) > 8; })) << "the lit panel holds " << heldNumber(t, lit);
    int fixture1 = -1;
    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                             ShowObjects::FixtureDirectoryId);
    if (directory && directory->map.count(1.0))
        fixture1 = directory->map.at(1.0);
    ASSERT_GE(fixture1, 0);

    const NodeAddress heldOne = TwoWallsTest::devicesOf(kWallB).front();
    ASSERT_EQ(heldNumber(t, heldOne), 1);
    const int renumbered = t.linesNow();
    ASSERT_TRUE(loseAnswers(t, kWallB, other, true));
    ASSERT_TRUE(t.devices().command(QStringLiteral("feature %1 %2 0 000c")
                                        .arg(QLatin1String(kWallB[0]))
                                        .arg(heldOne.deviceIndex())));
    NodeController *nodes = program().nodeController();
    ASSERT_TRUE(waitFor([&] { return nodes->numberFlaggedChanged(heldOne); }, KelTest::kHangDeadlineMs))
        << "no status flagged the renumbered panel";

    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QString said;
    const auto answered = whenShown<QMessageBox>([&said](QMessageBox *box) {
        said = box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    const int from = t.linesNow();
    click(setupView(w)->viewport(), layerPoint(w, uint32_t(fixture1)));
    EXPECT_TRUE(waitFor([&] { return heldNumber(t, lit) == 1; }, KelTest::kHangDeadlineMs))
        << "the lit panel holds " << heldNumber(t, lit) << "; said: " << qPrintable(said);
    EXPECT_TRUE(said.isEmpty()) << qPrintable(said);
    const QStringList crossed = changesFrom(t, t.ours(), kWallB, from);
    EXPECT_TRUE(crossed.isEmpty()) << "Quick Addressing reached the other wall: " << firstLines(crossed);
    EXPECT_EQ(heldNumber(t, heldOne), 12);
    // Its flag is its holder's to answer: a read from here would clear it at the unit.
    t.linesNow();
    const QRegularExpression readOfIt(QStringLiteral("^rx FeatureReadRequest .*dst=%1 range=%2-%2 ")
                                          .arg(QLatin1String(kWallB[0]))
                                          .arg(heldOne.deviceIndex()));
    const QStringList &lines = t.devices().peer().lines();
    for (int n = renumbered; n < lines.size(); ++n)
        EXPECT_FALSE(readOfIt.match(lines.at(n)).hasMatch() && lines.at(n).contains(QStringLiteral(" src=%1 ").arg(t.ours())))
            << "this program read the held panel: " << qPrintable(lines.at(n));
    EXPECT_TRUE(t.wallNames(kWallB, other)) << t.owners(kWallB).toStdString();
    ASSERT_TRUE(loseAnswers(t, kWallB, other, false));
}

// Wall A's controller runs; wall B's died (a power cut) and one of its units was freed: this
// program takes the freed unit for the fixtures it fits, and its Take Over offers wall B's
// other unit, from the controller that no longer answers, not wall A's of the one running.
void aDeadHoldersUnitFreedAndThisProgramsTakeOver(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_NO_FATAL_FAILURE(anotherControllerHolds(t, 0, kWallB, kWallA));
    ASSERT_NO_FATAL_FAILURE(anotherControllerHolds(t, 1, nullptr, kWallB));
    const QString running = t.others().mac(0), dead = t.others().mac(1);
    t.others().kill(1);
    const char *const freed[2] = {kWallB[1], kWallB[1]};
    ASSERT_TRUE(t.setOwner(freed, QString::fromLatin1(kNoOwner)));
    ASSERT_TRUE(program().openShow(t.showPath()));
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    ASSERT_TRUE(waitFor([&] { return t.ownerOf(kWallB[1], 4) == t.ours() && !notice->isHidden(); },
                        3 * KelTest::kHangDeadlineMs))
        << "the freed unit was not taken: " << t.owners(kWallB).toStdString();
    // Once the freed unit's fixtures are online, the offer is wall B's other unit alone.
    const auto offersWallB = [&] {
        return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 4 && notice->text().contains(dead);
    };
    EXPECT_TRUE(waitFor(offersWallB)) << qPrintable(notice->text());
    const QString offered = notice->text();
    EXPECT_EQ(offered.count(QLatin1String("are held by")), 1) << qPrintable(offered);
    EXPECT_FALSE(offered.contains(running)) << "the running controller's wall is offered: " << qPrintable(offered);
    const int from = t.linesNow();
    const QString asked = takeOverAnswering(QStringLiteral("Yes"));
    EXPECT_TRUE(asked.startsWith(offered + QLatin1Char('.'))) << qPrintable(asked);
    EXPECT_TRUE(waitFor([&] { return t.wallNames(kWallB, t.ours()); }, 3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallB).toStdString();
    const int taken = t.linesNow();
    ASSERT_TRUE(polledSince(t.devices(), running, taken, 2)) << "the running controller stopped polling";
    EXPECT_TRUE(t.wallNames(kWallA, running)) << "wall A was cut: " << t.owners(kWallA).toStdString();
    const QStringList crossed = changesFrom(t, t.ours(), kWallA, from);
    EXPECT_TRUE(crossed.isEmpty()) << "the running controller's wall was reached: " << firstLines(crossed);
    EXPECT_EQ(Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID), 8u) << "the show's fixtures online";
}

// This program lights all while wall B is free; another controller then takes wall B: it shows
// that controller's picture, not this program's pattern, also where this program, not yet told
// of the take, switches Light All off and on again and its pattern reaches wall B after the
// take. Once told, this program sends wall B nothing.
void lightAllLeftOnAWallAnotherControllerTakes(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_TRUE(silence(t, kWallB, true));
    ASSERT_TRUE(program().openShow(t.showPath()));
    ASSERT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); },
                        3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString();
    ASSERT_TRUE(silence(t, kWallB, false));
    const QString none = QString::fromLatin1(kNoOwner);
    ASSERT_TRUE(waitFor([&] { return t.programSeesOwner(kWallB, none); }, 3 * KelTest::kHangDeadlineMs))
        << "wall B was not found";
    QAction *lightAll = program().application()->deviceActions()->lightAllAction();
    ASSERT_TRUE(waitFor([&] { return lightAll->isEnabled(); })) << "Light All is not offered";
    ASSERT_TRUE(trigger(lightAll));
    const int lit = t.linesNow();
    ASSERT_TRUE(waitFor([&] { return wallLit(t, kWallA, true) && wallLit(t, kWallB, true); }))
        << "both walls were not lit";
    // Lit a while ago: this program's statuses of the lit walls taken, its writes confirmed.
    std::vector<NodeAddress> every = TwoWallsTest::devicesOf(kWallA);
    for (const NodeAddress &address : TwoWallsTest::devicesOf(kWallB))
        every.push_back(address);
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), lit, every)) << "no round of statuses taken";

    // What wall B answers this program is lost on the way from now on: it does not hear of the
    // take, and still counts the wall free.
    ASSERT_TRUE(loseAnswers(t, kWallB, t.ours(), true));
    const int taking = t.linesNow();
    ASSERT_TRUE(t.others().start(0));
    const QString other = t.others().mac(0);
    ASSERT_TRUE(waitFor([&] { return t.wallNames(kWallB, other); }, 3 * KelTest::kHangDeadlineMs))
        << "the other controller did not take wall B: " << t.owners(kWallB).toStdString();
    ASSERT_TRUE(waitFor([&] { return wallLit(t, kWallB, false); }))
        << "the other controller left the pattern on: "
        << firstLines(changesFrom(t, other, kWallB, taking).filter(QStringLiteral("FeatureWrite")));
    ASSERT_TRUE(t.programSeesOwner(kWallB, none)) << "this program heard of the take";
    const int crossing = t.linesNow();
    ASSERT_TRUE(trigger(lightAll)); // off
    ASSERT_TRUE(trigger(lightAll)); // on
    const QString crossed = QStringLiteral("^rx FeatureWrite .*src=%1 dst=%2 .*records=([^ ]*,)?5:0[1-9a-f]");
    ASSERT_TRUE(
        t.devices().waitForLine(crossed.arg(t.ours(), QLatin1String(kWallB[1])), crossing, KelTest::kHangDeadlineMs))
        << "no pattern of this program crossed the take";
    ASSERT_TRUE(loseAnswers(t, kWallB, t.ours(), false));
    EXPECT_TRUE(waitFor([&] { return wallLit(t, kWallB, false); }, 3 * KelTest::kHangDeadlineMs))
        << "wall B keeps the pattern that crossed the take: "
        << firstLines(changesFrom(t, other, kWallB, crossing).filter(QStringLiteral("FeatureWrite")));
    ASSERT_TRUE(waitFor([&] { return t.programSeesOwner(kWallB, other); }, 3 * KelTest::kHangDeadlineMs));
    const int off = t.linesNow();
    ASSERT_TRUE(trigger(lightAll));
    EXPECT_TRUE(waitFor([&] { return wallLit(t, kWallA, false); })) << "wall A's patterns were not cleared";
    const QStringList reached = changesFrom(t, t.ours(), kWallB, off);
    EXPECT_TRUE(reached.isEmpty()) << "this program reached the wall taken from it: " << firstLines(reached);
    // A pattern of this program sent before it was told may still cross the take: the holder
    // gives its state again at its next status.
    EXPECT_TRUE(waitFor([&] { return wallLit(t, kWallB, false); }, 3 * KelTest::kHangDeadlineMs))
        << "wall B: " << firstLines(changesFrom(t, other, kWallB, crossing).filter(QStringLiteral("FeatureWrite")));
    EXPECT_TRUE(t.wallNames(kWallB, other)) << t.owners(kWallB).toStdString();
    EXPECT_TRUE(t.wallNames(kWallA, t.ours())) << t.owners(kWallA).toStdString();
}

// Another controller holds wall A, which this program found and read unlit, its show's fixtures
// offline (wall B is silent); the holder then lights the wall. This program's Take Over ends
// with the pattern off at the wall: what the wall holds is learnt at the take, not taken from
// the first read.
void takeOverOfAWallLitAfterItWasRead(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_TRUE(silence(t, kWallB, true));
    ASSERT_NO_FATAL_FAILURE(anotherControllerHolds(t, 0, nullptr, kWallA));
    const QString holder = t.others().mac(0);
    ASSERT_TRUE(program().openShow(t.showPath()));
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    NodeController *nodes = program().nodeController();
    ASSERT_TRUE(waitFor([&] { return t.programSeesOwner(kWallA, holder) && !nodes->findingDevices(); },
                        3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString();
    ASSERT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text().contains(holder); }))
        << "nothing offered: " << qPrintable(notice->text());
    ASSERT_TRUE(wallLit(t, kWallA, false)) << "wall A was lit before its holder lit it";
    ASSERT_TRUE(t.others().switchLightAll(0));
    ASSERT_TRUE(waitFor([&] { return wallLit(t, kWallA, true); })) << "the holder did not light wall A";
    const int from = t.linesNow();
    const QString asked = takeOverAnswering(QStringLiteral("Yes"));
    EXPECT_TRUE(asked.contains(holder)) << qPrintable(asked);
    EXPECT_TRUE(waitFor([&] { return t.wallNames(kWallA, t.ours()); }, 3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString();
    EXPECT_TRUE(waitFor([&] { return t.showOnlineOnWallA(); })) << t.showOnlineOnWallA().message();
    EXPECT_TRUE(waitFor([&] { return wallLit(t, kWallA, false); }, 3 * KelTest::kHangDeadlineMs))
        << "wall A keeps the holder's pattern: "
        << firstLines(changesFrom(t, t.ours(), kWallA, from).filter(QStringLiteral("FeatureWrite")));
    // The holder switches Light All off once it is told of the take: the wall stays this program's
    // and unlit.
    ASSERT_TRUE(polledSince(t.devices(), holder, t.linesNow(), 2)) << "the holder stopped polling";
    const int off = t.linesNow();
    ASSERT_TRUE(t.others().switchLightAll(0));
    ASSERT_TRUE(polledSince(t.devices(), holder, off, 2)) << "the holder stopped polling";
    EXPECT_TRUE(changesFrom(t, holder, kWallA, off).isEmpty())
        << "the holder reached the wall taken from it: " << firstLines(changesFrom(t, holder, kWallA, off));
    EXPECT_TRUE(wallLit(t, kWallA, false)) << "wall A was lit again";
    EXPECT_TRUE(t.wallNames(kWallA, t.ours())) << t.owners(kWallA).toStdString();
}

// The same the other way round: another controller, its fixtures offline, read wall A unlit
// while this program held it; this program then lights the wall, and the other controller takes
// it. The pattern is off at the wall after the take, and this program's Light All, switched off
// once it is told, reaches the wall no more.
void aLitWallTakenByAControllerThatReadItUnlit(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_TRUE(silence(t, kWallB, true));
    ASSERT_TRUE(program().openShow(t.showPath()));
    ASSERT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); },
                        3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString() << "; " << t.showOnlineOnWallA().message();
    ASSERT_TRUE(t.others().start(0));
    const QString taker = t.others().mac(0);
    // The other controller has found and read the wall: a whole round of its polls.
    ASSERT_TRUE(polledSince(t.devices(), taker, t.linesNow(), 2)) << "the other controller stopped polling";
    ASSERT_TRUE(wallLit(t, kWallA, false)) << "wall A was lit before this program lit it";
    QAction *lightAll = program().application()->deviceActions()->lightAllAction();
    ASSERT_TRUE(waitFor([&] { return lightAll->isEnabled(); })) << "Light All is not offered";
    ASSERT_TRUE(trigger(lightAll));
    ASSERT_TRUE(waitFor([&] { return wallLit(t, kWallA, true); })) << "wall A was not lit";
    const int from = t.linesNow();
    ASSERT_TRUE(t.others().takeOver(0));
    EXPECT_TRUE(waitFor([&] { return t.wallNames(kWallA, taker); }, 3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString();
    EXPECT_TRUE(waitFor([&] { return wallLit(t, kWallA, false); }, 3 * KelTest::kHangDeadlineMs))
        << "wall A keeps this program's pattern: "
        << firstLines(changesFrom(t, taker, kWallA, from).filter(QStringLiteral("FeatureWrite")));
    ASSERT_TRUE(waitFor([&] { return t.programSeesOwner(kWallA, taker); }, 3 * KelTest::kHangDeadlineMs))
        << "this program was not told of the take";
    const int off = t.linesNow();
    ASSERT_TRUE(trigger(lightAll));
    ASSERT_TRUE(polledSince(t.devices(), taker, off, 2)) << "the other controller stopped polling";
    const QStringList reached = changesFrom(t, t.ours(), kWallA, off);
    EXPECT_TRUE(reached.isEmpty()) << "this program reached the wall taken from it: " << firstLines(reached);
    EXPECT_TRUE(wallLit(t, kWallA, false)) << "wall A was lit again";
    EXPECT_TRUE(t.wallNames(kWallA, taker)) << t.owners(kWallA).toStdString();
}

// Both walls free, the operator names wall A's units; unit 0a:01 then restarts, silent past the
// offline time and back holding nothing: its fixtures wait for it, named, offering its twin
// 0b:01 without taking it, and take 0a:01 again when it returns.
void theNamedUnitRestartsPastTheOfflineTime(TwoWallsTest &t)
{
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    ASSERT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text().contains(QLatin1String("Fixtures 5")); },
                        3 * KelTest::kHangDeadlineMs))
        << "the fixtures wait unsaid: " << qPrintable(notice->text());
    takeOverAnswering(QStringLiteral("Unit 02:00:00:00:0a:01"));
    takeOverAnswering(QStringLiteral("Unit 02:00:00:00:0a:02"));
    ASSERT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); }))
        << t.owners(kWallA).toStdString() << "; " << t.showOnlineOnWallA().message();
    ASSERT_TRUE(waitFor([&] { return notice->isHidden(); })) << qPrintable(notice->text());

    const char *const restarting[2] = {kWallA[0], kWallA[0]};
    const char *const twin[2] = {kWallB[0], kWallB[0]};
    const int from = t.linesNow();
    ASSERT_TRUE(silence(t, restarting, true));
    ASSERT_TRUE(waitFor([&] { return t.programLost(restarting); }, 3 * KelTest::kHangDeadlineMs))
        << "the silent unit was never counted gone";
    // The unit restarts meanwhile: it holds nothing when it answers again.
    ASSERT_TRUE(t.setOwner(restarting, QString::fromLatin1(kNoOwner)));
    const QString said = QStringLiteral("Fixtures 1, 2, 3, 4 wait: free devices on unit 02:00:00:00:0b:01, not named "
                                        "for the show, fit each");
    // Past the offline time the fixtures either wait, said, or took the twin.
    EXPECT_TRUE(waitFor([&] { return notice->text() == said || !t.changesTo(twin, from).isEmpty(); },
                        3 * KelTest::kHangDeadlineMs))
        << qPrintable(notice->text());
    ASSERT_EQ(notice->text().toStdString(), said.toStdString())
        << "joined on the twin: " << firstLines(t.changesTo(twin, from));
    QStringList buttons;
    const QString asked = takeOverAnswering(QStringLiteral("Cancel"), &buttons);
    EXPECT_TRUE(asked.startsWith(said + QLatin1Char('.'))) << qPrintable(asked);
    EXPECT_EQ(buttons.filter(QStringLiteral("Unit ")).join(QStringLiteral(", ")).toStdString(),
              "Unit 02:00:00:00:0b:01");
    EXPECT_EQ(Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID), 4u) << "the show's fixtures online";

    const int back = t.linesNow();
    ASSERT_TRUE(silence(t, restarting, false));
    EXPECT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); },
                        3 * KelTest::kHangDeadlineMs))
        << "the named unit was not taken again: " << t.owners(kWallA).toStdString() << "; "
        << t.showOnlineOnWallA().message();
    EXPECT_TRUE(waitFor([&] { return notice->isHidden(); })) << "the notice stays: " << qPrintable(notice->text());
    // A whole round of statuses more: the twin stays untouched and free.
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), TwoWallsTest::devicesOf(kWallB)))
        << "no round of statuses taken";
    const QStringList sent = t.changesTo(kWallB, from);
    EXPECT_TRUE(sent.isEmpty()) << "the twin was reached: " << firstLines(sent);
    EXPECT_TRUE(t.wallNames(kWallB, QString::fromLatin1(kNoOwner))) << t.owners(kWallB).toStdString();
    EXPECT_GT(t.linesNow(), back);
}

// Both programs wait with both walls free; this program's operator names unit 0a:01, the other's
// 0a:02 a moment later: neither takes the other half from wall B unasked, and each offers only
// the unit still free.
void twoControllersNamingUnitsAMomentApart(TwoWallsTest &t)
{
    ASSERT_TRUE(t.others().start(0));
    const QString other = t.others().mac(0);
    ASSERT_TRUE(polledSince(t.devices(), other, 0, 2)) << "the other controller stopped polling";
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    ASSERT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text().contains(QLatin1String("Fixtures 5")); }))
        << "the fixtures wait unsaid";
    const int from = t.linesNow();
    takeOverAnswering(QStringLiteral("Unit 02:00:00:00:0a:01"));
    ASSERT_TRUE(t.others().nameUnit(0, QStringLiteral("02:00:00:00:0a:02")));
    const char *const first[2] = {kWallA[0], kWallA[0]};
    const char *const second[2] = {kWallA[1], kWallA[1]};
    EXPECT_TRUE(waitFor([&] { return t.wallNames(first, t.ours()) && t.wallNames(second, other); },
                        3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString();
    // Two rounds of polls of each controller, with this program's statuses taken.
    const int named = t.linesNow();
    ASSERT_TRUE(polledSince(t.devices(), other, named, 2)) << "the other controller stopped polling";
    std::vector<NodeAddress> every = TwoWallsTest::devicesOf(kWallA);
    for (const NodeAddress &address : TwoWallsTest::devicesOf(kWallB))
        every.push_back(address);
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), named, every)) << "no round of statuses taken";
    const QString none = QString::fromLatin1(kNoOwner);
    EXPECT_TRUE(t.wallNames(kWallB, none)) << "wall B was taken unasked: " << t.owners(kWallB).toStdString();
    const QStringList sent = t.changesTo(kWallB, from);
    EXPECT_TRUE(sent.isEmpty()) << "wall B was reached: " << firstLines(sent);
    EXPECT_EQ(Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID), 4u) << "the show's fixtures online";
    // Wall A's unit the other controller took is named with it.
    const QString said = QStringLiteral("Fixtures 5, 6, 7, 8 wait: free devices on unit 02:00:00:00:0b:02, not named "
                                        "for the show, fit each");
    const QString held = QStringLiteral("Devices 5, 6, 7, 8 (addresses 1, 2, 3, 4 of unit 02:00:00:00:0a:02) are held "
                                        "by the controller at %1; ")
                             .arg(other);
    EXPECT_TRUE(waitFor([&] { return notice->text() == held + said; })) << qPrintable(notice->text());
    QStringList buttons;
    const QString asked = takeOverAnswering(QStringLiteral("Cancel"), &buttons);
    EXPECT_TRUE(asked.startsWith(said + QLatin1Char('.'))) << qPrintable(asked);
    EXPECT_EQ(buttons.filter(QStringLiteral("Unit ")).join(QStringLiteral(", ")).toStdString(),
              "Unit 02:00:00:00:0b:02");
    EXPECT_TRUE(t.wallNames(kWallB, none)) << t.owners(kWallB).toStdString();
}

// Panel 3 of wall A, held by this program beside the controller of wall B, is renumbered 13 at the
// unit. Its holder reads it (the first read of it is this program's: the other controller leaves
// the flag of a device it does not hold to its holder), says so by the number it held and the one
// it holds now, and lets it go as for any renumbered device: fixture 3 goes offline, the panel is
// named by no controller, and wall B is not reached.
void aPanelRenumberedAtTheUnitIsReadAndSaidByItsHolder(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_NO_FATAL_FAILURE(anotherControllerHolds(t, 0, kWallA, kWallB));
    const QString other = t.others().mac(0);
    ASSERT_NO_FATAL_FAILURE(thisProgramOpensItsShowBeside(t, other));
    // The other controller has seen wall A change hands and read it as it reads a device that did.
    ASSERT_TRUE(polledSince(t.devices(), other, t.linesNow(), 2)) << "the other controller stopped polling";
    const RecordedLines log;
    const int from = t.linesNow();
    ASSERT_TRUE(t.devices().command(QStringLiteral("feature %1 3 0 000d").arg(QLatin1String(kWallA[0]))));

    const QString read = QStringLiteral("^rx FeatureReadRequest .*dst=%1 range=3-3 ").arg(QLatin1String(kWallA[0]));
    QString first;
    ASSERT_TRUE(t.devices().waitForLine(read, from, 3 * KelTest::kHangDeadlineMs, &first))
        << "nobody read the renumbered panel";
    EXPECT_TRUE(first.contains(QStringLiteral(" src=%1 ").arg(t.ours()))) << "read first by another: " << qPrintable(first);
    const auto saidLine = [&log] {
        const QStringList said = log.lines().filter(QStringLiteral("was renumbered at the device"));
        return said.isEmpty() ? QString() : said.front();
    };
    EXPECT_TRUE(waitFor([&] { return !saidLine().isEmpty(); }, KelTest::kHangDeadlineMs)) << "the renumbering was not said";
    const QString said = saidLine();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Device 3 (S/N "))) << qPrintable(said);
    EXPECT_TRUE(said.contains(QStringLiteral("(device 3 of unit %1) was renumbered at the device: it is Device 13 now")
                                  .arg(QLatin1String(kWallA[0]))))
        << qPrintable(said);

    // Its fixture lets it go: number 13 is no fixture's, and the panel of wall B numbered 3 is
    // the other controller's.
    EXPECT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 7; },
                        KelTest::kHangDeadlineMs))
        << Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) << " fixtures have their device";
    EXPECT_TRUE(waitFor([&] { return t.ownerOf(kWallA[0], 3) == QLatin1String(kNoOwner); }, KelTest::kHangDeadlineMs))
        << "the renumbered panel names " << qPrintable(t.ownerOf(kWallA[0], 3));
    EXPECT_TRUE(t.wallNames(kWallB, other)) << t.owners(kWallB).toStdString();
    const QStringList crossed = changesFrom(t, t.ours(), kWallB, from);
    EXPECT_TRUE(crossed.isEmpty()) << "wall B was reached: " << firstLines(crossed);
}

Walls freeTiles(int otherControllers)
{
    Walls walls;
    walls.bOwner = QString();
    walls.tiles = true;
    walls.otherControllers = otherControllers;
    return walls;
}

class OtherControllersTest : public TwoWallsTest
{
};

TEST_P(OtherControllersTest, EachWallStaysWithTheControllerTheOperatorGaveIt)
{
    ASSERT_NO_FATAL_FAILURE(GetParam().run(*this));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OtherControllersTest,
    ::testing::Values(TwoWallsRow{"StartedTogetherWithBothWallsFree", freeTiles(1), startedTogetherWithBothWallsFree},
                      TwoWallsRow{"AThirdControllersTakeOver", freeTiles(2), aThirdControllersTakeOverTakesOneWallWhole},
                      TwoWallsRow{"LightAllOnAndOff", freeTiles(1), lightAllOnAndOffBesideAnotherController},
                      TwoWallsRow{"QuickAddressingAnsweredNo", freeTiles(1),
                                  quickAddressingAnsweredNoBesideAnotherController},
                      TwoWallsRow{"QuickAddressingBesideAHeldNumber", freeTiles(1),
                                  quickAddressingBesideANumberAnotherControllerHolds},
                      TwoWallsRow{"QuickAddressingBesideAHeldNumberFlaggedAsChanged", freeTiles(1),
                                  quickAddressingBesideAHeldNumberFlaggedAsChanged},
                      TwoWallsRow{"ADeadHoldersUnitFreed", freeTiles(2), aDeadHoldersUnitFreedAndThisProgramsTakeOver},
                      TwoWallsRow{"LightAllLeftOnAWallAnotherTakes", freeTiles(1),
                                  lightAllLeftOnAWallAnotherControllerTakes},
                      TwoWallsRow{"NamingUnitsAMomentApart", freeTiles(1), twoControllersNamingUnitsAMomentApart},
                      TwoWallsRow{"TakeOverOfAWallLitAfterItWasRead", freeTiles(1), takeOverOfAWallLitAfterItWasRead},
                      TwoWallsRow{"ALitWallTakenByAControllerThatReadItUnlit", freeTiles(1),
                                  aLitWallTakenByAControllerThatReadItUnlit},
                      TwoWallsRow{"TheNamedUnitRestartsPastTheOfflineTime", freeTiles(0),
                                  theNamedUnitRestartsPastTheOfflineTime},
                      TwoWallsRow{"APanelRenumberedAtTheUnit", freeTiles(1),
                                  aPanelRenumberedAtTheUnitIsReadAndSaidByItsHolder}),
    [](const ::testing::TestParamInfo<TwoWallsRow> &info) { return std::string(info.param.name); });

// What each device shows under the two programs, from seeds (KEL_HOLDERS_SEED runs another).
INSTANTIATE_TEST_SUITE_P(
    Seeds, OtherControllersTest, ::testing::ValuesIn(seededHolderRows()),
    [](const ::testing::TestParamInfo<TwoWallsRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace TwoWalls
} // namespace Operator
