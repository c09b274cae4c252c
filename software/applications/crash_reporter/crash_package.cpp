/*
 * Turns a crash into one compressed archive. create() checks its inputs, has writeCrashReportXml()
 * write the report to a temporary file in the crash folder, then adds the dump, that report and
 * the open show to an archive written through a QSaveFile. The shared client block is read twice
 * on the way, for the report's ApplicationInfo and for the show's path. Nothing appears under the
 * target name before the final commit.
 */
#include "crash_reporter/crash_package.h"

#include "crash_monitor/crash_files.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "kel_app/main/services/controller_model.h"
#include "pylon_core/file/file_archive.h"
#include "pylon_core/log/log.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QXmlStreamWriter>

#include <sys/stat.h>

namespace CrashPackage {
namespace {

// Only Packable makes a failed add fatal. None and Other both let the package go ahead without a
// show, and Other also leaves a debug line.
enum class ShowKind { None, Packable, Other };

// A show that is there as a file or folder goes in; a link or anything else is not followed.
ShowKind showKind(const QString &path)
{
    struct stat info {};
    // Any lstat failure counts as no show, so one deleted since the crash does not stop the
    // package.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return ShowKind::None;
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ? ShowKind::Packable : ShowKind::Other;
}

} // namespace

QString platformText()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ')
           + QSysInfo::kernelVersion() + QLatin1Char(')');
}

bool writeCrashReportXml(QIODevice *device, const ReportRecord &record, const QString &namespaceUri)
{
    QXmlStreamWriter xml(device);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(namespaceUri, QStringLiteral("CrashReport"));
    xml.writeTextElement(QStringLiteral("Date"), record.crashTime.toString(QStringLiteral("dd/MM/yyyy")));
    xml.writeTextElement(QStringLiteral("Time"), record.crashTime.toString(QStringLiteral("hh:mm:ss")));
    if (record.block) {
        const SharedClientInfo::Contents info = SharedClientInfo::read(record.block);
        xml.writeStartElement(QStringLiteral("ApplicationInfo"));
        xml.writeTextElement(QStringLiteral("Device"), Platform::deviceTypeName(info.modelCode));
        xml.writeTextElement(QStringLiteral("Serial"), info.serialNumber);
        xml.writeTextElement(QStringLiteral("Version"), Pylon::SoftwareVersion::toString(info.version, true));
        xml.writeTextElement(QStringLiteral("Platform"), platformText());
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("OutputLog"));
    // The writer escapes markup, so a log line "a<b" is stored as "a&lt;b". No lines at all leave
    // an empty OutputLog element.
    for (const QString &line : record.logLines)
        xml.writeTextElement(QStringLiteral("Entry"), line);
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("Comments"), record.comments);
    xml.writeEndElement();
    xml.writeEndDocument();
    // The writer remembers a failed write, so one check covers all of those above. Bytes still in
    // the device's buffer are not covered, which is why create() flushes as well.
    return !xml.hasError();
}

bool create(const QString &packagePath, const Input &input)
{
    Pylon::logPrintLevel(0, "Creating dump package\n");
    if (!input.block) {
        qDebug("Error: cannot access shared memory segment");
        return false;
    }
    if (!CrashFiles::isRegularFileIn(input.facts.dumpPath, input.crashFolder)) {
        qDebug("Error: dump file not found");
        return false;
    }
    // Deleted when `report` goes out of scope, on success and failure alike, so it has to outlive
    // the archive that reads it by name.
    QTemporaryFile report(input.crashFolder + QStringLiteral("/report-XXXXXX.xml"));
    if (!report.open()) {
        qDebug("Error: cannot create temporary file");
        return false;
    }
    const ReportRecord record{input.facts.crashTime, input.block, input.facts.logLines, input.comments};
    if (!writeCrashReportXml(&report, record, input.namespaceUri) || !report.flush()) {
        qDebug("Error: cannot write the crash report");
        return false;
    }
    // Closing keeps the temporary file and its name, which archive.add() needs below.
    report.close();

    const QString showPath = SharedClientInfo::read(input.block).showPath;
    const ShowKind show = showKind(showPath);
    if (show == ShowKind::Other)
        qDebug("The show path is neither a file nor a folder; left out of the package");

    QSaveFile package(packagePath);
    if (!package.open(QIODevice::WriteOnly))
        return false;
    Pylon::FileArchive archive;
    if (!archive.open(Pylon::FileArchive::Write, &package, Pylon::FileArchive::TarGzip)) {
        package.cancelWriting();
        return false;
    }
    // The chain stops at the first part that fails. A show that is not Packable counts as added.
    const bool added = archive.add(input.facts.dumpPath)
                       && archive.add(report.fileName(), QStringLiteral("report.xml"))
                       && (show != ShowKind::Packable || archive.add(showPath));
    // Closed even after a failed add, and before the commit: the end of the compressed stream can
    // only be written once the last entry is in, so this result counts as much as the adds.
    const bool closed = archive.close();
    if (!added || !closed) {
        qDebug("Error: cannot add every part of the crash package: %s", qPrintable(archive.errorString()));
        package.cancelWriting();
        return false;
    }
    return package.commit();
}

} // namespace CrashPackage
