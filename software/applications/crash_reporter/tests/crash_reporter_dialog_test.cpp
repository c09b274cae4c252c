/*
 * Drives the reporter through its dialog as an operator would, with clicks on named buttons and
 * scripted answers to its boxes, and checks the files, messages and signals that follow. Most
 * tests publish a shared block and call reported(), which passes the facts through a real hand-off
 * file and lets reportCrash() choose between the silent save and the dialog. Clean-up happens when
 * the reporter is destroyed, so tests of it end the reporter before they look at the crash folder.
 * The last test starts the built program itself. The working folder and environment belong to the
 * whole process, so changes to them are undone afterwards.
 */
#include "crash_reporter/crash_report_widget.h"
#include "crash_reporter/t6_crash_reporter.h"
#include "reporter_fixture.h"
#include "support/fifo_watchdog.h"
#include "support/hang_deadline.h"

#include "labels/icon_label.h"
#include "support/scripted_prompts.h"
#include "theme/apply_theme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Takes the place of the desktop's mail program. QDesktopServices calls the slot by its name, so
// "open" must match the string given to setUrlHandler(), and the class needs its Q_OBJECT and the
// moc include at the end.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// Keeps a changed environment variable or working folder to the one test.
class ScopedEnvironment
{
public:
    // The old value is read in the initialiser list, before the body overwrites it.
    ScopedEnvironment(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)) { qputenv(name, value); }
    ~ScopedEnvironment() { qputenv(m_name, m_old); }

private:
    // Kept as a pointer and used again in the destructor, so the name must outlive the object; the
    // tests pass literals.
    const char *m_name;
    QByteArray m_old;
};

class CrashReporterDialogTest : public ReporterFixture
{
protected:
    void SetUp() override
    {
        ReporterFixture::SetUp();
        // The reporter's own look, as its application installs it.
        Tessella::applyTheme(Tessella::Theme::Dark);
        m_savedFolder = QDir::currentPath();
        m_work = root() + QStringLiteral("/work");
        QDir().mkpath(m_work);
        // A silent save puts its package into the working folder, so a folder of the test's own
        // lets it count the packages and expect the first number to be 0.
        QDir::setCurrent(m_work);
    }
    void TearDown() override { QDir::setCurrent(m_savedFolder); }

    // A reporter that has read its hand-off file and reported the crash.
    std::unique_ptr<T6CrashReporter> reported(int *finishedCount = nullptr)
    {
        // The reporter gets the facts by way of a file, as it does from the monitor, so every test
        // that uses this method also covers the hand-off format.
        auto reporter = std::make_unique<T6CrashReporter>(setup());
        const QString handoff = m_crashFolder + QStringLiteral("/handoff-test");
        QFile file(handoff);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        HandoffFile::write(&file, m_facts);
        // Closed before the read, as QFile buffers what is written and the reporter opens the file
        // for itself.
        file.close();
        reporter->readHandoff(handoff);
        EXPECT_FALSE(QFile::exists(handoff)) << "the hand-off file is deleted once read";
        // The spy must be there before reportCrash(), because a silent save emits finished during
        // that call. It ends with this method, so a test that waits for a later signal makes its
        // own.
        QSignalSpy finished(reporter.get(), &T6CrashReporter::finished);
        reporter->reportCrash();
        if (finishedCount)
            *finishedCount = finished.count();
        return reporter;
    }
    // Gives null when there is no dialog, as after a silent save, or when no button has that
    // object name.
    QPushButton *button(T6CrashReporter &reporter, const char *name)
    {
        return reporter.dialog() ? reporter.dialog()->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    }

    QString m_savedFolder;
    QString m_work;
};

TEST_F(CrashReporterDialogTest, SilentSaveOnlyWhenTheProgramAskedForIt)
{
    // Both conditions are needed for a silent save: a crash wait of exactly 0 and a program that
    // had finished starting. The second case has the wait of 0 but not the flag, and so gets the
    // dialog.
    const struct {
        const char *name;
        int32_t crashWait;
        bool initialised;
        bool dialog;
    } cases[] = {
        {"wait 0, initialised: silent save", 0, true, false},
        {"wait 0 before the program was ready: dialog", 0, false, true},
        {"wait -1: dialog", -1, true, true},
        {"wait 30: dialog", 30, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written for each case, as a reporter that saved silently takes the dump with it when it
        // ends.
        writeDump();
        publish(c.crashWait, c.initialised, m_showFolder);
        int finished = 0;
        auto reporter = reported(&finished);
        EXPECT_EQ(reporter->dialog() != nullptr, c.dialog);
        EXPECT_EQ(finished, c.dialog ? 0 : 1) << "a silent save ends the reporter";
    }
    // The silent saves number their packages in the working folder.
    writeDump();
    // The first case above left package 0 and the three dialogs saved nothing, so this save must
    // take number 1. The returned reporter is not kept and ends with the statement.
    publish(0, true, m_showFolder);
    reported();
    EXPECT_EQ(QDir(m_work).entryList({QStringLiteral("*.cdp")}),
              (QStringList{"Crash Report 0.cdp", "Crash Report 1.cdp"}));
    // Only the first three entries are compared, as the order of the files inside the show folder
    // is up to the file system.
    EXPECT_EQ(tarListing(m_work + QStringLiteral("/Crash Report 0.cdp")).mid(0, 3),
              (QStringList{"kel_app-42-1.dump", "report.xml", "Stage Left/"}));
}

// A hand-off file is read wherever it lies, but deleted only in the crash folder: the
// command line must not make the reporter delete someone else's file.
TEST_F(CrashReporterDialogTest, HandoffFileIsDeletedOnlyInTheCrashFolder)
{
    const QString outside = root() + QStringLiteral("/not-ours");
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    HandoffFile::write(&file, m_facts);
    file.close();
    T6CrashReporter reporter(setup());
    reporter.readHandoff(outside);
    // The dump path shows that the file was really read, so it did not survive merely because the
    // reporter skipped it.
    EXPECT_EQ(reporter.facts().dumpPath, m_dumpPath);
    EXPECT_TRUE(QFile::exists(outside));

    T6CrashReporter missing(setup());
    // No such file was ever made: the read must leave the facts empty, with an invalid crash time,
    // and not fail in some other way.
    missing.readHandoff(m_crashFolder + QStringLiteral("/handoff-gone"));
    EXPECT_TRUE(missing.facts().dumpPath.isEmpty());
    EXPECT_FALSE(missing.facts().crashTime.isValid());
}

// A FIFO where the hand-off file was, or a link to one: once, the reporter waited on it for good.
// It is named in the log and left as it stands; the reporter goes on with no facts.
TEST_F(CrashReporterDialogTest, AHandoffThatIsAFifoOrALinkToOneIsLeftUnread)
{
    const QString fifo = m_crashFolder + QStringLiteral("/handoff-fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = m_crashFolder + QStringLiteral("/handoff-link");
    ASSERT_TRUE(QFile::link(fifo, link));
    // The link is a case of its own because a check that looks at the path without following it
    // sees a link and not a FIFO.
    for (const QString &path : {fifo, link}) {
        SCOPED_TRACE(path.toStdString());
        // Opening a FIFO for reading normally blocks until someone opens it for writing, and the
        // test itself does not. The watchdog turns such a wait into a failed check.
        KelTest::FifoWatchdog watchdog(QFile::encodeName(fifo));
        T6CrashReporter reporter(setup());
        reporter.readHandoff(path);
        EXPECT_FALSE(watchdog.fired()) << "the reporter waited on the FIFO";
        EXPECT_TRUE(reporter.facts().dumpPath.isEmpty());
        struct stat standing {};
        // stat() follows links, so for the second path this proves both that the link still stands
        // and that the FIFO behind it does.
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &standing), 0);
        EXPECT_TRUE(S_ISFIFO(standing.st_mode));
    }
}

// The reporter's settings file, and the organisation-wide file QSettings would read beside it, as
// a FIFO or a link to one: once, the reporter waited on it for good and never connected. A file
// of its own is read; one that is no file leaves the defaults and is left as it stands.
TEST_F(CrashReporterDialogTest, ItsSettingsAreReadFromItsOwnFileAndNeverWaitedOn)
{
    const QString config = root() + QStringLiteral("/config");
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/Zephon")));
    // Qt finds the user's settings folder through this variable, so both settings files below lie
    // in the test's folder and the user's own are not touched.
    const ScopedEnvironment home("XDG_CONFIG_HOME", QFile::encodeName(config));
    const QString own = config + QStringLiteral("/Zephon/t6_reporter.ini");
    const QString organisationWide = config + QStringLiteral("/Zephon.ini");
    const QString fifo = root() + QStringLiteral("/settings-fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Read while neither file exists, so this is the address to expect when the reporter's own
    // file cannot be read.
    const QString defaultAddress = T6CrashReporter::setupFromSettings(m_crashFolder).serviceAddress;
    const struct {
        const char *what;
        QString fifoAt;
        bool ownFileRead;
    } cases[] = {
        {"the settings file, a link to a FIFO", own, false},
        {"the organisation-wide file, a link to a FIFO", organisationWide, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a link leaves its target alone, so the one FIFO serves both cases.
        QFile::remove(own);
        QFile::remove(organisationWide);
        // In the second case the reporter's own file is a plain one and only the file beside it is
        // blocked. Its address must still come through, so giving up on all settings would fail
        // here.
        if (c.ownFileRead) {
            QFile file(own);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[CrashReporter]\nServiceAddress=service@test.example\n");
        }
        ASSERT_TRUE(QFile::link(fifo, c.fifoAt));
        KelTest::FifoWatchdog watchdog(QFile::encodeName(fifo));
        const T6CrashReporter::Setup read = T6CrashReporter::setupFromSettings(m_crashFolder);
        EXPECT_FALSE(watchdog.fired()) << "the reporter waited on the FIFO";
        EXPECT_EQ(read.serviceAddress.toStdString(),
                  c.ownFileRead ? std::string("service@test.example") : defaultAddress.toStdString());
        EXPECT_TRUE(QFileInfo(c.fifoAt).isSymLink());
    }
}

TEST_F(CrashReporterDialogTest, DialogShowsTheCrashAndIgnoresEscape)
{
    publish(-1, true, QString());
    auto reporter = reported();
    CrashReportWidget *dialog = reporter->dialog();
    ASSERT_NE(dialog, nullptr);
    // The drawing and the key press below need a window that is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("15:09:26 on Saturday 14 March 2026"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("SN-0042")));
    EXPECT_TRUE(texts.contains(QStringLiteral("R6-UD")));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("T6 Error Reporter"));

    // The critical sign, 24 x 24, at the top left, left of the title.
    auto *icon = dialog->findChild<IconLabel *>();
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->icon().isNull());
    EXPECT_EQ(icon->sizeHint(), QSize(24, 24));
    // The icon's position is relative to its parent, so it is mapped into the dialog's
    // coordinates, the ones that grab() and the title's position use.
    const QRect iconArea(icon->mapTo(dialog, QPoint(0, 0)), icon->size());
    // The title is found by its text among all labels of the dialog, and the ASSERT below stops
    // the test if the wording has changed.
    QLabel *title = nullptr;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Sorry, something went wrong..."))
            title = label;
    ASSERT_NE(title, nullptr);
    EXPECT_LT(iconArea.right(), title->mapTo(dialog, QPoint(0, 0)).x());
    EXPECT_LE(iconArea.top(), title->mapTo(dialog, QPoint(0, 0)).y() + title->height());
    const QImage drawn = dialog->grab(iconArea).toImage();
    // Counts the clearly red pixels: red above 150 with green and blue both below 100, which
    // leaves out white, grey and the dark background.
    int red = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            red += pixel.red() > 150 && pixel.green() < 100 && pixel.blue() < 100 ? 1 : 0;
        }
    // A quarter of the 24 x 24 area is 144 of 576 pixels. An icon that is set but not painted
    // would pass the checks above and fail this one.
    EXPECT_GT(red, 24 * 24 / 4) << "the sign is drawn";

    // Escape closes a QDialog by default. Events are processed before the check, so that a close
    // still waiting in the queue would show.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible()) << "Escape does nothing";

    // Made only now, so the count of 1 belongs to the click on "exit" alone.
    QSignalSpy finished(reporter.get(), &T6CrashReporter::finished);
    QTest::mouseClick(button(*reporter, "exit"), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(CrashReporterDialogTest, SaveAddsTheSuffixAndSaysHowItWent)
{
    publish(-1, true, QString());
    auto reporter = reported();
    ASSERT_NE(reporter->dialog(), nullptr);
    QTest::keyClicks(reporter->dialog()->findChild<QWidget *>(QStringLiteral("comments")), QStringLiteral("froze on load"));

    // The suffix is compared with its case: "a" becomes "a.cdp" and "b.cdp" stays, but "c.CDP"
    // does not count as having it and becomes "c.CDP.cdp".
    const struct {
        QString chosen;
        QString written;
    } cases[] = {
        {root() + QStringLiteral("/a"), root() + QStringLiteral("/a.cdp")},
        {root() + QStringLiteral("/b.cdp"), root() + QStringLiteral("/b.cdp")},
        {root() + QStringLiteral("/c.CDP"), root() + QStringLiteral("/c.CDP.cdp")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        KelTest::ScriptedPrompts prompts;
        // Both answers are queued before the click, because the file chooser and the message box
        // run inside it and the click returns only after them.
        prompts.choose(c.chosen).press(QMessageBox::Ok);
        QTest::mouseClick(button(*reporter, "save"), Qt::LeftButton);
        EXPECT_TRUE(prompts.allAnswered());
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages().front().title, QStringLiteral("Success"));
        EXPECT_EQ(tarListing(c.written), (QStringList{"kel_app-42-1.dump", "report.xml"}));
    }
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/b.cdp.cdp")));
    {
        // Cancelled: nothing written, no box.
        KelTest::ScriptedPrompts prompts;
        // An empty list stands for a chooser closed without a name.
        prompts.choose(QStringList());
        QTest::mouseClick(button(*reporter, "save"), Qt::LeftButton);
        EXPECT_TRUE(prompts.messages().empty());
    }
    {
        // The dump went away: the error box, and the dialog stays.
        QFile::remove(m_dumpPath);
        KelTest::ScriptedPrompts prompts;
        prompts.choose(root() + QStringLiteral("/d")).press(QMessageBox::Ok);
        QTest::mouseClick(button(*reporter, "save"), Qt::LeftButton);
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages().front().title, QStringLiteral("Error"));
        EXPECT_EQ(prompts.messages().front().text, QStringLiteral("There was a problem saving the crash report."));
        EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/d.cdp")));
        EXPECT_TRUE(reporter->dialog()->isVisible());
    }
}

// A name that, with the extension the save adds, is a link to a FIFO or to a device is refused
// naming what stands there: nothing waits on it, and the link is left as it was.
TEST_F(CrashReporterDialogTest, SaveOntoALinkToAFifoOrADeviceIsRefusedByName)
{
    publish(-1, true, QString());
    auto reporter = reported();
    ASSERT_NE(reporter->dialog(), nullptr);
    const QByteArray fifo = QFile::encodeName(root() + QStringLiteral("/fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // A device node of the case's own: were it let through, no device of the machine is replaced.
    const QByteArray device = QFile::encodeName(root() + QStringLiteral("/zero"));
    // Making a device node needs privileges. The result is kept, so that without them the FIFO
    // case still runs and only the device case is reported as failed.
    const bool ownDevice = ::mknod(device.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    const struct {
        const char *chosen;
        QByteArray target;
        const char *named;
    } cases[] = {
        {"to fifo", fifo, "a FIFO"},
        {"to device", device, "a device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        if (c.target == device && !ownDevice) {
            ADD_FAILURE() << "no device node could be made for the case (needs root)";
            continue;
        }
        // The chosen name itself does not exist; the link stands at that name plus ".cdp". A check
        // made before the suffix is added would find nothing to refuse.
        const QString chosen = root() + QLatin1Char('/') + QLatin1String(c.chosen);
        const QString link = chosen + QStringLiteral(".cdp");
        ASSERT_TRUE(QFile::link(QFile::decodeName(c.target), link));
        KelTest::ScriptedPrompts prompts;
        prompts.choose(chosen).press(QMessageBox::Ok);
        QTest::mouseClick(button(*reporter, "save"), Qt::LeftButton);
        EXPECT_TRUE(prompts.allAnswered());
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages().front().title, QStringLiteral("Error"));
        EXPECT_TRUE(prompts.messages().front().text.contains(QLatin1String(c.named)))
            << prompts.messages().front().text.toStdString();
        // The message must give the path with the suffix added, as that is where the link stands
        // and not at the name the operator typed.
        EXPECT_TRUE(prompts.messages().front().text.contains(link)) << prompts.messages().front().text.toStdString();
        // A package renamed into place would replace the link itself, so its unchanged target
        // shows that nothing was written there.
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(QFile::decodeName(c.target)).absoluteFilePath());
        EXPECT_TRUE(reporter->dialog()->isVisible());
    }
}

// The mail client gets subject, text and the package; the package stays for it to read
// until the next Email, and the working folder is as before.
TEST_F(CrashReporterDialogTest, EmailHandsThePackageToXdgEmail)
{
    const QString stubFolder = root() + QStringLiteral("/stub");
    const QString record = root() + QStringLiteral("/xdg-email-arguments");
    const QString copy = root() + QStringLiteral("/attachment-copy.cdp");
    // The stub writes its arguments one per line to the first path, then walks through them and
    // copies whatever follows --attach to the second. The copy is made while the stub runs, so it
    // is the package as a mail client would get it. arg() fills in only %1 and %2 and leaves the
    // shell's %s alone.
    writeBytes(stubFolder + QStringLiteral("/xdg-email"),
               QStringLiteral("#!/bin/sh\n"
                              "printf '%s\\n' \"$@\" > '%1'\n"
                              "while [ $# -gt 0 ]; do [ \"$1\" = --attach ] && cp \"$2\" '%2'; shift; done\n"
                              "exit 0\n").arg(record, copy).toUtf8());
    QFile::setPermissions(stubFolder + QStringLiteral("/xdg-email"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The stub's folder goes in front of the old PATH, not in its place, as the script still needs
    // cp.
    ScopedEnvironment path("PATH", QFile::encodeName(stubFolder) + ":" + qgetenv("PATH"));

    publish(-1, true, m_showFolder);
    auto reporter = reported();
    ASSERT_NE(reporter->dialog(), nullptr);
    KelTest::ScriptedPrompts prompts; // no box expected
    QTest::mouseClick(button(*reporter, "email"), Qt::LeftButton);

    // Splitting at line ends gives back the arguments one by one because none of them contains a
    // line break.
    const QStringList arguments = QString::fromUtf8(readAll(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(arguments, (QStringList{"--subject", "R6-UD Crash Report", "--body",
                                      "Your R6-UD crash report is attached to this email.", "--attach",
                                      reporter->mailPackagePath(), "service@example.com"}));
    EXPECT_EQ(tarListing(copy).mid(0, 3), (QStringList{"kel_app-42-1.dump", "report.xml", "Stage Left/"}));
    // The package must lie in the crash folder, which is where the reporter's clean-up looks after
    // it.
    EXPECT_TRUE(reporter->mailPackagePath().startsWith(m_crashFolder + QLatin1Char('/')));
    EXPECT_TRUE(QFile::exists(reporter->mailPackagePath())) << "kept for the mail client";
    EXPECT_EQ(QDir::currentPath(), m_work);
    EXPECT_TRUE(prompts.messages().empty());

    // A second Email builds the package afresh.
    QFile::remove(copy);
    QTest::mouseClick(button(*reporter, "email"), Qt::LeftButton);
    EXPECT_EQ(tarListing(copy).size(), tarListing(reporter->mailPackagePath()).size());
}

TEST_F(CrashReporterDialogTest, EmailWithoutXdgEmailOpensAMailtoUrl)
{
    const QString empty = root() + QStringLiteral("/no-programs");
    QDir().mkpath(empty);
    // PATH holds nothing but an empty folder, so no xdg-email is found, whatever the machine has
    // installed.
    ScopedEnvironment path("PATH", QFile::encodeName(empty));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");

    publish(-1, true, QString());
    auto reporter = reported();
    ASSERT_NE(reporter->dialog(), nullptr);
    QTest::mouseClick(button(*reporter, "email"), Qt::LeftButton);
    // Taken back before the checks, as an ASSERT may leave the test early and the registration,
    // which is global, would then point to a destroyed catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    ASSERT_EQ(catcher.urls.size(), 1);
    const QUrl url = catcher.urls.front();
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    // In a mailto URL the path is the recipient; subject and body are in the query.
    EXPECT_EQ(url.path(), QStringLiteral("service@example.com"));
    // Fully decoded, so that the subject's spaces and the slashes of the path compare as plain
    // text.
    const QString query = url.query(QUrl::FullyDecoded);
    EXPECT_TRUE(query.contains(QStringLiteral("R6-UD Crash Report")));
    EXPECT_TRUE(query.contains(reporter->mailPackagePath())) << "the text names the package";
}

// When the reporter ends, the crash folder keeps only what no package outside it holds: the
// mail package always goes, the dump once a saved package has it; a dump kept is marked answered.
TEST_F(CrashReporterDialogTest, EndingRemovesTheMailPackageAndASavedDump)
{
    // The dump goes only in the two cases where a package outside the crash folder holds it. The
    // mail package lies inside that folder and goes too, so Email alone does not count as saved.
    const struct {
        const char *name;
        int32_t crashWait;
        const char *button; // pressed in the dialog before "exit"
        bool dumpStays;
    } cases[] = {
        {"silent save", 0, nullptr, false},
        {"Save, then Exit", -1, "save", false},
        {"Email, then Exit: the mail may not have gone", -1, "email", true},
        {"Exit alone: nothing saved", -1, nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a dump of its own, as the one before it has either been removed or
        // renamed.
        writeDump();
        publish(c.crashWait, true, m_showFolder);
        auto reporter = reported();
        const QString saved = root() + QStringLiteral("/saved.cdp");
        // Removed first, so that the listing checked after "save" is that of this case's package.
        QFile::remove(saved);
        // Asked for while the reporter lives, as the path is needed after reporter.reset().
        const QString mailPackage = reporter->mailPackagePath();
        if (c.button && std::string(c.button) == "save") {
            KelTest::ScriptedPrompts prompts;
            prompts.choose(saved).press(QMessageBox::Ok);
            QTest::mouseClick(button(*reporter, "save"), Qt::LeftButton);
            EXPECT_EQ(tarListing(saved).value(0), QStringLiteral("kel_app-42-1.dump"));
        } else if (c.button) {
            const QString empty = root() + QStringLiteral("/no-programs");
            QDir().mkpath(empty);
            // PATH and the URL handler are changed for this click only: without xdg-email the
            // reporter turns to the mailto URL, and no real mail program opens.
            ScopedEnvironment path("PATH", QFile::encodeName(empty));
            UrlCatcher catcher;
            QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
            QTest::mouseClick(button(*reporter, c.button), Qt::LeftButton);
            QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
            EXPECT_TRUE(QFile::exists(mailPackage)) << "kept while the reporter runs";
        }
        // After a silent save there is no dialog and nothing to click.
        if (reporter->dialog())
            QTest::mouseClick(button(*reporter, "exit"), Qt::LeftButton);
        // The destructor does the clean-up, so the crash folder can be judged only after this
        // line.
        reporter.reset();
        EXPECT_FALSE(QFile::exists(mailPackage));
        // A dump kept after the operator answered is marked: no later start offers it again.
        EXPECT_EQ(QDir(m_crashFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  c.dumpStays ? QStringList{QStringLiteral("kel_app-42-1-reported.dump")} : QStringList());
        // Otherwise the marked dump would turn up in the listing of the next case.
        QFile::remove(m_crashFolder + QStringLiteral("/kel_app-42-1-reported.dump"));
    }
    // Only the silent save writes to the working folder; the "save" case went to the path chosen
    // in root().
    EXPECT_EQ(QDir(m_work).entryList({QStringLiteral("*.cdp")}), QStringList{QStringLiteral("Crash Report 0.cdp")});
}

// A crash offered at the program's next start is of an earlier run: the dialog says that the
// application has restarted, not that it needs to.
TEST_F(CrashReporterDialogTest, AnEarlierRunsCrashSaysTheApplicationHasRestarted)
{
    const struct {
        const char *name;
        bool earlierRun;
        const char *message;
    } cases[] = {
        {"just crashed", false, "An error has occurred and the System Processor application needs to restart."},
        {"offered at the next start", true,
         "An error stopped the System Processor application in an earlier run; it has restarted."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeDump();
        publish(-1, true, m_showFolder);
        // Built by hand and not with reported(), because setEarlierRun() has to come before
        // reportCrash(), which makes the dialog and its text.
        T6CrashReporter reporter(setup());
        const QString handoff = m_crashFolder + QStringLiteral("/handoff-test");
        QFile file(handoff);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        HandoffFile::write(&file, m_facts);
        file.close();
        reporter.readHandoff(handoff);
        reporter.setEarlierRun(c.earlierRun);
        reporter.reportCrash();
        ASSERT_TRUE(reporter.dialog());
        QStringList texts;
        for (const QLabel *label : reporter.dialog()->findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QLatin1String(c.message))) << texts.join('|').toStdString();
        // The other case's message must be absent: the index is 1 when this case is the fresh
        // crash and 0 when it is the earlier run.
        EXPECT_FALSE(texts.contains(QLatin1String(cases[c.earlierRun ? 0 : 1].message)));
    }
}

// The program itself: "connected" first, and an end without arguments; a closed or broken
// standard output does not end it early.
TEST(CrashReporterProgramTest, ConnectsAndRunsOnWithoutItsListener)
{
    // Its crash folder goes below a runtime folder of the test's own.
    QTemporaryDir runtime;
    ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QProcess reporter;
    // With no hand-off file named, the program still says "connected" and then quits by itself, so
    // waiting for its end is enough.
    reporter.start(QStringLiteral(T6_REPORTER), QStringList());
    ASSERT_TRUE(reporter.waitForFinished(KelTest::kHangDeadlineMs));
    EXPECT_EQ(reporter.exitCode(), 0);
    // Compared whole and not searched: the monitor reads this stream, so no other output may be
    // mixed into it.
    EXPECT_EQ(reporter.readAllStandardOutput(), QByteArray("connected\n"));

    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "stdout closed" : "stdout a pipe nobody reads");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]); // the reader is gone: a write raises SIGPIPE
        // Forked by hand, so that the child's descriptor 1 can be closed or broken before the
        // program starts. The child goes straight on to execl(); if that fails, _exit() keeps it
        // from running on as a second test process, and 127 fails the exit code check.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The two cases fail differently: writing to a closed descriptor gives an error, while
            // writing to a pipe without a reader also raises SIGPIPE, which ends a process by
            // default.
            if (closed)
                ::close(1);
            else
                ::dup2(fds[1], 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(T6_REPORTER, T6_REPORTER, static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        int status = 0;
        // Waits for this very child, so that status belongs to it and no ended process is left
        // behind.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An end by SIGPIPE would show here and the message gives the signal's number. The exit
        // code on the next line has a meaning only after a normal exit.
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

} // namespace

#include "crash_reporter_dialog_test.moc"
