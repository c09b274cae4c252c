// The operator tests' program: started once per process the way `main` starts it, with the
// process's own folders, the namespace test network where it can be built, and a show written by
// plan_tool named on the command line.

#include "support/private_home.h"
#include "composed_program.h"
#include "operator_installed_library.h"
#include "support/gtest_shard.h"
#include "support/hang_deadline.h"

#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/dialogs/network_interface_selection_dialog.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "api/video.h"
#include "network_comms/controller/node_controller.h"
#include "node_tree_model.h"
#include "prompt/prompt.h"
#include "pylon_core/version/software_version.h"
#include "settings/versioned_settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkInterface>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace Operator {
namespace {

ComposedProgram *g_program = nullptr;

// A text built with more arguments than its placeholders shows only as a log line
// ("QString::arg: 1 argument(s) missing in ..."): it fails the test whose walk reached it.
QtMessageHandler g_qtMessages = nullptr;

void failOnArgumentMismatch(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QString::arg:")))
        ADD_FAILURE() << qPrintable(text);
    if (g_qtMessages)
        g_qtMessages(type, context, text);
}

QString plainText(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// The start-up's boxes (a release warning, library problems) are answered with their default,
// as an operator clicking through would, and kept for tests that look at them.
class DefaultAnswers : public Pylon::PromptHandler
{
public:
    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &prompt) override
    {
        boxes.push_back(prompt);
        Pylon::PromptAnswer answer;
        answer.button = prompt.defaultButton != QMessageBox::NoButton ? prompt.defaultButton : QMessageBox::Ok;
        return answer;
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &) override { return {}; }
    std::vector<Pylon::MessagePrompt> boxes;
};

// A box no case scripted fails the case that met it and is closed as Escape closes it: a real
// box would wait for an operator who never comes, and every later case with it.
class UnexpectedBoxes : public Pylon::PromptHandler
{
public:
    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &prompt) override
    {
        ADD_FAILURE() << "an unscripted box showed: \"" << qPrintable(prompt.title) << "\": "
                      << qPrintable(prompt.text);
        Pylon::PromptAnswer answer;
        answer.button = closingButton(prompt);
        return answer;
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &prompt) override
    {
        ADD_FAILURE() << "an unscripted file dialog showed: \"" << qPrintable(prompt.caption) << "\"";
        return {};
    }

private:
    static QMessageBox::StandardButton closingButton(const Pylon::MessagePrompt &prompt)
    {
        if (prompt.escapeButton != QMessageBox::NoButton)
            return prompt.escapeButton;
        for (const QMessageBox::StandardButton button : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Close}) {
            if (prompt.buttons & button)
                return button;
        }
        return prompt.defaultButton != QMessageBox::NoButton ? prompt.defaultButton : QMessageBox::Ok;
    }
};

} // namespace

// This version's group of the settings file.
QString versionGroup()
{
    const Pylon::SoftwareVersion version = Pylon::SoftwareVersion::program();
    return QStringLiteral("%1.%2.%3/").arg(int(version.major)).arg(int(version.minor)).arg(int(version.patch));
}

namespace {

QString settingsGroup()
{
    return versionGroup() + QStringLiteral("Preferences/");
}

} // namespace

bool namedOrShows(const QObject *object, const QString &nameOrText)
{
    if (object->objectName() == nameOrText)
        return true;
    if (const auto *action = qobject_cast<const QAction *>(object))
        return plainText(action->text()) == nameOrText;
    if (const auto *button = qobject_cast<const QAbstractButton *>(object))
        return plainText(button->text()) == nameOrText;
    if (const auto *label = qobject_cast<const QLabel *>(object))
        return label->text() == nameOrText;
    return false;
}

ComposedProgram *ComposedProgram::instance()
{
    return g_program;
}

MainWindow *ComposedProgram::mainWindow() const
{
    return m_application ? m_application->mainWindow() : nullptr;
}

NodeController *ComposedProgram::nodeController() const
{
    return NodeController::instance();
}

NodeTreeModel *ComposedProgram::nodeTree() const
{
    return NodeTreeModel::instance();
}

Video::VideoEngine *ComposedProgram::videoEngine() const
{
    return Video::engine();
}

void ComposedProgram::attach(KelApplication *application, KelTest::NetworkNamespaces *network,
                             const QString &networkSkip, const QString &showFolder)
{
    m_application = application;
    m_network = network;
    m_networkSkip = networkSkip;
    m_showFolder = showFolder;
}

QString ComposedProgram::writeShow(const WallShow &wall, QString *error)
{
    const QString path = QStringLiteral("%1/show%2.t6show").arg(m_showFolder).arg(++m_showCount);
    QStringList arguments{QStringLiteral("make-wall"), path,
                          QStringLiteral("--library"),
                          wall.library.isEmpty() ? QStringLiteral(KEL_OPERATOR_LIBRARY) : wall.library,
                          QStringLiteral("--type"), wall.type,
                          QStringLiteral("--grid"), wall.grid,
                          QStringLiteral("--canvas"), wall.canvas,
                          QStringLiteral("--origin"), wall.origin};
    if (wall.globalArtNetUniverse > 0)
        arguments << QStringLiteral("--global-artnet") << QString::number(wall.globalArtNetUniverse);
    const KelTest::CommandResult made =
        KelTest::runCommand(QStringLiteral(KEL_PLAN_TOOL), arguments, 30000, [] { QCoreApplication::processEvents(); });
    if (made.code != 0 || !QFile::exists(path)) {
        if (error)
            *error = QStringLiteral("plan_tool make-wall failed (%1): %2").arg(made.code).arg(made.output);
        return {};
    }
    return path;
}

bool ComposedProgram::runStartUp(const QString &startUpShow)
{
    m_startUpShow = startUpShow;
    DefaultAnswers answers;
    const Pylon::Prompt::ScopedHandler answering(&answers);
    // The adapter question: with the test network the stored choice (its veth) is confirmed,
    // without it the operator works offline.
    const bool confirm = m_network != nullptr;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [this, confirm] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *question = qobject_cast<NetworkInterfaceSelectionDialog *>(modal))
            confirm ? question->accept() : question->reject();
        // The start-up choice comes up where no show opened.
        if (auto *choice = qobject_cast<FileOperationsDialog *>(modal)) {
            const bool countingDown = choice->countdownTimer()->isActive();
            static const char kSeen[] = "kelOperatorSeen";
            if (!choice->property(kSeen).toBool()) {
                choice->setProperty(kSeen, true);
                m_startUpChoices.push_back(countingDown);
            }
            if (!(m_letCountDownRun && countingDown))
                choice->reject();
        }
    });
    answer.start(10);
    waitFor([this] { return m_application->started(); }, KelTest::kHangDeadlineMs);
    if (!m_application->started()) {
        m_startFailure = QStringLiteral("the program's start-up did not finish");
        return false;
    }
    // The release warning and the start-up show (or, without one, the start-up choice) come
    // right after.
    // A count-down left to run ends in its show or, refused, in whatever comes next: ten seconds
    // and a margin for a loaded machine.
    waitFor(
        [this] {
            return mainWindow()->page(MainWindow::SetupPage) != nullptr
                || (!m_startUpChoices.empty() && !m_letCountDownRun) || m_startUpChoices.size() >= 2;
        },
        m_letCountDownRun ? 25000 : KelTest::kHangDeadlineMs);
    settle(200);
    m_startUpBoxes = answers.boxes;
    for (int i = 0; i < FileOperationsDialog::kRecentShowCount; ++i)
        m_startUpRecentShows << m_application->settings()->value(FileOperationsDialog::recentShowKey(i)).toString();
    if (!mainWindow()->page(MainWindow::SetupPage)) {
        m_startFailure = QStringLiteral("the start-up show did not open: ") + startUpShow;
        return false;
    }
    if (m_network && m_application->outputInterfaceIndex() < 0) {
        m_startFailure = QStringLiteral("the program did not take the test network's adapter");
        return false;
    }
    return true;
}

bool ComposedProgram::openShow(const QString &path)
{
    MainWindow *window = mainWindow();
    window->closePages();
    m_application->showLifeCycle()->closeShow();
    m_application->showLifeCycle()->loadShow(path);
    return waitFor([window] { return window->page(MainWindow::SetupPage) != nullptr; }, KelTest::kHangDeadlineMs) &&
        m_application->showPath() == path;
}

bool ComposedProgram::openFreshShow()
{
    QString error;
    const QString path = writeShow(WallShow(), &error);
    if (path.isEmpty()) {
        ADD_FAILURE() << qPrintable(error);
        return false;
    }
    return openShow(path);
}

void ComposedProgram::closeShow()
{
    if (!m_application->showLifeCycle()->hasShow())
        return;
    mainWindow()->closePages();
    m_application->showLifeCycle()->closeShow();
}

namespace {

// One pass of the program's event loop. The tests call into the program from outside any event
// loop, where Qt keeps what is deleted later (an animation that stopped, a closed page's parts)
// until a loop runs: the program's own loop would have deleted it by now.
void runEventLoopOnce()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        runEventLoopOnce();
        if (done())
            return true;
        QThread::msleep(2);
    }
    return done();
}

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        runEventLoopOnce();
        QThread::msleep(2);
    }
}

QAction *findAction(const QWidget *root, const QString &nameOrText)
{
    for (QAction *action : root->findChildren<QAction *>()) {
        if (namedOrShows(action, nameOrText))
            return action;
    }
    return nullptr;
}

QWidget *findWidget(const QWidget *root, const QString &nameOrText)
{
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (namedOrShows(widget, nameOrText))
            return widget;
    }
    return nullptr;
}

bool trigger(QAction *action)
{
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    QCoreApplication::processEvents();
    return true;
}

void sendKeys(QWidget *window, const QKeySequence &keys)
{
    window->activateWindow();
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    for (int i = 0; i < keys.count(); ++i) {
        const int key = keys[uint(i)];
        QTest::keyClick(target, Qt::Key(key & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
    }
    QCoreApplication::processEvents();
}

void click(QWidget *widget, const QPoint &position, Qt::MouseButton button)
{
    QTest::mouseClick(widget, button, Qt::NoModifier, position);
    QCoreApplication::processEvents();
}

void drag(QWidget *widget, const QPoint &from, const QPoint &to)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    constexpr int kSteps = 8;
    for (int step = 1; step <= kSteps; ++step) {
        const QPoint at = from + (to - from) * step / kSteps;
        // QTest::mouseMove sends no button state; the move event carries the held button.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
    QCoreApplication::processEvents();
}

bool EmulatedDevices::start(const QByteArray &unitsJson, const QString &pixelDumpFile, const QStringList &extraArgs)
{
    KelTest::NetworkNamespaces *net = program().network();
    if (!net) {
        m_error = program().networkSkipReason();
        return false;
    }
    if (!m_peer.start(*net, unitsJson, pixelDumpFile, extraArgs)) {
        m_error = m_peer.error();
        return false;
    }
    return true;
}

bool EmulatedDevices::command(const QString &line, QStringList *output, int timeoutMs)
{
    QCoreApplication::processEvents();
    const bool done = m_peer.command(line, output, timeoutMs);
    QCoreApplication::processEvents();
    return done;
}

bool EmulatedDevices::waitForLine(const QString &pattern, int fromLine, int timeoutMs, QString *found)
{
    return m_peer.waitForLine(QRegularExpression(pattern), fromLine, timeoutMs, found,
                              [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
}

QByteArray tileUnits(int units, int devicesPerUnit, const QByteArray &features)
{
    const QByteArray more = features.isEmpty() ? QByteArray() : ", " + features;
    QByteArray json = "{\"units\": [";
    int number = 1;
    for (int unit = 0; unit < units; ++unit) {
        if (unit)
            json += ", ";
        json += QStringLiteral("{\"mac\": \"02:00:00:00:0a:%1\", \"statusVersion\": \"1.0\", "
                               "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, \"devices\": [")
                    .arg(unit + 1, 2, 16, QLatin1Char('0'))
                    .toLatin1();
        for (int device = 0; device < devicesPerUnit; ++device, ++number) {
            if (device)
                json += ", ";
            json += QStringLiteral("{\"typeKey\": [1, 10, 1], \"flags\": 3, \"features\": {\"0\": \"%1\"")
                        .arg(number, 4, 16, QLatin1Char('0'))
                        .toLatin1()
                + more + "}}";
        }
        json += "]}";
    }
    return json + "]}";
}

void OperatorTest::SetUp()
{
    ASSERT_TRUE(g_program && g_program->startFailure().isEmpty())
        << (g_program ? qPrintable(g_program->startFailure()) : "no program");
    ASSERT_TRUE(program().openFreshShow());
    window()->setView(MainWindow::Setup);
    QCoreApplication::processEvents();
}

void OperatorTest::TearDown()
{
    // Whatever a test left switched on goes back to live video before the next show.
    program().closeShow();
    // A mouse button a case left pressed would hold off what the next one does (the plan's
    // space-bar drag asks that no button is down): it is released where the window system would.
    if (QWindow *handle = window() ? window()->windowHandle() : nullptr) {
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (QApplication::mouseButtons() & button)
                QTest::mouseRelease(handle, button, Qt::NoModifier, QPoint(1, 1));
    }
    QCoreApplication::processEvents();
}

QByteArray fourUnpatchedTiles(const char *unitMac)
{
    QByteArray json = QByteArray("{\"units\": [{\"mac\": \"") + unitMac
                      + "\", \"statusVersion\": \"1.0\", "
                        "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, \"devices\": [";
    for (int device = 0; device < 4; ++device) {
        if (device)
            json += ", ";
        json += QStringLiteral("{\"typeKey\": [1, 10, 1], \"flags\": 3, \"features\": {\"0\": \"%1\"}}")
                    .arg(101 + device, 4, 16, QLatin1Char('0'))
                    .toLatin1();
    }
    return json + "]}]}";
}

} // namespace Operator

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!KelTest::applyShardArgument(argc, argv, KEL_OPERATOR_CASE_TIMES))
        return 2;
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    Operator::g_qtMessages = qInstallMessageHandler(&Operator::failOnArgumentMismatch);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Private, empty folders: settings, data, the runtime folder (0700) and the documents. A
    // second start may be given folders that outlive it, for a later start to find.
    QTemporaryDir root;
    const QString keptHome = qEnvironmentVariableIsSet(Operator::kSecondStartVariable)
        ? qEnvironmentVariable(Operator::kKeptHomeVariable)
        : QString();
    const QString home = keptHome.isEmpty() ? root.path() : keptHome;
    KelTest::usePrivateHome(home, {QStringLiteral("Documents"), QStringLiteral("shows")});
#ifdef KEL_RUDAR_STAND_IN_ROOT
    // The media-server capture library's stand-in: the engine's capture shows what it is given.
    qputenv("TESSELLADIR", QByteArrayLiteral(KEL_RUDAR_STAND_IN_ROOT));
#endif

    // The test network comes first: the program lists the adapters of the namespace it starts in.
    // A copy started on its starter's adapter (kStarterNetworkVariable) enters that namespace instead.
    QString networkSkip;
    std::unique_ptr<KelTest::NetworkNamespaces> network;
    QString adapterLink;
    const QStringList starterNetwork =
        qEnvironmentVariable(Operator::kStarterNetworkVariable).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (starterNetwork.size() == 2) {
        networkSkip = QStringLiteral("a copy on its starter's network builds none of its own");
        if (KelTest::NetworkNamespaces::enterNamespace(starterNetwork[0]))
            adapterLink = starterNetwork[1];
    } else {
        network = std::make_unique<KelTest::NetworkNamespaces>();
        if (!network->setUp() || !network->enterController()) {
            networkSkip = network->skipReason();
            network.reset();
        } else {
            adapterLink = network->controllerLink();
        }
    }
    const QString settingsFile = home + QStringLiteral("/config/Zephon Rorovedurori/R6-UD.conf");
    // A start given a settings file, or a lock file beside it, that is no file (a FIFO, a
    // folder) is seeded with nothing: the seed would wait on it.
    const auto fileOrNothing = [](const QString &path) {
        const QFileInfo info(path);
        return !info.exists() || info.isFile();
    };
    const bool seedable = fileOrNothing(settingsFile) && fileOrNothing(settingsFile + QStringLiteral(".lock"));
    if (!adapterLink.isEmpty() && seedable) {
        const QString mac = QNetworkInterface::interfaceFromName(adapterLink).hardwareAddress();
        const QString value = QString::number(QString(mac).remove(QLatin1Char(':')).toULongLong(nullptr, 16));
        QSettings seed(settingsFile, QSettings::IniFormat);
        seed.setValue(Operator::settingsGroup() + QStringLiteral("T6OutputInterface"), value);
        seed.setValue(Operator::settingsGroup() + QStringLiteral("eDMXInterface"), value);
    }

    int result = 1;
    {
        Operator::ComposedProgram composed;
        Operator::g_program = &composed;
        composed.attach(nullptr, network.get(), networkSkip, home + QStringLiteral("/shows"));
        QString error;
        const QString firstShow = composed.writeShow(Operator::WallShow(), &error);
        if (firstShow.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        static char programName[] = "kel_app";
        // Named as an operator in a terminal names it: relative to the folder they are in.
        QByteArray showArgument = QDir::current().relativeFilePath(firstShow).toLocal8Bit();
        // A second start (Operator::startAgain) has opened a show before, and may name another.
        const bool secondStart = qEnvironmentVariableIsSet(Operator::kSecondStartVariable);
        // Or a start with no show named, whose newest recent show another copy holds.
        const QString heldRecentShow =
            secondStart ? qEnvironmentVariable(Operator::kHeldRecentShowVariable) : QString();
        if (secondStart) {
            if (seedable) {
                QSettings seed(settingsFile, QSettings::IniFormat);
                seed.setValue(Operator::versionGroup() + FileOperationsDialog::recentShowKey(0),
                              heldRecentShow.isEmpty() ? firstShow : heldRecentShow);
            }
            if (!qEnvironmentVariableIsEmpty(Operator::kCommandLineVariable))
                showArgument = qgetenv(Operator::kCommandLineVariable);
        }
        char *arguments[] = {programName, showArgument.data(), nullptr};
        int count = 2;
        if (!heldRecentShow.isEmpty()) {
            arguments[1] = nullptr;
            count = 1;
            composed.letCountDownRun();
        }
        KelApplication app(count, arguments);
        if (secondStart && !qEnvironmentVariableIsEmpty(Operator::kUserLibraryFilesVariable)) {
            // Put there as the operator puts a file: one already there as it is stays untouched.
            const QDir files(qEnvironmentVariable(Operator::kUserLibraryFilesVariable));
            for (const QString &name : files.entryList(QDir::Files)) {
                const QString target = QDir(AppPaths::userLibraryFolder()).filePath(name);
                if (Operator::contentsOf(target) == Operator::contentsOf(files.filePath(name)))
                    continue;
                QFile::remove(target);
                QFile::copy(files.filePath(name), target);
            }
        }
        composed.attach(&app, network.get(), networkSkip, home + QStringLiteral("/shows"));
        {
            const Operator::InstalledLibraryLock scanning(Operator::InstalledLibraryLock::Use::Scan);
            if (!composed.runStartUp(firstShow))
                std::fprintf(stderr, "start-up: %s\n", qPrintable(composed.startFailure()));
        }
        {
            Operator::UnexpectedBoxes unexpected;
            const Pylon::Prompt::ScopedHandler failing(&unexpected);
            result = RUN_ALL_TESTS();
        }
        if (app.started())
            composed.closeShow();
        Operator::g_program = nullptr;
    }
    if (network)
        network->tearDown();
    return result;
}
