#include "operator_seeded_holders.h"

#include "operator_device_cells.h"
#include "operator_device_waits.h"
#include "operator_helpers.h"
#include "operator_wall_curves.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "network_comms/controller/node_controller.h"
#include "network_comms/controller/node_text.h"
#include "widgets/blankable_spinbox.h"

#include <QAction>
#include <QObject>
#include <QRegularExpression>
#include <QTimer>

#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>

namespace Operator {
namespace TwoWalls {
namespace {

// A controller that runs no program here: a device passed to it stays with it.
const char kThirdHolder[] = "02:00:00:00:bb:01";
constexpr int kDevicesPerUnit = 4;
constexpr int kSteps = 7;
constexpr uint8_t kCurveType = 7;
constexpr uint8_t kFeatureWriteType = 18;

enum class Step { Brightness, LightAll, OtherTakes, TakeBack, LoseCurve, LoseWrite, DevicePasses, OtherLightAll };

const char *stepName(Step step)
{
    switch (step) {
    case Step::Brightness:
        return "brightness";
    case Step::LightAll:
        return "Light All";
    case Step::OtherTakes:
        return "the other program takes the wall";
    case Step::TakeBack:
        return "this program takes it back";
    case Step::LoseCurve:
        return "a curve lost";
    case Step::LoseWrite:
        return "a feature write lost";
    case Step::DevicePasses:
        return "a device passes to a third controller";
    case Step::OtherLightAll:
        return "the other program's Light All";
    }
    return "?";
}

QString key(const QString &unit, int device)
{
    return unit + QLatin1Char('/') + QString::number(device);
}

// Marks the emulator's log where this program learnt that a device of wall A passed to another
// controller (its status named another, or it left the table for that): what reaches the device
// from this program after the mark was sent knowing it. Frames sent before reach the emulator
// before the mark, which is written after them.
class HolderWatch : public QObject
{
public:
    HolderWatch(TwoWallsTest &t, NodeController *nodes) : m_t(t), m_nodes(nodes)
    {
        for (const NodeAddress &address : TwoWallsTest::devicesOf(kWallA))
            m_ours[address] = true;
        connect(nodes, &NodeController::heldElsewhereChanged, this, [this] { look(); });
    }

    void look()
    {
        const MacAddress ours = macOf(m_t.ours());
        for (auto &[address, held] : m_ours) {
            const std::optional<DiscoveredNode> record = m_nodes->discoveredNode(address);
            if (record && record->ownerMac == ours) {
                held = true;
            } else if (held && (!record || (record->ownerMac != MacAddress{} && record->ownerMac != ours))) {
                held = false;
                const QString mark = QStringLiteral("mark left %1")
                                         .arg(key(QString::fromLatin1(macText(address.mac())), address.deviceIndex()));
                // Written at once, without waiting for the answer: nothing this program sends later
                // may come before it.
                QTimer::singleShot(0, this, [this, mark] { m_t.devices().command(mark); });
            }
        }
    }

private:
    static MacAddress macOf(const QString &text)
    {
        MacAddress mac{};
        const QStringList parts = text.split(QLatin1Char(':'));
        for (int i = 0; i < 6 && i < parts.size(); ++i)
            mac[size_t(i)] = uint8_t(parts.at(i).toUInt(nullptr, 16));
        return mac;
    }

    TwoWallsTest &m_t;
    NodeController *m_nodes;
    std::map<NodeAddress, bool> m_ours;
};

struct Driver
{
    TwoWallsTest &t;
    std::mt19937 random;
    QString other;
    int level = 100;
    // Line ranges of the emulator's log within which this program's operator asked a Take Over.
    std::vector<std::pair<int, int>> askedTakes;

    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); }

    QAction *lightAll() const { return program().application()->deviceActions()->lightAllAction(); }

    bool anyNames(const QString &holder)
    {
        for (const char *unit : kWallA)
            for (int device = 1; device <= kDevicesPerUnit; ++device)
                if (t.ownerOf(unit, device) == holder)
                    return true;
        return false;
    }

    void run(Step step)
    {
        const char *unit = kWallA[pick(2)];
        switch (step) {
        case Step::Brightness: {
            static const int kLevels[] = {30, 40, 50, 60, 70, 80, 90, 100};
            int next = level;
            while (next == level)
                next = kLevels[pick(8)];
            level = next;
            auto *panel = program().mainWindow()->findChild<PanelSettingsWidget *>();
            ASSERT_TRUE(panel && panel->content()) << "no screen settings";
            DeviceCells::typeOver(panel->content()->brightnessSpinBox(), QString::number(level));
            break;
        }
        case Step::LightAll:
            if (lightAll()->isEnabled())
                ASSERT_TRUE(trigger(lightAll()));
            break;
        case Step::OtherTakes:
            if (!anyNames(t.ours()))
                break;
            // The other program's fixtures wait for devices this program holds: it offers them once
            // it has seen who holds them (a whole round of its polls). One that offers nothing
            // then (it lost these devices to this program a moment ago) takes nothing.
            ASSERT_TRUE(polledSince(t.devices(), other, t.linesNow(), 2)) << "the other program stopped polling";
            if (!t.others().takeOver(0)) {
                std::cout << "the other program offered nothing" << std::endl;
                break;
            }
            ASSERT_TRUE(waitFor([&] { return !anyNames(t.ours()); }, 3 * KelTest::kHangDeadlineMs))
                << "the other program's Take Over took nothing: " << t.owners(kWallA).toStdString();
            break;
        case Step::TakeBack: {
            if (!anyNames(other) && !anyNames(QString::fromLatin1(kThirdHolder)))
                break;
            HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
            if (!waitFor([&] { return !notice->isHidden(); }, 3 * KelTest::kHangDeadlineMs))
                break; // nothing this show waits for is held elsewhere (a spare passed)
            const int from = t.linesNow();
            // Where the third controller holds some too, the box asks whose: the other program's.
            const bool both = notice->text().contains(other) && notice->text().contains(QLatin1String(kThirdHolder));
            takeOverAnswering(both ? QStringLiteral("Controller %1").arg(other) : QStringLiteral("Yes"));
            // The other program's devices at least: a third controller's that no fixture of the
            // show waits for is not offered.
            waitFor([&] { return !anyNames(other); }, 3 * KelTest::kHangDeadlineMs);
            askedTakes.emplace_back(from, t.linesNow());
            break;
        }
        case Step::LoseCurve:
        case Step::LoseWrite:
            ASSERT_TRUE(t.devices().command(QStringLiteral("lose %1 %2 1")
                                                .arg(QLatin1String(unit))
                                                .arg(step == Step::LoseCurve ? kCurveType : kFeatureWriteType)));
            break;
        case Step::DevicePasses: {
            static const int kPlaces[] = {1, 2, kDevicesPerUnit}; // first, middle, last of the unit
            ASSERT_TRUE(t.devices().command(
                QStringLiteral("owner %1 %2 %3").arg(QLatin1String(unit)).arg(kPlaces[pick(3)]).arg(QLatin1String(kThirdHolder))));
            break;
        }
        case Step::OtherLightAll:
            ASSERT_TRUE(t.others().switchLightAll(0));
            break;
        }
    }

    bool inAskedTake(int line) const
    {
        for (const auto &[from, to] : askedTakes)
            if (line >= from && line < to)
                return true;
        return false;
    }

    // Every message of this program's that reached a device it knew another held: none but reads
    // and the Joins of a Take Over its operator asked for.
    QStringList crossings(int from, int *judged)
    {
        static const QRegularExpression rx(QStringLiteral("^rx (\\w+) .* src=(\\S+) dst=(\\S+) .* holders=(\\S+)"));
        static const QRegularExpression mark(QStringLiteral("^mark left (\\S+)"));
        static const QStringList reads = {QStringLiteral("FeatureReadRequest"), QStringLiteral("ColourTargetReadRequest")};
        const QString none = QString::fromLatin1(kNoOwner);
        t.linesNow();
        const QStringList lines = t.devices().peer().lines();
        std::set<QString> known; // devices this program knew were held elsewhere, as the log goes
        QStringList crossed;
        for (int n = from; n < lines.size(); ++n) {
            const QString &line = lines.at(n);
            const QRegularExpressionMatch left = mark.match(line);
            if (left.hasMatch()) {
                known.insert(left.captured(1));
                continue;
            }
            const QRegularExpressionMatch m = rx.match(line);
            if (!m.hasMatch())
                continue;
            *judged += m.captured(2) == t.ours();
            for (const QString &entry : m.captured(4).split(QLatin1Char(','))) {
                const int colon = entry.indexOf(QLatin1Char(':'));
                if (colon < 0)
                    continue;
                const QString device = key(m.captured(3), entry.left(colon).toInt());
                const QString holder = entry.mid(colon + 1);
                if (holder == t.ours()) {
                    known.erase(device);
                    continue;
                }
                if (m.captured(2) != t.ours() || holder == none || !known.count(device) || reads.contains(m.captured(1))
                    || (m.captured(1) == QLatin1String("Join") && inAskedTake(n)))
                    continue;
                crossed << line;
                break;
            }
        }
        return crossed;
    }

    // The devices this program holds that do not run the show's curve or pattern.
    QStringList wrongHere()
    {
        const QStringList curves = linkedGammaCurves(t.devices());
        if (curves.size() != 2 * kDevicesPerUnit)
            return {QStringLiteral("curves: ") + curves.join(QLatin1Char(' '))};
        const int last = 65535 * level / 100;
        const bool lit = lightAll()->isChecked();
        static const QRegularExpression pattern(QStringLiteral(" features=(?:\\S*,)?5:([0-9a-f]+)"));
        QStringList wrong;
        for (int u = 0; u < 2; ++u) {
            for (int device = 1; device <= kDevicesPerUnit; ++device) {
                if (t.ownerOf(kWallA[u], device) != t.ours())
                    continue;
                const QString curve = curves.at(u * kDevicesPerUnit + device - 1);
                QStringList state;
                t.devices().command(QStringLiteral("state %1 %2").arg(QLatin1String(kWallA[u])).arg(device), &state);
                const QRegularExpressionMatch m = pattern.match(state.filter(QStringLiteral("state ")).join(' '));
                const bool shows = m.hasMatch() && m.captured(1) != QLatin1String("00");
                if (curve.section(QLatin1Char('/'), 2, 2).toInt() != last || shows != lit)
                    wrong << QStringLiteral("%1 curve %2 pattern %3").arg(key(QLatin1String(kWallA[u]), device), curve,
                                                                         m.captured(1));
            }
        }
        return wrong;
    }
};

void runSeed(TwoWallsTest &t, uint32_t seed)
{
    std::cout << "holder seed " << seed << " (KEL_HOLDERS_SEED repeats it)" << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    program().closeShow();
    for (const char *unit : kWallB)
        ASSERT_TRUE(t.devices().command(QStringLiteral("silence %1 on").arg(QLatin1String(unit))));
    ASSERT_TRUE(t.devices().command(QStringLiteral("log-holders %1 on").arg(QLatin1String(kWallA[0]))));
    ASSERT_TRUE(program().openShow(t.showPath()));
    ASSERT_TRUE(waitFor([&] { return t.showOnlineOnWallA() && t.wallNames(kWallA, t.ours()); },
                        3 * KelTest::kHangDeadlineMs))
        << t.owners(kWallA).toStdString();
    // The screen settings, where the operator types the brightness, show in the Video Input view.
    ASSERT_TRUE(trigger(program().mainWindow()->viewAction(MainWindow::VideoInput)));
    ASSERT_TRUE(allDevicesAt(t.devices(), 65535));
    HolderWatch watch(t, program().nodeController());
    ASSERT_TRUE(t.others().start(0));
    Driver driver{t, std::mt19937(seed), t.others().mac(0)};
    // The other program found the wall held here.
    ASSERT_TRUE(polledSince(t.devices(), driver.other, t.linesNow(), 2)) << "the other program stopped polling";
    const int from = 0;

    static const Step kKinds[] = {Step::Brightness, Step::LightAll,   Step::OtherTakes,   Step::TakeBack,
                                  Step::LoseCurve,  Step::LoseWrite,  Step::DevicePasses, Step::OtherLightAll};
    std::string done;
    for (int i = 0; i < kSteps; ++i) {
        const Step step = kKinds[driver.pick(int(std::size(kKinds)))];
        done += std::string(done.empty() ? "" : ", ") + stepName(step);
        SCOPED_TRACE(done);
        ASSERT_NO_FATAL_FAILURE(driver.run(step));
    }
    SCOPED_TRACE(done);
    std::cout << "steps: " << done << std::endl;
    // Quiet: two whole rounds of this program's statuses taken and of the other's polls, in which
    // what was lost is sent again and every take is told.
    const std::vector<NodeAddress> wall = TwoWallsTest::devicesOf(kWallA);
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(roundTakenSince(t.devices(), t.ours(), t.linesNow(), wall)) << "no round of statuses taken";
    ASSERT_TRUE(polledSince(t.devices(), driver.other, t.linesNow(), 2)) << "the other program stopped polling";
    QStringList wrong;
    EXPECT_TRUE(waitFor([&] { return (wrong = driver.wrongHere()).isEmpty(); }, 3 * KelTest::kHangDeadlineMs))
        << "devices held here that do not run the show's: " << qPrintable(wrong.join(QStringLiteral("; "))) << "; owners "
        << t.owners(kWallA).toStdString();
    int judged = 0;
    const QStringList crossed = driver.crossings(from, &judged);
    ASSERT_GT(judged, 0) << "the emulator named no holders";
    EXPECT_TRUE(crossed.isEmpty()) << "reached devices it knew another held: " << firstLines(crossed);
}

} // namespace

std::vector<TwoWallsRow> seededHolderRows()
{
    static std::deque<std::string> names;
    // 13: a device passed to a third controller, then a curve lost: sent, and sent again, to the
    // whole unit with that device in it.
    // 8: a unit's whole curve lost, and the feature writes sent after it taken: the unit's later
    // number tells nothing of the curve, which is sent once more.
    std::vector<uint32_t> seeds = {13u, 8u};
    const QByteArray given = qgetenv("KEL_HOLDERS_SEED");
    if (!given.isEmpty())
        seeds = {given == "random" ? std::random_device()() : given.toUInt()};
    Walls walls;
    walls.bOwner = QString();
    walls.tiles = true;
    walls.otherControllers = 1;
    std::vector<TwoWallsRow> rows;
    for (uint32_t seed : seeds) {
        names.push_back("HolderSeed" + std::to_string(seed));
        rows.push_back({names.back().c_str(), walls, [seed](TwoWallsTest &t) { runSeed(t, seed); }});
    }
    return rows;
}

} // namespace TwoWalls
} // namespace Operator
