// A stand-in for the controller program in the end-to-end crash test: the real crash client
// with the real monitor, a filled shared block, then a crash of the asked kind.
//
//   crash_end_to_end_client <null-write|abort|slot-throw|recursion> <monitor folder> <show> <crash wait>

#include "kel_app/main/crash/crash_client.h"
#include "kel_app/main/crash/shared_client_info.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern "C" {
volatile int *volatile g_nowhere = nullptr;
volatile int g_depthLimit = 1 << 30;
}

__attribute__((noipa)) void endToEndNullWrite()
{
    *g_nowhere = 1;
}

__attribute__((noipa)) void endToEndAbort()
{
    // Called through a pointer and followed by a store, so that this frame stays on the
    // stack instead of becoming a jump.
    void (*volatile stop)() = std::abort;
    stop();
    g_depthLimit = 0;
}

__attribute__((noipa)) int endToEndRecursion(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth > g_depthLimit)
        return frame[0];
    return endToEndRecursion(depth + 1) + frame[0];
}

class EndToEndThrower : public QObject
{
    Q_OBJECT
public slots:
    __attribute__((noipa)) void throwFromSlot() { throw std::runtime_error("thrown out of a slot"); }
};

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 5)
        return 2;
    CrashClient client({QString::fromLocal8Bit(argv[2]), QString::fromLatin1(CrashClient::kMonitorFileName),
                        QString::fromLatin1(CrashClient::kServiceKey)});
    if (!client.isOutOfProcess())
        return 3;
    uint8_t *block = SharedClientInfo::attach();
    if (!block)
        return 4;
    SharedClientInfo::writeStartup(block, QStringLiteral("E2E-1"), 2, Pylon::SoftwareVersion::program(), std::atoi(argv[4]));
    SharedClientInfo::writeShowPath(block, QFile::decodeName(argv[3]));

    const char *how = argv[1];
    if (!std::strcmp(how, "null-write"))
        endToEndNullWrite();
    else if (!std::strcmp(how, "abort"))
        endToEndAbort();
    else if (!std::strcmp(how, "recursion"))
        return endToEndRecursion(0);
    else if (!std::strcmp(how, "slot-throw")) {
        EndToEndThrower thrower;
        QTimer::singleShot(0, &thrower, &EndToEndThrower::throwFromSlot);
        return application.exec();
    }
    return 5;
}

#include "crash_end_to_end_client.moc"
