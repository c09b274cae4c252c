// thermal_peer: a headless thermal controller on one adapter, for tests of the partner
// exchange. Commands on stdin, one per line:
//   temp <group|*> <celsius>   every device of the group (or all) reports the temperature
//   recalculate                a full recalculation and broadcast now
//   quit
// With "--mode global" the groups' panels throttle as the one global group.
// Lines on stdout: "ready <own address> open|closed", "limit <group> local <l> effective <e>
// status <s>" when a group's limit changes (group "*" in global mode), "level <fixture> <level>" as ramps move, and
// "merge <sender> <group>=<value> ..." for every partner datagram taken in.
#include "thermal_peer_session.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

uint32_t parseAddress(const QString& text, bool& ok)
{
    const QStringList p = text.split(QLatin1Char('.'));
    ok = p.size() == 4;
    uint32_t a = 0;
    for (const QString& part : p) {
        bool partOk = false;
        const uint v = part.toUInt(&partOk);
        ok = ok && partOk && v < 256;
        a = a << 8 | v;
    }
    return a;
}

int usage()
{
    std::fprintf(stderr, "usage: thermal_peer --adapter NAME [--group NAME[:COUNT]]... [--partner IP]... [--speed N] [--mode group|global]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ThermalPeerSession::Options options;
    // Group names are UTF-8 whatever the locale says.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size())
            return usage();
        const QString value = args[++i];
        if (a == QLatin1String("--adapter")) {
            options.adapter = value;
        } else if (a == QLatin1String("--group")) {
            const int colon = value.lastIndexOf(QLatin1Char(':'));
            const int count = colon > 0 ? value.mid(colon + 1).toInt() : 1;
            if (count < 1 || count > 200)
                return usage();
            options.groups.emplace_back(colon > 0 ? value.left(colon) : value, count);
        } else if (a == QLatin1String("--partner")) {
            bool ok = false;
            options.partners.push_back(parseAddress(value, ok));
            if (!ok)
                return usage();
        } else if (a == QLatin1String("--mode")) {
            if (value != QLatin1String("group") && value != QLatin1String("global"))
                return usage();
            options.globalMode = value == QLatin1String("global");
        } else if (a == QLatin1String("--speed")) {
            options.speed = value.toInt();
            if (options.speed < 1 || options.speed > 1000)
                return usage();
        } else {
            return usage();
        }
    }
    if (options.adapter.isEmpty())
        return usage();

    ThermalPeerSession session(options);
    if (!session.start())
        return 1;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit(); // the driver went away
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line == QLatin1String("quit")) {
                app.quit();
                return;
            }
            if (!session.command(line))
                std::fprintf(stderr, "thermal_peer: unknown command: %s\n", qPrintable(line));
        }
    });
    return app.exec();
}
