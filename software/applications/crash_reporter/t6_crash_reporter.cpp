/*
 * Carries one crash from hand-off to clean-up. readHandoff() has to come first: it fills m_facts
 * and takes the hold on the dump. reportCrash() then either saves a package unattended and
 * finishes, or opens the dialog, whose signals lead to sendByMail(), saveAs() and shutdown().
 * Saving and mailing both build their package in createDumpPackage(). The outcome is kept in
 * m_dumpSaved and m_answered, which the destructor reads to decide what becomes of the dump.
 */
#include "crash_reporter/t6_crash_reporter.h"

#include "crash_monitor/crash_files.h"
#include "crash_reporter/crash_package.h"
#include "crash_reporter/crash_report_widget.h"
#include "crash_reporter/mail_handoff.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "prompt/prompt.h"
#include "pylon_core/file/regular_file.h"
#include "pylon_core/log/log.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// QSettings takes the part before the slash as the group, so both keys sit under [CrashReporter]
// in the ini file.
const char *const kServiceAddressKey = "CrashReporter/ServiceAddress";
const char *const kNamespaceKey = "CrashReporter/ReportNamespace";
const char *const kDefaultServiceAddress = "service@zephon.com";
const char *const kDefaultNamespace = "http://www.zephon.com";

} // namespace

T6CrashReporter::T6CrashReporter(const Setup &setup, QObject *parent)
    : QObject(parent), m_setup(setup)
{
}

T6CrashReporter::~T6CrashReporter()
{
    // The dialog is created without a parent, so it is freed here if it is still there. An
    // unattended run creates none, and deleting null does nothing.
    delete m_dialog.data();
    // m_hold is a member and is released only after this body, so the dump is deleted or renamed
    // while still locked. Released earlier, an unmarked dump could be offered again in between.
    removeCrashFiles();
}

// A saved dump is deleted even if Exit followed, since the package holds a copy. Exit without a
// save marks it, so "x-offered.dump" becomes "x-offered-reported.dump". With neither flag set the
// dump keeps its name.
void T6CrashReporter::removeCrashFiles()
{
    if (CrashFiles::isRegularFileIn(mailPackagePath(), m_setup.crashFolder))
        QFile::remove(mailPackagePath());
    if (!CrashFiles::isRegularFileIn(m_facts.dumpPath, m_setup.crashFolder))
        return;
    // A dump that only went to the mail client stays: nobody can tell whether it was sent.
    if (m_dumpSaved)
        QFile::remove(m_facts.dumpPath);
    else if (m_answered)
        UnreportedDumps::markReported(m_facts.dumpPath);
}

T6CrashReporter::Setup T6CrashReporter::setupFromSettings(const QString &crashFolder)
{
    // Read from the user's own file alone, judged first: a FIFO there (or at the organisation-wide
    // or system-wide files QSettings would also read) would hold the reporter before it connects.
    // One that is no file is named and the defaults stand.
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                             .filePath(QStringLiteral("Zephon/t6_reporter.ini"));
    const QString kind = Pylon::specialFileRefusal(path);
    if (!kind.isEmpty())
        Pylon::logPrint(Pylon::LogSystemCritical, "Settings cannot be kept: the file %s cannot be used: %s\n",
                        qPrintable(QDir::toNativeSeparators(path)), qPrintable(kind));
    Setup setup;
    setup.crashFolder = crashFolder;
    setup.serviceAddress = QLatin1String(kDefaultServiceAddress);
    setup.namespaceUri = QLatin1String(kDefaultNamespace);
    if (kind.isEmpty()) {
        const QSettings settings(path, QSettings::IniFormat);
        // The default already in `setup` is the fallback, so a missing key keeps it. A key that is
        // present but empty replaces it with an empty text.
        setup.serviceAddress = settings.value(QLatin1String(kServiceAddressKey), setup.serviceAddress).toString();
        setup.namespaceUri = settings.value(QLatin1String(kNamespaceKey), setup.namespaceUri).toString();
    }
    setup.sharedBlockKey = QString::fromLatin1(SharedClientInfo::kKey);
    return setup;
}

// Attaches on each call, and the result can be null: reportCrash() tests for that itself, and
// CrashPackage::create() refuses a null block.
const uint8_t *T6CrashReporter::sharedBlock() const
{
    return SharedClientInfo::attach(SharedClientInfo::kSize, m_setup.sharedBlockKey);
}

void T6CrashReporter::readHandoff(const QString &path)
{
    QFile file(path);
    // Never waited on: a FIFO or a device (or a link to one) in its place is named and left.
    QString refusal;
    if (Pylon::openRegularFile(file, path, &refusal)) {
        m_facts = HandoffFile::read(&file);
        Pylon::logPrintLevel(0, "Read crash report data\n");
    } else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // Reached for a thing that exists but was refused, and for a dangling link, which exists()
        // alone would miss. A path with nothing behind it passes in silence. Either way m_facts
        // stays as it was and the steps below still run.
        Pylon::logPrint(Pylon::LogSystemCritical, "The crash hand-off %s cannot be read: %s\n", qPrintable(path),
                        qPrintable(refusal));
    }
    // The lock is taken before the hand-off file is deleted and before any dialog opens, so the
    // dump is covered for as long as the operator takes to answer.
    if (CrashFiles::isRegularFileIn(m_facts.dumpPath, m_setup.crashFolder))
        m_hold = std::make_unique<UnreportedDumps::Hold>(m_facts.dumpPath);
    file.close();
    // Only our own hand-off files are ours to delete: a name given from elsewhere is not.
    if (CrashFiles::isRegularFileIn(path, m_setup.crashFolder))
        QFile::remove(path);
}

void T6CrashReporter::reportCrash()
{
    Pylon::logPrintLevel(0, "Crash reported\n");
    const uint8_t *block = sharedBlock();
    const SharedClientInfo::Contents info = SharedClientInfo::read(block);
    // Unattended when there is no block to show, or when an initialised program left crashWait at
    // 0. A crashWait of 0 without `initialised` still opens the dialog, as does any other
    // crashWait.
    if (!block || (info.crashWait == 0 && info.initialised)) {
        autoSave();
        Pylon::logPrintLevel(0, "Restarting T6\n");
        emit finished();
        return;
    }
    m_dialog = new CrashReportWidget(m_setup.serviceAddress);
    m_dialog->setCrashTime(m_facts.crashTime);
    m_dialog->setRestarted(m_earlierRun);
    m_dialog->showClientInfo(block);
    connect(m_dialog, &CrashReportWidget::sendRequested, this, &T6CrashReporter::sendByMail);
    connect(m_dialog, &CrashReportWidget::saveRequested, this, &T6CrashReporter::saveAs);
    connect(m_dialog, &CrashReportWidget::shutdownRequested, this, &T6CrashReporter::shutdown);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setWindowTitle(tr("T6 Error Reporter"));
    m_dialog->resize(m_dialog->sizeHint());
    m_dialog->show();
}

bool T6CrashReporter::autoSave()
{
    Pylon::logPrintLevel(0, "Auto-saving crash report\n");
    // Set before the attempt, so after a failed save the dump is still marked as reported and not
    // offered at every later start.
    m_answered = true;
    const QString folder = QDir::currentPath() + QLatin1Char('/');
    QDir().mkpath(folder);
    QString name;
    // Takes the lowest free number: with 0 and 2 present the new file is "Crash Report 1.cdp". A
    // dangling link counts as taken, though exists() says false for it.
    for (int n = 0;; ++n) {
        name = folder + QStringLiteral("Crash Report %1.cdp").arg(n);
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            break;
    }
    if (createDumpPackage(name))
        m_dumpSaved = true;
    else
        qDebug("There was a problem auto-saving the crash report to %s", qPrintable(name));
    return true;
}

bool T6CrashReporter::saveAs()
{
    Pylon::logPrintLevel(0, "Saving crash report\n");
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    QString name = Pylon::Prompt::saveFileName(QApplication::activeWindow(), tr("Save crash dump file"),
                                              documents.isEmpty() ? QString() : documents.first());
    // An empty name means nothing was chosen; the dialog stays open and no flag changes.
    if (name.isEmpty())
        return false;
    // The test is case-sensitive: "crash" becomes "crash.cdp", and "crash.CDP" becomes
    // "crash.CDP.cdp".
    if (!name.endsWith(QLatin1String(".cdp")))
        name += QLatin1String(".cdp");
    // Judged again under the name written: the extension added here may name a FIFO or a
    // device, or a link to one, which the package would wait on or replace.
    const QString kind = Pylon::specialFileRefusal(name);
    if (!kind.isEmpty()) {
        Pylon::Prompt::critical(QApplication::activeWindow(), tr("Error"),
                                tr("The crash report cannot be saved as %1: %2. Choose another name.").arg(name, kind));
        return false;
    }
    if (createDumpPackage(name)) {
        // Stays set even if a later save fails. The dump itself is only deleted in the destructor,
        // so Save and Email can be used again until then.
        m_dumpSaved = true;
        Pylon::Prompt::information(QApplication::activeWindow(), tr("Success"), tr("Crash report successfully saved."));
        return true;
    }
    Pylon::Prompt::critical(QApplication::activeWindow(), tr("Error"), tr("There was a problem saving the crash report."));
    return false;
}

QString T6CrashReporter::mailPackagePath() const
{
    return m_setup.crashFolder + QStringLiteral("/crash_log.cdp");
}

bool T6CrashReporter::sendByMail()
{
    Pylon::logPrintLevel(0, "Sending crash report\n");
    // The package of the previous Email goes now; this one stays for the mail client.
    QFile::remove(mailPackagePath());
    if (m_setup.crashFolder.isEmpty() || !createDumpPackage(mailPackagePath())) {
        Pylon::Prompt::critical(QApplication::activeWindow(), tr("Error"),
                                tr("There was a problem creating a crash report package to attach to the email."));
        return false;
    }
    const QString workingFolder = QDir::currentPath();
    MailHandoff::Message message;
    message.recipientName = QStringLiteral("Zephon service department");
    message.recipientAddress = m_setup.serviceAddress;
    message.subject = QStringLiteral("R6-UD Crash Report");
    message.text = tr("Your R6-UD crash report is attached to this email.");
    message.attachmentPath = mailPackagePath();
    // Neither flag is set by mailing. It is the Exit afterwards that gets the dump marked.
    const bool handed = MailHandoff::send(message);
    // The current folder belongs to the whole process and is put back whatever send() answered.
    QDir::setCurrent(workingFolder);
    return handed;
}

bool T6CrashReporter::shutdown()
{
    Pylon::logPrintLevel(0, "Shutting down T6\n");
    // Set before finished() is emitted, because a receiver may destroy this object and the
    // destructor reads the flag.
    m_answered = true;
    emit finished();
    return true;
}

bool T6CrashReporter::createDumpPackage(const QString &packagePath)
{
    CrashPackage::Input input;
    input.facts = m_facts;
    input.block = sharedBlock();
    // Read at the moment of packaging, so each Save or Email carries the comment as typed by then.
    // An unattended save has no dialog and an empty comment.
    input.comments = m_dialog ? m_dialog->comments() : QString();
    input.crashFolder = m_setup.crashFolder;
    input.namespaceUri = m_setup.namespaceUri;
    return CrashPackage::create(packagePath, input);
}

// Null until reportCrash() opens the dialog, and throughout an unattended run.
CrashReportWidget *T6CrashReporter::dialog() const
{
    return m_dialog.data();
}
