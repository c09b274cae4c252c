// device_network_tool --adapter <name> [--library <device-type folder>] [--firmware <folder>]
//
// Runs the node controller on one adapter and prints devices as they are added, change and
// go. Commands on stdin, one per line: list; join <mac> <device>; write <mac> <device> <id>
// <hex>; renumber <mac> <device> <number>; reset <mac> <device>; flash <mac> <device>
// (the bundle of the type's selected version in the firmware folder); wait <ms>; quit.
// Needs CAP_NET_RAW for the adapter.
#include "device_network_session.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"adapter", "Network interface of the devices.", "name"});
    parser.addOption({"library", "Folder of device-type files.", "folder"});
    parser.addOption({"firmware", "Folder of firmware bundles.", "folder"});
    parser.process(app);
    if (!parser.isSet("adapter")) {
        std::fprintf(stderr, "device_network_tool: --adapter is required\n");
        return 2;
    }
    NetworkAdapters::enumerate();
    const int adapter = NetworkAdapters::indexOfName(parser.value("adapter").toStdString());
    if (adapter < 0) {
        std::fprintf(stderr, "device_network_tool: no adapter %s\n", qPrintable(parser.value("adapter")));
        return 2;
    }
    if (parser.isSet("library")) {
        QStringList errors;
        FixtureLibrary::instance().load(parser.value("library"), errors);
        for (const QString& error : errors)
            std::fprintf(stderr, "library: %s\n", qPrintable(error));
    }
    Archive::DatabaseConfig config = Archive::showDatabaseConfig(Pylon::currentShowSuffix());
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    Archive::createDatabase(config, Archive::showArrayTable());

    DeviceNetworkSession session(adapter, parser.value("firmware"));
    if (!session.start()) {
        std::fprintf(stderr, "device_network_tool: the adapter could not be opened\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (!session.execute(line)) {
                app.quit();
                return;
            }
        }
    });
    return app.exec();
}
