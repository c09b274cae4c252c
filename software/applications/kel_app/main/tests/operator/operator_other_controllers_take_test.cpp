// Takes beside other running controllers: a wall another controller lit and this program takes
// shows the show's picture at the brightness it was read at before any pattern; where the show runs on one wall, the
// holder of another wall is not offered as if it tied, and Return in the question takes nothing;
// a unit the show ran on is waited for as a named one, and a controller whose wall was taken
// takes no other wall unasked.
// Each case checks whom the devices name and what they hold at the emulator.

#include "operator_device_waits.h"
#include "operator_helpers.h"
#include "operator_recorded_lines.h"
#include "operator_two_walls.h"

#include "kel_app/main/main_window.h"
#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "network_comms/controller/node_controller.h"
#include "operator_window_parts.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include <vector>

namespace Operator {
namespace TwoWalls {
namespace Takes {
namespace {

bool silence(TwoWallsTest &t, const char *const wall[2], bool on)
{
    for (int unit = 0; unit < 2; ++unit)
        if (!t.devices().command(
                QStringLiteral("silence %1 %2").arg(QLatin1String(wall[unit]), QLatin1String(on ? "on" : "off"))))
            return false;
    return true;
}

// Feature `feature` of every device of the wall (not the bridges), as the emulator holds it; empty
// when the emulator did not answer.
QStringList featureAtWall(TwoWallsTest &t, const char *const wall[2], int feature)
{
    const QRegularExpression value(QStringLiteral(" features=(\\S*,)?%1:([0-9a-f]+)").arg(feature));
    QStringList values;
    for (int unit = 0; unit < 2; ++unit) {
        QStringList lines;
        if (!t.devices().command(QStringLiteral("state %1 all").arg(QLatin1String(wall[unit])), &lines))
            return {};
        for (const QString &state : lines.filter(QRegularExpression(QStringLiteral("^state \\S+ [1-9]")))) {
            const QRegularExpressionMatch m = value.match(state);
            values << (m.hasMatch() ? m.captured(2) : QStringLiteral("?"));
        }
    }
    return values;
}

constexpr int kPattern = 5;
constexpr int kBrightness = 6;

// Every device of the wall holds `value` of the feature.
bool wallHolds(TwoWallsTest &t, const char *const wall[2], int feature, const QString &value)
{
    const QStringList values = featureAtWall(t, wall, feature);
    return !values.isEmpty() && values.count(value) == values.size();
}

// Another controller holds wall A (wall B is silent, so that this show's fixtures fit no free
// device); this program found and read the wall unlit, and the holder then lights it with Light
// All. The operator takes it over: the pattern goes, and the brightness is the one read before the
// pattern, not Light All's.
void aWallLitAfterItWasReadTakesItsBrightnessBack(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_TRUE(silence(t, kWallB, true));
    ASSERT_TRUE(t.others().start(0));
    const QString holder = t.others().mac(0);
    ASSERT_TRUE(waitFor([&] { return t.wallNames(kWallA, holder); }, 3 * KelTest::kHangDeadlineMs))
        << "the other controller did not take wall A: " << t.owners(kWallA).toStdString();
    const QString before = QStringLiteral("8000");
    ASSERT_TRUE(wallHolds(t, kWallA, kBrightness, before))
        << "brightness: " << featureAtWall(t, kWallA, kBrightness).join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(program().openShow(t.showPath()));
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    NodeController *nodes = program().nodeController();
    ASSERT_TRUE(waitFor([&] { return t.programSeesOwner(kWallA, holder) && !nodes->findingDevices(); },
                        3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString();
    ASSERT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text().contains(holder); }))
        << "nothing offered: " << qPrintable(notice->text());
    ASSERT_TRUE(t.others().switchLightAll(0));
    ASSERT_TRUE(waitFor([&] {
        return !wallHolds(t, kWallA, kPattern, QStringLiteral("00"))
            && featureAtWall(t, kWallA, kBrightness).count(before) == 0;
    })) << "the holder did not light wall A: "
        << featureAtWall(t, kWallA, kBrightness).join(QLatin1Char(' ')).toStdString();

    const RecordedLines log;
    const int from = t.linesNow();
    const QString asked = takeOverAnswering(QStringLiteral("Yes"));
    EXPECT_TRUE(asked.contains(holder)) << qPrintable(asked);
    EXPECT_TRUE(waitFor([&] { return t.wallNames(kWallA, t.ours()); }, 3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString();
    EXPECT_TRUE(waitFor([&] { return wallHolds(t, kWallA, kPattern, QStringLiteral("00")); },
                        3 * KelTest::kHangDeadlineMs))
        << "wall A keeps the holder's pattern";
    // A whole round of statuses of this program after the pattern went: its writes are done.
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), TwoWallsTest::devicesOf(kWallA)))
        << "no round of statuses taken";
    const QStringList writes = t.changesTo(kWallA, from).filter(QStringLiteral("FeatureWrite"));
    EXPECT_TRUE(wallHolds(t, kWallA, kBrightness, before))
        << "brightness after the take: "
        << featureAtWall(t, kWallA, kBrightness).join(QLatin1Char(' ')).toStdString() << "; " << firstLines(writes);
    const QStringList warned = log.lines().filter(QStringLiteral("which may be the test pattern's"));
    EXPECT_TRUE(warned.isEmpty()) << qPrintable(warned.join(QLatin1Char('\n')));
    EXPECT_TRUE(t.wallNames(kWallA, t.ours())) << t.owners(kWallA).toStdString();
}

bool loseAnswers(TwoWallsTest &t, const char *const wall[2], const QString &mac, bool on)
{
    for (int unit = 0; unit < 2; ++unit)
        if (!t.devices().command(QStringLiteral("lose-answers %1 %2 %3")
                                     .arg(QLatin1String(wall[unit]), mac, QLatin1String(on ? "on" : "off"))))
            return false;
    return true;
}

// The program's boxes shown for real, each recorded as it was asked for.
class RecordedRealPrompts : public Pylon::QtPromptHandler
{
public:
    Pylon::PromptAnswer message(QWidget *parent, const Pylon::MessagePrompt &prompt) override
    {
        asked.push_back(prompt);
        return QtPromptHandler::message(parent, prompt);
    }
    std::vector<Pylon::MessagePrompt> asked;
};

// Controller 02 holds wall A; this program runs fixtures 5-8 on wall B's second unit; controller 03,
// unheard here meanwhile, takes wall B's first unit for its fixtures 1-4. Fixtures 1-4 are held
// for by both, but 02 runs another wall of the show: Take Over asks about 03's devices alone, and
// Return, pressed by the operator, answers it without taking anything. A click on Yes then
// makes the show whole on wall B, and wall A stays 02's.
void aHolderOfAnotherWallBesideTheShowsRunningHalf(TwoWallsTest &t)
{
    program().closeShow();
    const char *const firstHalf[2] = {kWallB[0], kWallB[0]};
    const char *const secondHalf[2] = {kWallB[1], kWallB[1]};
    ASSERT_TRUE(silence(t, kWallB, true));
    ASSERT_TRUE(t.others().start(0));
    const QString wallA = t.others().mac(0);
    ASSERT_TRUE(waitFor([&] { return t.wallNames(kWallA, wallA); }, 3 * KelTest::kHangDeadlineMs))
        << "the other controller did not take wall A: " << t.owners(kWallA).toStdString();
    ASSERT_TRUE(silence(t, secondHalf, false));
    ASSERT_TRUE(program().openShow(t.showPath()));
    ASSERT_TRUE(waitFor([&] {
        return t.wallNames(secondHalf, t.ours()) && Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 4;
    }, 3 * KelTest::kHangDeadlineMs))
        << "the free unit was not taken: " << t.owners(secondHalf).toStdString();
    ASSERT_TRUE(loseAnswers(t, firstHalf, t.ours(), true));
    ASSERT_TRUE(silence(t, firstHalf, false));
    ASSERT_TRUE(t.others().start(1));
    const QString firstHalfHolder = t.others().mac(1);
    ASSERT_TRUE(waitFor([&] { return t.wallNames(firstHalf, firstHalfHolder); }, 3 * KelTest::kHangDeadlineMs))
        << "the third controller did not take wall B's first unit: " << t.owners(firstHalf).toStdString();
    ASSERT_TRUE(loseAnswers(t, firstHalf, t.ours(), false));
    NodeController *nodes = program().nodeController();
    ASSERT_TRUE(waitFor([&] {
        return t.programSeesOwner(firstHalf, firstHalfHolder) && t.programSeesOwner(kWallA, wallA)
            && !nodes->findingDevices();
    }, 3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString() << "; " << t.owners(firstHalf).toStdString();
    std::vector<NodeAddress> every = TwoWallsTest::devicesOf(kWallA);
    for (const NodeAddress &address : TwoWallsTest::devicesOf(kWallB))
        every.push_back(address);
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), every)) << "no round of statuses taken";
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    ASSERT_TRUE(waitFor([&] { return !notice->isHidden() && notice->text().contains(firstHalfHolder); }))
        << "nothing offered: " << qPrintable(notice->text());

    const int from = t.linesNow();
    {
        RecordedRealPrompts prompts;
        const Pylon::Prompt::ScopedHandler showing(&prompts);
        QString text;
        const auto answered = whenShown<QMessageBox>([&text](QMessageBox *box) {
            text = box->text();
            QTest::qWait(300); // the operator reads before the key
            QTest::keyClick(box, Qt::Key_Return);
        });
        QTest::mouseClick(notice->takeOverButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return *answered && !QApplication::activeModalWidget(); }))
            << "the question did not close on Return";
        ASSERT_EQ(prompts.asked.size(), 1u);
        const Pylon::MessagePrompt &asked = prompts.asked.front();
        EXPECT_TRUE(asked.defaultButton == QMessageBox::No || asked.defaultButton == QMessageBox::Cancel)
            << "default button " << int(asked.defaultButton) << " of " << qPrintable(asked.customButtons.join(", "));
        EXPECT_TRUE(text.endsWith(QStringLiteral("Take these devices over?"))) << qPrintable(text);
        EXPECT_TRUE(text.contains(firstHalfHolder)) << qPrintable(text);
        EXPECT_FALSE(text.contains(wallA)) << "the holder of another wall is offered: " << qPrintable(text);
    }
    // A whole round of statuses later nothing changed hands, and nothing of this program's reached
    // either unit it does not hold.
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), every)) << "no round of statuses taken";
    EXPECT_TRUE(t.wallNames(kWallA, wallA)) << "wall A after Return: " << t.owners(kWallA).toStdString();
    EXPECT_TRUE(t.wallNames(firstHalf, firstHalfHolder)) << "after Return: " << t.owners(firstHalf).toStdString();
    for (const char *const *wall : {static_cast<const char *const *>(kWallA), static_cast<const char *const *>(firstHalf)}) {
        const QStringList sent = t.changesTo(wall, from).filter(QStringLiteral(" src=%1 ").arg(t.ours()));
        EXPECT_TRUE(sent.isEmpty()) << "reached after Return: " << firstLines(sent);
    }

    const int yes = t.linesNow();
    const QString asked = takeOverAnswering(QStringLiteral("Yes"));
    EXPECT_FALSE(asked.contains(wallA)) << qPrintable(asked);
    EXPECT_TRUE(waitFor([&] { return t.wallNames(kWallB, t.ours()); }, 3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallB).toStdString();
    EXPECT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 8; }))
        << Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) << " fixtures online";
    ASSERT_TRUE(polledSince(t.devices(), wallA, t.linesNow(), 2)) << "wall A's controller stopped polling";
    EXPECT_TRUE(t.wallNames(kWallA, wallA)) << "wall A was cut: " << t.owners(kWallA).toStdString();
    const QStringList crossed = t.changesTo(kWallA, yes).filter(QStringLiteral(" src=%1 ").arg(t.ours()));
    EXPECT_TRUE(crossed.isEmpty()) << "wall A was reached: " << firstLines(crossed);
}

// This program holds wall A (wall B is silent); another controller's operator takes it over. Wall
// B then powers up free: this program takes none of it unasked, and says its fixtures wait; once
// its operator names a unit of wall B, that unit is taken.
void aControllerWhoseWallWasTakenTakesNoOtherUnasked(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_TRUE(silence(t, kWallB, true));
    ASSERT_TRUE(program().openShow(t.showPath()));
    ASSERT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); },
                        3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString() << "; " << t.showOnlineOnWallA().message();
    ASSERT_TRUE(t.others().start(0));
    const QString taker = t.others().mac(0);
    ASSERT_TRUE(polledSince(t.devices(), taker, t.linesNow(), 2)) << "the other controller stopped polling";
    ASSERT_TRUE(t.others().takeOver(0));
    ASSERT_TRUE(waitFor([&] { return t.wallNames(kWallA, taker) && t.programSeesOwner(kWallA, taker); },
                        3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString();

    const int from = t.linesNow();
    ASSERT_TRUE(silence(t, kWallB, false));
    const QString none = QString::fromLatin1(kNoOwner);
    ASSERT_TRUE(waitFor([&] { return t.programSeesOwner(kWallB, none); }, 3 * KelTest::kHangDeadlineMs))
        << "wall B was not found, or was taken: " << t.owners(kWallB).toStdString();
    // Past the offline time, a whole round of statuses taken.
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    EXPECT_TRUE(waitFor([&] { return notice->text().contains(QLatin1String("02:00:00:00:0b:02"))
                                  || !t.changesTo(kWallB, from).isEmpty(); },
                        3 * KelTest::kHangDeadlineMs))
        << qPrintable(notice->text());
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), TwoWallsTest::devicesOf(kWallB)))
        << "no round of statuses taken";
    EXPECT_TRUE(t.wallNames(kWallB, none)) << "wall B was taken unasked: " << t.owners(kWallB).toStdString();
    const QStringList sent = t.changesTo(kWallB, from);
    EXPECT_TRUE(sent.isEmpty()) << "wall B was reached: " << firstLines(sent);
    EXPECT_EQ(Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID), 0u) << "the show's fixtures online";
    EXPECT_TRUE(t.wallNames(kWallA, taker)) << t.owners(kWallA).toStdString();

    // The operator's word takes the unit named.
    const char *const named[2] = {kWallB[0], kWallB[0]};
    const char *const other[2] = {kWallB[1], kWallB[1]};
    const int naming = t.linesNow();
    takeOverAnswering(QStringLiteral("Unit 02:00:00:00:0b:01"));
    EXPECT_TRUE(waitFor([&] { return t.wallNames(named, t.ours()); }, 3 * KelTest::kHangDeadlineMs))
        << "the unit named was not taken: " << t.owners(named).toStdString();
    EXPECT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 4; }))
        << Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) << " fixtures online";
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), TwoWallsTest::devicesOf(kWallB)))
        << "no round of statuses taken";
    EXPECT_TRUE(t.wallNames(other, none)) << "a unit not named was taken: " << t.owners(other).toStdString();
    EXPECT_TRUE(t.changesTo(kWallA, naming).filter(QStringLiteral(" src=%1 ").arg(t.ours())).isEmpty())
        << "wall A was reached";
}

// No other controller; wall B is silent when the show opens, so wall A's units are taken as the only
// fit. Wall B answers again; unit 0a:01 then restarts, silent past the offline time and back
// holding nothing: the show waits for it as for a named unit, offering its twin 0b:01 without
// taking it, and takes 0a:01 again when it returns.
void aUnitTakenAsTheOnlyFitRestartsPastTheOfflineTime(TwoWallsTest &t)
{
    program().closeShow();
    ASSERT_TRUE(silence(t, kWallB, true));
    ASSERT_TRUE(program().openShow(t.showPath()));
    ASSERT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); },
                        3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString() << "; " << t.showOnlineOnWallA().message();
    ASSERT_TRUE(silence(t, kWallB, false));
    const QString none = QString::fromLatin1(kNoOwner);
    ASSERT_TRUE(waitFor([&] { return t.programSeesOwner(kWallB, none); }, 3 * KelTest::kHangDeadlineMs))
        << "wall B was not found";

    const char *const restarting[2] = {kWallA[0], kWallA[0]};
    const char *const twin[2] = {kWallB[0], kWallB[0]};
    const int from = t.linesNow();
    ASSERT_TRUE(silence(t, restarting, true));
    ASSERT_TRUE(waitFor([&] { return t.programLost(restarting); }, 3 * KelTest::kHangDeadlineMs))
        << "the silent unit was never counted gone";
    ASSERT_TRUE(t.setOwner(restarting, none));
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    // Past the offline time the fixtures either wait, said, or took the twin.
    EXPECT_TRUE(waitFor([&] { return notice->text().contains(QLatin1String("02:00:00:00:0b:01"))
                                  || !t.changesTo(twin, from).isEmpty(); },
                        3 * KelTest::kHangDeadlineMs))
        << qPrintable(notice->text());
    EXPECT_TRUE(t.changesTo(twin, from).isEmpty()) << "joined on the twin: " << firstLines(t.changesTo(twin, from));
    EXPECT_TRUE(notice->text().startsWith(QLatin1String("Fixtures 1, 2, 3, 4 wait: ")))
        << qPrintable(notice->text());
    EXPECT_EQ(Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID), 4u) << "the show's fixtures online";

    ASSERT_TRUE(silence(t, restarting, false));
    EXPECT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); },
                        3 * KelTest::kHangDeadlineMs))
        << "the show's unit was not taken again: " << t.owners(kWallA).toStdString() << "; "
        << t.showOnlineOnWallA().message();
    EXPECT_TRUE(waitFor([&] { return notice->isHidden(); })) << "the notice stays: " << qPrintable(notice->text());
    ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), TwoWallsTest::devicesOf(kWallB)))
        << "no round of statuses taken";
    EXPECT_TRUE(t.changesTo(kWallB, from).isEmpty()) << "the twin was reached: " << firstLines(t.changesTo(kWallB, from));
    EXPECT_TRUE(t.wallNames(kWallB, none)) << t.owners(kWallB).toStdString();
}

Walls freeTiles(int otherControllers)
{
    Walls walls;
    walls.bOwner = QString();
    walls.tiles = true;
    walls.otherControllers = otherControllers;
    return walls;
}

class OtherControllersTakeTest : public TwoWallsTest
{
};

TEST_P(OtherControllersTakeTest, WhatEachDeviceShowsIsTheShows)
{
    ASSERT_NO_FATAL_FAILURE(GetParam().run(*this));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OtherControllersTakeTest,
    ::testing::Values(TwoWallsRow{"AWallLitAfterItWasReadTakesItsBrightnessBack", freeTiles(1),
                                  aWallLitAfterItWasReadTakesItsBrightnessBack},
                      TwoWallsRow{"ReturnInTheQuestionBesideAnotherWall", freeTiles(2),
                                  aHolderOfAnotherWallBesideTheShowsRunningHalf},
                      TwoWallsRow{"AControllerWhoseWallWasTakenTakesNoOtherUnasked", freeTiles(1),
                                  aControllerWhoseWallWasTakenTakesNoOtherUnasked},
                      TwoWallsRow{"AUnitTakenAsTheOnlyFitRestarts", freeTiles(0),
                                  aUnitTakenAsTheOnlyFitRestartsPastTheOfflineTime}),
    [](const ::testing::TestParamInfo<TwoWallsRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace Takes
} // namespace TwoWalls
} // namespace Operator
