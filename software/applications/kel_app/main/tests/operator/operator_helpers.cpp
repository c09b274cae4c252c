#include "operator_helpers.h"

#include "composed_program.h"

#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"

#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "network/network_namespaces.h"
#include "widgets/card_button.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QToolBar>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace Operator {
namespace {

RecordedLines *g_debugRecorder = nullptr;

} // namespace

ModalScript::ModalScript()
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_steps.empty())
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !m_steps.front().matches(modal))
            return;
        const auto step = m_steps.front().act;
        m_steps.pop_front();
        step(modal);
    });
    m_timer.start();
}

QAction *toolBarAction(MainWindow *window, const QString &text)
{
    for (QAction *action : window->mainToolBar()->actions()) {
        if (namedOrShows(action, text))
            return action;
    }
    return nullptr;
}

RecordedLines::RecordedLines(bool debug) : m_debug(debug)
{
    if (m_debug) {
        g_debugRecorder = this;
        Pylon::setDebugOutputHandler(&RecordedLines::noteDebug);
    } else {
        Pylon::logAddSink(&RecordedLines::noteLog, this);
    }
}

RecordedLines::~RecordedLines()
{
    if (m_debug) {
        Pylon::setDebugOutputHandler(nullptr);
        g_debugRecorder = nullptr;
    } else {
        Pylon::logRemoveSink(&RecordedLines::noteLog, this);
    }
}

void RecordedLines::noteLog(uint32_t, int64_t, const char *text, void *context)
{
    auto *self = static_cast<RecordedLines *>(context);
    QMutexLocker lock(&self->m_mutex);
    self->m_lines << QString::fromUtf8(text);
}

void RecordedLines::noteDebug(const char *text)
{
    if (!g_debugRecorder)
        return;
    QMutexLocker lock(&g_debugRecorder->m_mutex);
    g_debugRecorder->m_lines << QString::fromUtf8(text);
}

QStringList RecordedLines::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

bool RecordedLines::contains(const QString &text) const
{
    QMutexLocker lock(&m_mutex);
    for (const QString &line : m_lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

bool sendArtDmx(uint16_t portAddress, const QByteArray &channels, int repeat, QString *error)
{
    KelTest::NetworkNamespaces *net = program().network();
    if (!net) {
        *error = program().networkSkipReason();
        return false;
    }
    QByteArray packet("Art-Net", 8);
    packet += char(0x00);
    packet += char(0x50); // OpDmx, low byte first
    packet += char(0);
    packet += char(14); // protocol version
    packet += char(0);  // sequence: off
    packet += char(0);  // physical
    packet += char(portAddress & 0xFF);
    packet += char((portAddress >> 8) & 0x7F);
    QByteArray data = channels.left(512);
    if (data.size() % 2)
        data += char(0);
    packet += char((data.size() >> 8) & 0xFF);
    packet += char(data.size() & 0xFF);
    packet += data;
    const QByteArray to = net->controllerIp().toLatin1();
    const QString peer = net->peerNamespace();
    QString failure;
    std::atomic<bool> done{false};
    // Only this thread moves into the peer's namespace; the program's events go on meanwhile.
    std::thread sender([&] {
        if (!KelTest::NetworkNamespaces::enterNamespace(peer)) {
            failure = QStringLiteral("cannot enter ") + peer;
            done.store(true);
            return;
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) {
            failure = QStringLiteral("no UDP socket");
            done.store(true);
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(6454);
        ::inet_pton(AF_INET, to.constData(), &address.sin_addr);
        for (int i = 0; i < repeat; ++i) {
            ::sendto(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&address), sizeof address);
            ::usleep(25000);
        }
        ::close(fd);
        done.store(true);
    });
    waitFor([&] { return done.load(); }, 60000);
    sender.join();
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    return true;
}

bool showfilesOperation(int operation)
{
    ModalScript script;
    script.when<FileOperationsDialog>([operation](FileOperationsDialog *dialog) {
        dialog->operationButton(FileOperationsDialog::ResultCode(operation))->click();
    });
    return trigger(findAction(program().mainWindow(), QStringLiteral("Showfiles")))
        && waitFor([&script] { return script.done(); });
}

::testing::AssertionResult convertToFolder(const QString &path)
{
    QString error;
    const QString single = program().writeShow(WallShow(), &error);
    if (single.isEmpty())
        return ::testing::AssertionFailure() << qPrintable(error);
    const KelTest::CommandResult converted = KelTest::runCommand(
        QStringLiteral(KEL_SHOW_TOOL),
        {single, QStringLiteral("--summary"), QStringLiteral("--layout"), QStringLiteral("folder"),
         QStringLiteral("--convert"), path},
        30000, [] { QCoreApplication::processEvents(); });
    if (converted.code != 0 || !QFileInfo(path).isDir())
        return ::testing::AssertionFailure() << qPrintable(converted.output);
    return ::testing::AssertionSuccess();
}

} // namespace Operator
