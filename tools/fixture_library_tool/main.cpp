// Loads one or more device-type library folders in order and lists what the library holds.

#include "library_listing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

int main(int argc, char **argv)
{
    // The application object has to exist before process(app) reads the arguments from it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fixture_library_tool"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Loads device-type library folders in order and lists the fixture types and loader messages."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folders"), QStringLiteral("Library folders, installed folder first."),
                                 QStringLiteral("folder..."));
    parser.process(app);
    const QStringList folders = parser.positionalArguments();
    // showHelp ends the process with status 2, so printLibrary never gets an empty list.
    if (folders.isEmpty())
        parser.showHelp(2);

    // The stream buffers its text; its destructor flushes it when main returns, after the status
    // is known.
    QTextStream out(stdout);
    return printLibrary(folders, out) ? 0 : 1;
}
