// show_tool: opens a show (binary or text file, or a folder), prints its arrays and
// objects, and converts it to another form; with --library it lists device-type library
// folders instead.

#include "library_listing.h"
#include "mvr_commands.h"
#include "show_printer.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_exception.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/fixed_places.h"
#include "show_objects/objects/project/show_numbers.h"
#include "pylon_core/archive/startup/program_constants.h"
#include "pylon_core/file/regular_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

namespace {

// Why the conversion to `target` in this form cannot be made; empty when it can. A single file's
// name tells its form when it is read back, so it must end in that form's suffix.
QString conversionRefusal(const Archive::Database &database, const QString &target, const QString &format,
                          const QString &layout)
{
    if (!format.isEmpty() && format != QStringLiteral("binary") && format != QStringLiteral("text"))
        return QStringLiteral("the format is \"binary\" or \"text\", not \"%1\": nothing was written").arg(format);
    if (layout != QStringLiteral("file") && layout != QStringLiteral("folder"))
        return QStringLiteral("the layout is \"file\" or \"folder\", not \"%1\": nothing was written").arg(layout);
    // A FIFO or a device, or a link to one, is no place for a show: the save would replace what
    // another program uses (or, written through, block or never end).
    const QString kind = Pylon::specialFileRefusal(target);
    if (!kind.isEmpty())
        return QStringLiteral("\"%1\" cannot be written: %2. Nothing was written.").arg(target, kind);
    if (layout != QStringLiteral("file"))
        return QString();
    const bool binary = format.isEmpty() ? database.isBinary() : format == QStringLiteral("binary");
    const QString &suffix = binary ? database.binarySuffix() : database.textSuffix();
    if (QFileInfo(target).suffix() == suffix)
        return QString();
    return QStringLiteral("a %1 show file's name ends in \".%2\": nothing was written to %3")
        .arg(binary ? QStringLiteral("binary") : QStringLiteral("text"), suffix, target);
}

// What the open check says of the show written at `path`, read back as the program reads it;
// the reader's refusal where it reads no further.
QString copyReason(const QString &binarySuffix, const QString &path)
{
    try {
        const uint32_t id = Archive::createDatabase(Archive::showDatabaseConfig(binarySuffix), Archive::showArrayTable());
        Archive::OpenRequest request;
        request.path = path;
        request.version = Archive::ShowFileVersion;
        Archive::getDatabase(id).open(request);
        return ShowObjects::unusableShowReason(id);
    } catch (const Archive::archive_exception &e) {
        return QString::fromStdString(e.reason());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("show_tool"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Prints a show file and converts it to another form."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("show"), QStringLiteral("Show file (.t6show, .kel, .ket) or folder."));
    const QCommandLineOption convert(QStringLiteral("convert"), QStringLiteral("Write the show to <path>."),
                                     QStringLiteral("path"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("binary or text (default: as read)."),
                                    QStringLiteral("format"));
    const QCommandLineOption layout(QStringLiteral("layout"), QStringLiteral("file or folder (default: as read)."),
                                    QStringLiteral("layout"));
    const QCommandLineOption summary(QStringLiteral("summary"), QStringLiteral("Print slots only, not object content."));
    const QCommandLineOption library(QStringLiteral("library"),
                                     QStringLiteral("Load a device-type library folder (repeat: installed folder first, "
                                                    "then the user folder) and print its fixture types and loader "
                                                    "messages."),
                                     QStringLiteral("folder"));
    const QCommandLineOption exportMvrOption(QStringLiteral("export-mvr"),
                                             QStringLiteral("Export the show's fixtures to an MVR file with the "
                                                            "collection's defaults (no wizard)."),
                                             QStringLiteral("path"));
    const QCommandLineOption importMvrOption(QStringLiteral("import-mvr"),
                                             QStringLiteral("Print the rows, numbers, positions, rotations and "
                                                            "patches an MVR import would apply; nothing is changed."),
                                             QStringLiteral("path"));
    const QCommandLineOption gdtf(QStringLiteral("gdtf"),
                                  QStringLiteral("GDTF library folder for the MVR options (repeat: installed first)."),
                                  QStringLiteral("folder"));
    const QCommandLineOption deviceTypes(QStringLiteral("device-types"),
                                         QStringLiteral("Device-type library folder for the MVR options (repeat)."),
                                         QStringLiteral("folder"));
    const QCommandLineOption mapping(QStringLiteral("mapping"),
                                     QStringLiteral("MVR mapping mode 0-5 (default: the show's)."), QStringLiteral("mode"));
    const QCommandLineOption scaling(QStringLiteral("scaling"),
                                     QStringLiteral("MVR scaling mode 0-2 (default: the show's)."), QStringLiteral("mode"));
    const QCommandLineOption mvrType(QStringLiteral("mvr-type"),
                                     QStringLiteral("For --import-mvr: map the MVR spec onto a device type, as the "
                                                    "wizard's type page does: \"SPEC=TYPE\" or \"SPEC=TYPE@MODE\" "
                                                    "(repeat)."),
                                     QStringLiteral("choice"));
    parser.addOptions({convert, format, layout, summary, library, exportMvrOption, importMvrOption, gdtf, deviceTypes,
                       mapping, scaling, mvrType});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (parser.isSet(library))
        return printLibrary(parser.values(library), out) ? 0 : 1;
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 1) {
        parser.showHelp(2);
    }
    const QString path = arguments.first();
    const QString binarySuffix =
        QFileInfo(path).suffix() == Pylon::olderShowSuffix() ? Pylon::olderShowSuffix() : Pylon::currentShowSuffix();
    try {
        // Every show class and template record, as the program registers them.
        ShowObjects::registerShowTypes();
        const uint32_t id = Archive::createDatabase(Archive::showDatabaseConfig(binarySuffix),
                                                    Archive::showArrayTable());
        Archive::Database &database = Archive::getDatabase(id);
        // The fixtures of a show are read against their types.
        QStringList loadErrors;
        for (const QString &folder : parser.values(deviceTypes))
            FixtureLibrary::instance().load(folder, loadErrors);
        Archive::OpenRequest request;
        request.path = path;
        request.version = Archive::ShowFileVersion;
        database.open(request);
        out << "file version: " << request.fileVersion << "\n";
        // A show the program refuses to open is still printed and converted, as it is, so that
        // it can be mended in its text form; the conversion fails all the same, and its copy is
        // refused again for the same reason. The MVR commands compute with its numbers and refuse
        // it as the program does. A damaged show is not converted: a fixture directory holding a
        // number that is none is not kept as the file holds it (a copy would drop the entry and
        // open without a word), and a fixed place holding another class's object would be
        // written on as the show it is not.
        const QString unusable = ShowObjects::unusableShowReason(id);
        QString damage = ShowObjects::misplacedObjectReason(id);
        if (damage.isEmpty())
            damage = ShowObjects::unusableDirectoryReason(id);
        if (damage.isEmpty())
            damage = ShowObjects::repeatedDirectoryKeyReason(id);
        const bool mvr = parser.isSet(exportMvrOption) || parser.isSet(importMvrOption);
        if (!unusable.isEmpty()) {
            out.flush();
            err << "show_tool: " << unusable << "\n";
            err.flush();
            if (mvr)
                return 1;
        }
        if (mvr) {
            MvrToolSetup setup;
            setup.gdtfFolders = parser.values(gdtf);
            setup.mappingMode = parser.isSet(mapping) ? parser.value(mapping).toInt() : -1;
            setup.scalingMode = parser.isSet(scaling) ? parser.value(scaling).toInt() : -1;
            setup.typeChoices = parser.values(mvrType);
            const bool ok = parser.isSet(exportMvrOption) ? exportMvr(parser.value(exportMvrOption), setup, out, err)
                                                         : printMvrImport(parser.value(importMvrOption), setup, out, err);
            out.flush();
            err.flush();
            return ok ? 0 : 1;
        }
        printShow(database, out, !parser.isSet(summary));
        out.flush();

        if (parser.isSet(convert) && !damage.isEmpty()) {
            if (unusable.isEmpty())
                err << "show_tool: " << damage << "\n";
            err << "show_tool: nothing was written to " << parser.value(convert) << ": the show is damaged\n";
            err.flush();
            return 1;
        }
        // A show the program refuses is printed, and still is refused.
        if (!parser.isSet(convert))
            return unusable.isEmpty() ? 0 : 1;
        if (parser.isSet(convert)) {
            // Without options the target's suffix tells the form: a show suffix gives a
            // single file of that format, anything else a folder.
            const QString targetSuffix = QFileInfo(parser.value(convert)).suffix();
            const bool binaryTarget = targetSuffix == database.binarySuffix();
            const bool textTarget = targetSuffix == database.textSuffix();
            QString formatName = parser.value(format);
            QString layoutName = parser.value(layout);
            if (formatName.isEmpty() && (binaryTarget || textTarget))
                formatName = binaryTarget ? QStringLiteral("binary") : QStringLiteral("text");
            if (layoutName.isEmpty())
                layoutName = binaryTarget || textTarget ? QStringLiteral("file") : QStringLiteral("folder");
            const QString refusal = conversionRefusal(database, parser.value(convert), formatName, layoutName);
            if (!refusal.isEmpty()) {
                err << "show_tool: " << refusal << "\n";
                return 1;
            }
            const int formatCode = formatName.isEmpty() ? 0 : formatName == QStringLiteral("binary") ? 1 : 2;
            const int layoutCode = layoutName == QStringLiteral("file") ? 1 : 2;
            database.saveTo(parser.value(convert), Archive::ShowFileVersion, formatCode, layoutCode, true);
            out << "written: " << parser.value(convert) << "\n";
            if (!unusable.isEmpty()) {
                out.flush();
                // Said only of a copy that holds what the show holds: read back, it is refused
                // for the same reason.
                const QString copy = copyReason(binarySuffix, parser.value(convert));
                if (copy == unusable)
                    err << "show_tool: " << parser.value(convert)
                        << " was written as the show is: the program refuses it for the same reason\n";
                else
                    err << "show_tool: " << parser.value(convert)
                        << " was written, but it does not hold the show as it is: read back, "
                        << (copy.isEmpty() ? QStringLiteral("it opens") : copy) << "\n";
                return 1;
            }
        }
    } catch (const Archive::archive_exception &e) {
        // What the program says of the same show: the cause, where the archive knows it.
        err << "show_tool: " << QString::fromStdString(e.reason()) << "\n";
        return 1;
    } catch (const std::exception &e) {
        err << "show_tool: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
