// The Remote Controls page of the running program under real input: the application object
// with its video engine, live controller and receivers runs in the controller's namespace of
// the test network; on the peer's side OLA sends sACN and Art-Net and a small K2 sender moves
// a motion control. The page is driven through its widgets and read from what its
// spreadsheets show. Set-up that cannot be built (not root, no namespaces, no OLA) skips
// every test with the failing step's name.
#include "support/private_home.h"
#include "kel_app/appengine/edmx_status/edmx_universe_data.h"
#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/remote_control/live_data_sets.h"
#include "kel_app/widgets/remote_control/motion_controls_data_sets.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "support/hang_deadline.h"

#include "remote_control/protocol_status_widget.h"

#include "labels/icon_label.h"
#include "network/network_namespaces.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/project/project_properties.h"
#include "spreadsheet/data_cache.h"
#include "spreadsheet/extractor.h"
#include "spreadsheet/extractor_registry.h"
#include "spreadsheet/spreadsheet.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

using namespace ShowObjects;
using KelTest::NetworkNamespaces;
using RemoteControl::RemoteControlsPage;
using RemoteControl::RemoteControlsSpreadsheetViewer;

namespace {

namespace Modes = ShowObjects::Control::Colour;

// sACN universes 7 to 14 carry OLA's eight E1.31 ports; OLA's first Art-Net port sends on
// port-address 1, the show's Art-Net universe 2.
constexpr uint16_t kFirstSacn = 7;
constexpr int kSacnCount = 8;
constexpr uint16_t kArtNet = 2;
constexpr uint16_t kK2Object = 5;
constexpr quint16 kOlaRpcPort = 9010; // where OLA's client tools find olad
constexpr double kPitch = 8.0;

QString g_skip;          // set-up that could not be built: every test skips with it
QString g_setUpFailure;  // set-up of our own that failed afterwards: every test fails with it
NetworkNamespaces *g_net = nullptr;
KelApplication *g_app = nullptr;
QString g_olaConfig;
QProcess *g_olad = nullptr;
QString g_showPath;
QString g_outputDir;

// The program's log lines by their first words, to name what a load made it write.
std::mutex g_logMutex;
std::map<std::string, int> g_logCounts;

void countLog(uint32_t, int64_t, const char *text, void *)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    ++g_logCounts[std::string(text).substr(0, 60)];
}

std::string busiestLogLines()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::vector<std::pair<int, std::string>> lines;
    for (const auto &entry : g_logCounts)
        lines.emplace_back(entry.second, entry.first);
    std::sort(lines.rbegin(), lines.rend());
    std::string text;
    for (size_t i = 0; i < lines.size() && i < 6; ++i)
        text += std::to_string(lines[i].first) + " x " + lines[i].second + "\n";
    return text;
}

// Every box of the start-up is answered with its default and remembered for the log.
class AnsweringPrompts : public Pylon::PromptHandler
{
public:
    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &prompt) override
    {
        std::fprintf(stderr, "box answered: %s\n", qPrintable(prompt.text));
        Pylon::PromptAnswer answer;
        answer.button = prompt.defaultButton != QMessageBox::NoButton ? prompt.defaultButton : QMessageBox::Ok;
        return answer;
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &) override { return {}; }
};

KelTest::CommandResult asNobody(const QString &tool, const QStringList &args, int timeoutMs = KelTest::kHangDeadlineMs)
{
    return KelTest::runCommand(QStringLiteral("ip"),
                               QStringList{"netns", "exec", g_net->peerNamespace(), "setpriv", "--reuid", "nobody",
                                           "--regid", "nogroup", "--clear-groups", tool}
                                   + args,
                               timeoutMs, [] { QCoreApplication::processEvents(); });
}

// A long-running sender in the peer's namespace as the unprivileged user; ended at teardown.
QProcess *startAsNobody(const QString &tool, const QStringList &args)
{
    return g_net->startInPeer(QStringLiteral("setpriv"),
                              QStringList{"--reuid", "nobody", "--regid", "nogroup", "--clear-groups", tool} + args,
                              QProcess::MergedChannels);
}

QString python()
{
    return QStringLiteral(KEL_SYSTEM_PYTHON3);
}

QString senderScript()
{
    return QStringLiteral(KEL_REMOTE_INPUT_SENDER);
}

bool waitFor(const std::function<bool()> &done, int timeoutMs, const std::function<void()> &meanwhile = {})
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer since;
    since.start();
    while (clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done())
            return true;
        if (meanwhile && since.elapsed() >= 500) {
            meanwhile();
            since.restart();
        }
        QThread::msleep(5);
    }
    return done();
}

// Starts olad in the peer's namespace on the veth pair only, patches its first Art-Net port to
// OLA universe 1 and its eight E1.31 ports to the sACN universes; empty on success.
QString startOla()
{
    const QString dir = g_olaConfig;
    auto write = [&dir](const QString &name, const QByteArray &text) {
        QFile f(dir + "/" + name);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    const QByteArray ip = g_net->peerIp().toLatin1();
    write("ola-artnet.conf", "enabled = true\nip = " + ip + "\nalways_broadcast = true\n");
    write("ola-e131.conf", "enabled = true\nip = " + ip + "\noutput_ports = " + QByteArray::number(kSacnCount) + "\n");
    for (const char *plugin : {"dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                               "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi",
                               "stageprofi", "uartdmx", "usbdmx", "usbserial", "nanoleaf", "dmx4linux"})
        write(QStringLiteral("ola-%1.conf").arg(plugin), "enabled = false\n");
    const passwd *nobody = ::getpwnam("nobody");
    for (const QString &name : QDir(dir).entryList(QDir::Files))
        (void)::chown((dir + "/" + name).toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid);
    (void)::chown(dir.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid);
    // Without an Avahi daemon olad repeats its complaint without end: it registers nothing,
    // and what it still writes is read and let go, so that this process's memory shows the
    // program's alone.
    g_olad = startAsNobody(QStringLiteral("olad"), {"-c", dir, "--no-http", "--no-register-with-dns-sd"});
    if (!g_olad)
        return QStringLiteral("olad did not start");
    QObject::connect(g_olad, &QProcess::readyRead, g_olad, [] { g_olad->readAll(); });
    // A tool that finds no olad answering starts one of its own with the default configuration
    // (five E1.31 output ports), and ola_patch of a missing port only says so: on a loaded
    // machine that left OLA silent on the last universes. No tool runs before this olad listens.
    if (!g_net->waitForPeerListener(g_olad, kOlaRpcPort))
        return QStringLiteral("olad did not listen on its RPC port %1").arg(kOlaRpcPort);
    QString info;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < KelTest::kHangDeadlineMs) {
        info = asNobody("ola_dev_info", {}).output;
        if (info.contains("E1.31") && info.contains("ArtNet"))
            break;
        QThread::msleep(200);
    }
    const QString artId = QRegularExpression("Device (\\d+): ArtNet").match(info).captured(1);
    const QString e131Id = QRegularExpression("Device (\\d+): E1\\.31").match(info).captured(1);
    if (artId.isEmpty() || e131Id.isEmpty())
        return QStringLiteral("olad has no Art-Net or E1.31 device: ") + info;
    QList<QStringList> patches{{"-d", artId, "-p", "0", "-u", "1"}};
    for (int i = 0; i < kSacnCount; ++i)
        patches.append({"-d", e131Id, "-p", QString::number(i), "-u", QString::number(kFirstSacn + i)});
    for (const QStringList &patch : patches) {
        const auto r = asNobody("ola_patch", patch);
        if (r.code != 0)
            return QStringLiteral("ola_patch %1: %2").arg(patch.join(' '), r.output);
    }
    const QString e131Ports = asNobody("ola_dev_info", {"-d", e131Id}).output;
    for (int i = 0; i < kSacnCount; ++i)
        if (!e131Ports.contains(QRegularExpression(QStringLiteral("port %1, OUT [^\n]*patched to universe %2\n").arg(i).arg(kFirstSacn + i))))
            return QStringLiteral("OLA's E1.31 port %1 is not patched to universe %2: %3").arg(i).arg(kFirstSacn + i).arg(e131Ports);
    const auto m = QRegularExpression("ArtNet Universe (\\d+):(\\d+):(\\d+), patched to universe 1\\b")
                       .match(asNobody("ola_dev_info", {"-d", artId}).output);
    if (!m.hasMatch())
        return QStringLiteral("no Art-Net port-address for OLA universe 1");
    const uint32_t portAddress = m.captured(1).toUInt() << 8 | m.captured(2).toUInt() << 4 | m.captured(3).toUInt();
    if (portAddress + 1 != kArtNet)
        return QStringLiteral("OLA sends on Art-Net port-address %1, the show listens on %2").arg(portAddress).arg(kArtNet - 1);
    return QString();
}

// One fixture per control, numbered from 1, side by side, of the first installed type whose
// first layer has pixels.
const FixtureTemplate *fixtureType()
{
    for (const auto &entry : FixtureLibrary::instance().templates())
        if (!entry.second.layers.empty() && entry.second.layers[0].horizontalPixels > 0
            && entry.second.layers[0].verticalPixels > 0)
            return &entry.second;
    return nullptr;
}

uint32_t addFixture(const FixtureTemplate &type, int number)
{
    QVector<QSize> layerSizes;
    for (const auto &layer : type.layers)
        layerSizes.append(QSize(int(layer.horizontalPixels), int(layer.verticalPixels)));
    auto fixture = std::make_unique<Fixture>(type, layerSizes, QUuid::createUuid());
    const uint32_t id = Archive::addObject(FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(fixture)));
    auto directory = Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
    directory->map[double(number)] = int32_t(id);
    directory->reverseMap[int32_t(id)] = double(number);
    Archive::objectCast<FixtureTemplateCache>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId))->add(type);
    LayerTransformations placement = makeLayerTransformations(1);
    placement.setOffset(QPointF(double(number) * type.layers[0].horizontalPixels * kPitch, 0), 0);
    for (uint32_t preset : {0u, 1u})
        if (auto capture = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, preset)))
            capture->setFixtureTransformation(id, placement);
    return id;
}

// The show: on sACN 7 an RGB control at 1, a Basic control at 5 and an Intensity control at
// 12; an RGB control at 1 of every other sACN universe OLA sends; on Art-Net 2 an RGB
// control at 1 and an Intensity control at 4; a motion control on K2 object 5. Each drives a
// fixture of its own; the moved fixture makes the engine announce new motion values.
QString buildShow()
{
    const FixtureTemplate *type = fixtureType();
    if (!type)
        return QStringLiteral("no installed fixture type with pixels");
    Archive::ChangeContext context;
    auto project = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    project->motionControl = Control::Universe::k2();
    project->dotPitch = kPitch;
    project->enableRemoteControl = true;
    int32_t id = 0;
    auto add = [&](Control::InputProtocol protocol, uint16_t universe, uint16_t address, uint8_t kind) {
        const uint32_t fixture = addFixture(*type, id + 1);
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, id,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(int32_t(protocol), universe, address,
                                                                              FIXTURE_ARRAY_ID, fixture, kind, 0, 0,
                                                                              0, false)));
        ++id;
    };
    add(Control::sACN, kFirstSacn, 1, Modes::Rgb);
    add(Control::sACN, kFirstSacn, 5, Modes::Basic);
    add(Control::sACN, kFirstSacn, 12, Modes::Intensity);
    for (uint16_t u = kFirstSacn + 1; u < kFirstSacn + kSacnCount; ++u)
        add(Control::sACN, u, 1, Modes::Rgb);
    add(Control::ArtNet, kArtNet, 1, Modes::Rgb);
    add(Control::ArtNet, kArtNet, 4, Modes::Intensity);
    const uint32_t moved = addFixture(*type, id + 1);
    auto motion = std::make_unique<MotionControl>(int32_t(Control::K2), kK2Object, FIXTURE_ARRAY_ID, moved);
    motion->k2Axes[0].axis = MotionControl::X;
    motion->k2Axes[1].axis = MotionControl::Y;
    motion->k2Axes[2].axis = MotionControl::X;
    Archive::addObject(MOTION_CONTROL_ARRAY_ID, 0, Archive::ObjectPtr(std::move(motion)));
    context.commit();
    return QString();
}

RemoteControlsPage *page()
{
    return g_app && g_app->mainWindow() ? g_app->mainWindow()->remoteControlsPage() : nullptr;
}

// What a spreadsheet shows in a cell: the cached value its grid paints.
QString shownText(RemoteControlsSpreadsheetViewer *viewer, uint32_t displayRow, FieldKey key)
{
    DataCache &cache = viewer->spreadsheet()->dataCache();
    const uint32_t column = cache.columnOf(key);
    if (column >= cache.getNumColumns() || displayRow >= cache.getNumRows())
        return QStringLiteral("<no cell>");
    const DataCache::Cell &cell = cache.getCell(column, displayRow, 0);
    if (cell.value.isEmpty())
        return QStringLiteral("<empty>");
    return ExtractorRegistry::find(cell.value).text(cell.value, false);
}

QStringList shownRow(RemoteControlsSpreadsheetViewer *viewer, uint32_t displayRow, const QList<FieldKey> &keys)
{
    QStringList texts;
    for (FieldKey key : keys)
        texts << shownText(viewer, displayRow, key);
    return texts;
}

// Picks an entry of a combo with the keyboard, as an operator would.
bool chooseEntry(QComboBox *box, const QString &text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < box->count() && box->currentText() != text; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    return box->currentText() == text;
}

enum LiveField : FieldKey { Intensity = 4, Red = 5, Green = 6, Blue = 7 };
const QList<FieldKey> kRgb{Red, Green, Blue};
const QList<FieldKey> kBasic{Intensity, Red, Green, Blue};
const QList<FieldKey> kIntensity{Intensity};

struct Views {
    RemoteControlsSpreadsheetViewer *intensity;
    RemoteControlsSpreadsheetViewer *rgb;
    RemoteControlsSpreadsheetViewer *basic;
};

Views liveViews()
{
    const auto &fixed = page()->fixedLiveViews();
    return {fixed[1].viewer, fixed[2].viewer, fixed[3].viewer};
}

// Shows the Live Values of one universe on the light tab of the Remote Controls view.
void showLiveValues(const QString &universe, const QString &display)
{
    MainWindow *w = g_app->mainWindow();
    w->viewAction(MainWindow::RemoteControls)->trigger();
    QTabBar *tabs = page()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    ASSERT_TRUE(chooseEntry(page()->lightViewModeBox(), QStringLiteral("Live Values")));
    ASSERT_TRUE(chooseEntry(page()->universeFilterBox(), universe))
        << "filter entries: " << page()->universeFilterBox()->count();
    ASSERT_TRUE(chooseEntry(page()->displayModeBox(), display));
    ASSERT_TRUE(page()->isVisible());
}

// Counts the value refreshes one live data set announces, with the shortest gap between two.
class RefreshCounter : public DataSetSubscriber
{
public:
    explicit RefreshCounter(FieldKey field) : m_field(field) {}
    void fieldChanged(uint32_t field) override
    {
        if (field != m_field)
            return;
        if (m_clock.isValid()) {
            const qint64 gap = m_clock.restart();
            m_shortestGap = m_shortestGap < 0 ? gap : std::min(m_shortestGap, gap);
        } else {
            m_clock.start();
        }
        ++count;
    }
    qint64 shortestGap() const { return m_shortestGap; }
    int count = 0;

private:
    FieldKey m_field;
    QElapsedTimer m_clock;
    qint64 m_shortestGap = -1;
};

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

class RemoteControlsRealInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_skip.isEmpty())
            GTEST_SKIP() << qPrintable(g_skip);
        ASSERT_TRUE(g_setUpFailure.isEmpty()) << qPrintable(g_setUpFailure);
        ASSERT_TRUE(page()) << "the page of the open show";
    }
};

} // namespace

TEST_F(RemoteControlsRealInput, LiveValuesShowTheBytesOlaSendsAndTheIndicatorsTurnReceived)
{
    ASSERT_NO_FATAL_FAILURE(showLiveValues(QStringLiteral("sACN 7"), QStringLiteral("Value")));
    // Full red, half green, no blue; a Basic 16-bit intensity of 128,0 with 255, 64, 1; 200.
    const QString sacn = QStringLiteral("255,128,0,0,128,0,255,64,1,0,0,200");
    auto sendSacn = [&] { asNobody("ola_set_dmx", {"-u", QString::number(kFirstSacn), "-d", sacn}); };
    sendSacn();
    Views v = liveViews();
    const QStringList values{"255", "128", "0", "32768", "255", "64", "1", "200"};
    auto shownSacn = [&] {
        return shownRow(v.rgb, 0, kRgb) + shownRow(v.basic, 0, kBasic) + shownRow(v.intensity, 0, kIntensity);
    };
    EXPECT_TRUE(waitFor([&] { return shownSacn() == values; }, KelTest::kHangDeadlineMs, sendSacn)) << qPrintable(shownSacn().join(' '));
    EXPECT_TRUE(v.rgb->isVisible() && v.basic->isVisible() && v.intensity->isVisible());
    // One packet, sent once, shows too: nothing waits for the next one.
    asNobody("ola_set_dmx", {"-u", QString::number(kFirstSacn), "-d", "1,2,3"});
    EXPECT_TRUE(waitFor([&] { return shownRow(v.rgb, 0, kRgb) == QStringList{"1", "2", "3"}; }, KelTest::kHangDeadlineMs))
        << qPrintable(shownRow(v.rgb, 0, kRgb).join(' '));
    sendSacn();
    EXPECT_TRUE(waitFor([&] { return shownSacn() == values; }, KelTest::kHangDeadlineMs)) << qPrintable(shownSacn().join(' '));

    ASSERT_TRUE(chooseEntry(page()->displayModeBox(), QStringLiteral("Percent")));
    QCoreApplication::processEvents();
    EXPECT_EQ(shownSacn(), (QStringList{"100%", "50%", "0%", "50%", "100%", "25%", "0%", "78%"}));

    // Art-Net through OLA universe 1; the sACN views go as the filter moves.
    ASSERT_TRUE(chooseEntry(page()->displayModeBox(), QStringLiteral("Value")));
    ASSERT_TRUE(chooseEntry(page()->universeFilterBox(), QStringLiteral("Art-Net %1").arg(kArtNet)));
    auto sendArtNet = [] { asNobody("ola_set_dmx", {"-u", "1", "-d", "10,20,30,77"}); };
    sendArtNet();
    v = liveViews();
    auto shownArtNet = [&] { return shownRow(v.rgb, 0, kRgb) + shownRow(v.intensity, 0, kIntensity); };
    EXPECT_TRUE(waitFor([&] { return shownArtNet() == QStringList{"10", "20", "30", "77"}; }, KelTest::kHangDeadlineMs, sendArtNet))
        << qPrintable(shownArtNet().join(' '));
    EXPECT_FALSE(v.basic->isVisible()) << "no Basic control on Art-Net";
    ASSERT_TRUE(chooseEntry(page()->displayModeBox(), QStringLiteral("Percent")));
    QCoreApplication::processEvents();
    EXPECT_EQ(shownArtNet(), (QStringList{"4%", "8%", "12%", "30%"}));
    ASSERT_TRUE(chooseEntry(page()->displayModeBox(), QStringLiteral("Value")));

    // Both eDMX inputs arriving light the eDMX indicator.
    ProtocolStatusWidget *indicators = g_app->mainWindow()->protocolStatusWidget();
    EXPECT_TRUE(waitFor([&] { return indicators->isReceived(ProtocolStatusWidget::EDmx); }, KelTest::kHangDeadlineMs, [&] {
        sendSacn();
        sendArtNet();
    }));

    // A K2 system moves the motion control: X 1234 mm, Y -560 mm, rotation 45 degrees.
    QProcess *k2 = startAsNobody(python(),
                                 {senderScript(), "k2", "--own-ip", g_net->peerIp(), "--object",
                                  QString::number(kK2Object), "--x", "1234", "--y", "-560", "--rotation", "45",
                                  "--seconds", "8"});
    ASSERT_TRUE(k2) << "the K2 sender did not start";
    QTabBar *tabs = page()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    ASSERT_TRUE(chooseEntry(page()->motionViewModeBox(), QStringLiteral("Configure")));
    RemoteControlsSpreadsheetViewer *motion = page()->motionViewer();
    using Configure = RemoteControl::MotionControlsConfigureDataSet;
    auto shownMotion = [&] {
        return QStringList{shownText(motion, 1, Configure::Value), shownText(motion, 2, Configure::Value),
                           shownText(motion, 3, Configure::Value)};
    };
    const QStringList moved{QStringLiteral("1234.00mm"), QStringLiteral("-560.00mm"), QStringLiteral("45.00\u00B0")};
    EXPECT_TRUE(waitFor([&] { return shownMotion() == moved; }, KelTest::kHangDeadlineMs))
        << qPrintable(shownMotion().join(' ')) << "\nK2 sender: " << qPrintable(QString::fromLocal8Bit(k2->readAll()));
    EXPECT_TRUE(waitFor([&] { return indicators->isReceived(ProtocolStatusWidget::K2); }, KelTest::kHangDeadlineMs));
    EXPECT_TRUE(indicators->indicator(ProtocolStatusWidget::K2)->isEnabled()) << "a motion control is on K2";
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());

    // The K2 stream ending is noticed, and the universe the operator watches (not the filter's
    // first entry) stays chosen meanwhile.
    ASSERT_TRUE(chooseEntry(page()->universeFilterBox(), QStringLiteral("sACN 7")));
    NetworkNamespaces::stopProcess(k2);
    EXPECT_TRUE(waitFor([&] { return !indicators->isReceived(ProtocolStatusWidget::K2); }, KelTest::kHangDeadlineMs));
    EXPECT_EQ(page()->universeFilterBox()->currentText().toStdString(), "sACN 7");
    v = liveViews();
    EXPECT_EQ(shownSacn().join(' ').toStdString(), values.join(' ').toStdString());
}

TEST_F(RemoteControlsRealInput, LoadOfEightUniversesAndMalformedDatagramsKeepsThePageResponsive)
{
    ASSERT_NO_FATAL_FAILURE(showLiveValues(QStringLiteral("sACN 7"), QStringLiteral("Value")));
    Views v = liveViews();
    RemoteControl::LiveDataSet *rgbSet = page()->fixedLiveViews()[2].dataSet;
    RefreshCounter refreshes(Red);
    rgbSet->subscribe(&refreshes);

    QProcess *load = startAsNobody(python(),
                                   {senderScript(), "load", "--own-ip", g_net->peerIp(), "--controller-ip",
                                    g_net->controllerIp(), "--universes",
                                    QStringLiteral("%1-%2").arg(kFirstSacn).arg(kFirstSacn + kSacnCount - 1),
                                    "--seconds", "10", "--malformed", "20000"});
    ASSERT_TRUE(load) << "the load sender did not start";

    // A 10 ms timer on the GUI thread, as the program's own timers run beside the page. The page stays
    // responsive when the thread keeps serving it between the page's refreshes: two refreshes with no
    // tick between them mean the input kept the thread to itself. How late a tick comes depends on the
    // machine's load, so it is not judged.
    QElapsedTimer clock;
    clock.start();
    int ticks = 0;
    int seenRefreshes = 0;
    int refreshesWithoutTick = 0;
    qint64 residentAtStart = -1;
    qint64 residentPeak = 0;
    qint64 lastResidentRead = 0;
    QStringList residentTrail;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        ++ticks;
        if (refreshes.count - seenRefreshes > 1)
            ++refreshesWithoutTick;
        seenRefreshes = refreshes.count;
        // Memory once the receivers and views are warm, then its highest value.
        if (residentAtStart < 0 && now >= 2000) {
            residentAtStart = residentKilobytes();
            lastResidentRead = now;
        } else if (residentAtStart >= 0 && now - lastResidentRead >= 500) {
            const qint64 resident = residentKilobytes();
            residentPeak = std::max(residentPeak, resident);
            residentTrail << QString::number(resident / 1024);
            lastResidentRead = now;
        }
        if (load->state() == QProcess::NotRunning || now > KelTest::kHangDeadlineMs)
            loop.quit();
    });
    tick.start();
    loop.exec();
    tick.stop();
    const qint64 elapsed = clock.elapsed();
    const QString output = QString::fromLocal8Bit(load->readAll());

    ASSERT_EQ(load->state(), QProcess::NotRunning) << "the load sender hung";
    EXPECT_EQ(load->exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("malformed 20000"))) << qPrintable(output);

    // The last frame OLA sent on sACN 7: 255 - (channel - 1).
    const QStringList lastSent{"255", "254", "253", QString::number(251 * 256 + 250), "249", "248", "247", "244"};
    auto shownSacn = [&] {
        return shownRow(v.rgb, 0, kRgb) + shownRow(v.basic, 0, kBasic) + shownRow(v.intensity, 0, kIntensity);
    };
    EXPECT_TRUE(waitFor([&] { return shownSacn() == lastSent; }, KelTest::kHangDeadlineMs))
        << qPrintable(shownSacn().join(' ')) << "\nsender: " << qPrintable(output);
    rgbSet->unsubscribe(&refreshes);

    EXPECT_EQ(refreshesWithoutTick, 0) << "the page refreshed twice with no other timer served between ("
                                       << ticks << " ticks, " << refreshes.count << " refreshes)";
    EXPECT_GE(refreshes.count, 20) << "the values were refreshed while the load ran";
    EXPECT_LE(refreshes.count, elapsed / 100 + 2) << "at most one refresh per 100 ms";
    EXPECT_GE(refreshes.shortestGap(), 90) << "two refreshes within 100 ms";
    ASSERT_GT(residentAtStart, 0);
    EXPECT_LT(residentPeak - residentAtStart, 16 * 1024) << "resident memory grew from " << residentAtStart << " kB to "
                                                         << residentPeak << " kB (MB every 0.5 s: " << qPrintable(residentTrail.join(' '))
                                                         << "); log lines:\n" << busiestLogLines();

    // Every other universe ends on its own last frame too.
    const int lastIndex = kSacnCount - 1;
    ASSERT_TRUE(chooseEntry(page()->universeFilterBox(), QStringLiteral("sACN %1").arg(kFirstSacn + lastIndex)));
    v = liveViews();
    const QStringList lastOfLast{QString::number(255 - 16 * lastIndex), QString::number(254 - 16 * lastIndex),
                                 QString::number(253 - 16 * lastIndex)};
    EXPECT_TRUE(waitFor([&] { return shownRow(v.rgb, 0, kRgb) == lastOfLast; }, KelTest::kHangDeadlineMs))
        << qPrintable(shownRow(v.rgb, 0, kRgb).join(' '));
}

// The program itself on an X display on the saved show, its Live Values under OLA input. The
// display is made by testing/display/with_display.py, as for every display case: this test's
// CTest entry runs the executable on it.
TEST_F(RemoteControlsRealInput, ScreenshotOfTheProgramOnLiveValues)
{
    if (qEnvironmentVariableIsEmpty("KEL_X_SERVER_LOG"))
        GTEST_SKIP() << "needs a display made by testing/display/with_display.py (its CTest entry has one)";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        GTEST_SKIP() << "xdotool or import (imagemagick) is not installed";
    ASSERT_TRUE(g_app->saveShow());
    // The show photographed lies beside the picture.
    QFile::remove(g_outputDir + QStringLiteral("/remote_input.t6show"));
    QFile::copy(g_showPath, g_outputDir + QStringLiteral("/remote_input.t6show"));
    // The program under test takes the ports; this process lets them go first.
    g_app->mainWindow()->closePages();
    g_app->closeShow();
    QProcess *feed = startAsNobody(python(),
                                   {senderScript(), "load", "--own-ip", g_net->peerIp(), "--controller-ip",
                                    g_net->controllerIp(), "--universes", QStringLiteral("%1-%1").arg(kFirstSacn),
                                    "--seconds", "40", "--rate", "5", "--malformed", "0"});
    ASSERT_TRUE(feed);
    const QString shot = g_outputDir + QStringLiteral("/remote_controls_live_values.png");
    QFile::remove(shot);
    const KelTest::CommandResult r = KelTest::runCommand(
        python(),
        {QStringLiteral(KEL_REMOTE_CONTROLS_SCREENSHOT), QStringLiteral(KEL_APP_PROGRAM), g_showPath, shot,
         QString::number(qulonglong(QNetworkInterface::interfaceFromName(g_net->controllerLink())
                                        .hardwareAddress()
                                        .remove(':')
                                        .toULongLong(nullptr, 16)))},
        120000);
    NetworkNamespaces::stopProcess(feed);
    ASSERT_EQ(r.code, 0) << qPrintable(r.output);
    QFile before(QString(shot).replace(QStringLiteral(".png"), QStringLiteral("_start.png")));
    QFile after(shot);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly)) << qPrintable(r.output);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly)) << qPrintable(r.output);
    EXPECT_NE(before.readAll(), after.readAll()) << "the program left its first view";
    std::fprintf(stderr, "screenshot: %s\n", qPrintable(shot));
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir root;
    const QString home = root.path();
    KelTest::usePrivateHome(home, {QStringLiteral("ola"), QStringLiteral("show")});
    // olad (as nobody) reads its configuration below the temporary folder.
    QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    g_olaConfig = home + QStringLiteral("/ola");
    g_showPath = home + QStringLiteral("/show/remote_input.t6show");
    g_outputDir = QStringLiteral(KEL_REMOTE_INPUT_OUTPUT_DIR);
    QDir().mkpath(g_outputDir);

    for (const char *tool : {"olad", "setpriv", "ola_patch", "ola_set_dmx", "ola_dev_info", "ola_streaming_client", "ip"})
        if (g_skip.isEmpty() && QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            g_skip = QStringLiteral("%1 is not installed").arg(tool);
    if (g_skip.isEmpty() && !QFileInfo(python()).isExecutable())
        g_skip = QStringLiteral("no /usr/bin/python3 for the senders");
    if (g_skip.isEmpty() && !::getpwnam("nobody"))
        g_skip = QStringLiteral("no user 'nobody' to run olad as");

    Pylon::logAddSink(&countLog, nullptr);
    int result = 0;
    {
        NetworkNamespaces net;
        g_net = &net;
        if (g_skip.isEmpty() && !net.setUp())
            g_skip = net.skipReason();
        if (g_skip.isEmpty() && !net.enterController())
            g_skip = net.skipReason();
        // The eDMX adapter is the controller's end of the pair.
        if (g_skip.isEmpty()) {
            const QString mac = QNetworkInterface::interfaceFromName(net.controllerLink()).hardwareAddress();
            QSettings seed(home + QStringLiteral("/config/Zephon Rorovedurori/R6-UD.conf"), QSettings::IniFormat);
            seed.setValue(QStringLiteral("6.1.0/Preferences/eDMXInterface"),
                          QString::number(QString(mac).remove(':').toULongLong(nullptr, 16)));
            // No device network here: the start-up asks for no adapter.
            seed.setValue(QStringLiteral("6.1.0/Preferences/ShowNetworkInterfaceMenu"), false);
            seed.setValue(QStringLiteral("6.1.0/Preferences/T6NoOutputInterface"), true);
        }
        static char program[] = "kel_app";
        char *arguments[] = {program, nullptr};
        int count = 1;
        KelApplication app(count, arguments);
        g_app = &app;
        AnsweringPrompts prompts;
        Pylon::Prompt::ScopedHandler answering(&prompts);
        // The start-up's own dialogs (the show file operations, an adapter question) are
        // cancelled: this program opens its show itself.
        QTimer cancelDialogs;
        QObject::connect(&cancelDialogs, &QTimer::timeout, [] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                std::fprintf(stderr, "dialog cancelled: %s\n", dialog->metaObject()->className());
                dialog->reject();
            }
        });
        cancelDialogs.start(10);
        if (g_skip.isEmpty()) {
            waitFor([&] { return app.started(); }, KelTest::kHangDeadlineMs);
            if (!app.started())
                g_setUpFailure = QStringLiteral("the program did not start");
        }
        if (g_skip.isEmpty() && g_setUpFailure.isEmpty()) {
            app.createShow(g_showPath, QSize(1920, 1080), 1, kPitch, false);
            if (!app.mainWindow() || !app.mainWindow()->remoteControlsPage())
                g_setUpFailure = QStringLiteral("the show did not open");
        }
        if (g_skip.isEmpty() && g_setUpFailure.isEmpty()) {
            g_setUpFailure = buildShow();
            app.mainWindow()->resize(1400, 900);
            app.mainWindow()->show();
            QCoreApplication::processEvents();
            // olad starts after the receivers: its first poll finds what they listen to.
            if (g_setUpFailure.isEmpty())
                g_setUpFailure = startOla();
        }
        result = RUN_ALL_TESTS();
        if (app.mainWindow())
            app.mainWindow()->closePages();
        if (app.showLifeCycle()->hasShow())
            app.closeShow();
        // OLA's client tools start an olad of their own when none runs: every process left in
        // the peer's namespace ends before the namespace goes.
        if (g_skip.isEmpty()) {
            const KelTest::CommandResult pids =
                KelTest::runCommand(QStringLiteral("ip"), {"netns", "pids", net.peerNamespace()});
            for (const QString &pid : pids.output.split('\n', Qt::SkipEmptyParts))
                if (pid.trimmed().toInt() > 1)
                    ::kill(pid.trimmed().toInt(), SIGKILL);
        }
        g_app = nullptr;
    }
    Pylon::logRemoveSink(&countLog, nullptr);
    return result;
}
