// Opening show files: current, older and newer stream versions, the older suffix, read-only
// files and damaged ones. A refused file is left as it was and no show is half open.

#include "legacy_show_writer.h"
#include "session_test_support.h"

#include "kel_app/main/show/show_content.h"
#include "kel_app/main/show_values.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <functional>

using namespace ShowObjects;
using namespace ShowSessionTest;

namespace {

// A complete show of the current version at the given path.
void writeCurrentShow(const QString &file, uint8_t mode = RealWorld, double pitch = 5.21)
{
    // The show is built in the default database, written out from there and then cleared. A failed
    // assertion ends this helper but not its caller, so the load that follows would then fail as
    // well.
    QString error;
    ASSERT_TRUE(ShowContent::completeShowObjects(0, std::nullopt, &error)) << error.toStdString();
    ASSERT_TRUE(ShowContent::applyNewShowSettings({QSize(1920, 1080), mode, pitch, false}, &error));
    Archive::saveDatabaseCopy(file, CURRENT_SHOW_VERSION, 0, 0, false);
    // The objects built for the file must not stay in memory: tests that expect a refused load to
    // leave no objects count those of this same database.
    Archive::clearDatabase();
}

// Gives the permission bits in octal, such as 644, as the stat program prints them, without the
// line end. If stat cannot be run the text is empty and matches no expected mode.
QString fileMode(const QString &file)
{
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), file});
    stat.waitForFinished();
    return QString::fromUtf8(stat.readAllStandardOutput()).trimmed();
}

// The prompt of an older file and the answer given to it.
enum class OldAnswer { None, Overwrite, Backup, BackupCancelled, Cancel };

// One row of the version test: the version written into the file, the answer given to the prompt
// and whether a show is open afterwards. The name becomes part of the test's name, so it holds
// letters and digits only.
struct VersionCase
{
    const char *name;
    int version;
    OldAnswer answer;
    bool loads;
};

class VersionTest : public SessionTest, public ::testing::WithParamInterface<VersionCase>
{
};

} // namespace

// Writes a show at the row's version, loads it with the answers queued beforehand, and compares
// the session, the objects in memory and the files on disk with what the answer should lead to.
TEST_P(VersionTest, OpensAsTheVersionAsks)
{
    const VersionCase &c = GetParam();
    const uint16_t version = uint16_t(c.version);
    const QString file = path(QStringLiteral("show.t6show"));
    writeShowAtVersion(file, version);
    const QByteArray before = bytes(file);
    const QString backup = path(QStringLiteral("backup.t6show"));

    // The answers have to be queued before loadShow, which asks its questions and returns only
    // when they are dealt with; the results are read straight after it.
    KelTest::ScriptedPrompts prompts;
    // The numbers are positions among the prompt's buttons: 0 saves a backup, 1 overwrites, 2
    // cancels. A backup is followed by a file dialog, and an empty list stands for that dialog
    // being cancelled. This does not cancel the opening: its row still expects the show to load,
    // with no backup made.
    switch (c.answer) {
    case OldAnswer::Overwrite: prompts.pressCustom(1); break;
    case OldAnswer::Backup: prompts.pressCustom(0).choose(backup); break;
    case OldAnswer::BackupCancelled: prompts.pressCustom(0).choose(QStringList()); break;
    case OldAnswer::Cancel: prompts.pressCustom(2); break;
    case OldAnswer::None: break;
    }
    m_session->loadShow(file);

    if (c.answer != OldAnswer::None) {
        ASSERT_FALSE(prompts.messages().empty());
        EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Loading old show"));
    }
    EXPECT_EQ(m_succeeded->count(), c.loads ? 1 : 0);
    EXPECT_EQ(m_session->hasShow(), c.loads);
    if (c.loads) {
        auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
        ASSERT_TRUE(project);
        // The project in memory carries the program's version even when the file was older, while
        // the bytes compared below show that the file itself still has the old content.
        EXPECT_EQ(project->saveVersion, Pylon::SoftwareVersion::program());
        EXPECT_EQ(Archive::objectCount(CAPTURE_PRESET_ARRAY_ID), 51u);
    } else {
        // Database 2 is checked beside the default one, so that a cancelled opening leaves capture
        // presets in neither.
        EXPECT_EQ(Archive::objectCount(CAPTURE_PRESET_ARRAY_ID), 0u);
        EXPECT_EQ(Archive::objectCount(CAPTURE_PRESET_ARRAY_ID, 2), 0u);
    }
    EXPECT_EQ(bytes(file), before) << "an upgrade reaches the file only when the show is saved";
    // The backup exists for one answer only, and is then byte for byte the file as it was before
    // the upgrade.
    EXPECT_EQ(QFile::exists(backup), c.answer == OldAnswer::Backup);
    if (c.answer == OldAnswer::Backup)
        EXPECT_EQ(bytes(backup), before);
}

TEST_F(SessionTest, AFileOfANewerVersionNamesItsVersion)
{
    for (uint16_t version : {uint16_t(CURRENT_SHOW_VERSION + 1), uint16_t(CURRENT_SHOW_VERSION + 2)}) {
        const QString file = path(QStringLiteral("new%1.t6show").arg(version));
        writeShowAtVersion(file, version);
        const QByteArray before = bytes(file);
        m_session->loadShow(file);
        // The signal spy is shared by both rounds and keeps counting, so one failure is expected
        // after the first version and two after the second, which is the distance from the current
        // version.
        ASSERT_EQ(m_loadFailed->count(), version - CURRENT_SHOW_VERSION);
        // The signal's second argument is the text for the operator; last() picks the one from
        // this round.
        EXPECT_EQ(m_loadFailed->last().at(1).toString(),
                  QStringLiteral("The showfile was created in a newer software\nversion (%1) and is unable to load")
                      .arg(version));
        EXPECT_FALSE(m_session->hasShow());
        EXPECT_EQ(bytes(file), before);
    }
}

// The current version loads without an answer queued, and the version just below it already needs
// one. The other rows pair older versions with the different answers; Cancel is the one that
// leaves no show open.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(VersionCase{"Current", int(CURRENT_SHOW_VERSION), OldAnswer::None, true},
                      VersionCase{"V69Overwrite", 69, OldAnswer::Overwrite, true},
                      VersionCase{"V77Backup", 77, OldAnswer::Backup, true},
                      VersionCase{"V99BackupDialogCancelled", 99, OldAnswer::BackupCancelled, true},
                      VersionCase{"V129Overwrite", 129, OldAnswer::Overwrite, true},
                      VersionCase{"V130Cancel", 130, OldAnswer::Cancel, false},
                      VersionCase{"OneBelowCurrentAsks", int(CURRENT_SHOW_VERSION) - 1, OldAnswer::Overwrite, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionTest, TheOldPromptNamesTheSavingVersionAndLostLiveControls)
{
    {
        // The project goes into database 2, the one confirmOldShowUpgrade is told to read below.
        // No file is needed, as the prompt is called directly. The block ends the change context
        // before the prompt looks at the objects.
        Archive::ChangeContext context(2);
        auto project = std::make_unique<ProjectProperties>();
        // The last part is zero and is left out of the text: 5, 2, 1, 0 is shown as 5.2.1.
        project->saveVersion = Pylon::SoftwareVersion{5, 2, 1, 0};
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::move(project)), 2);
        context.commit();
    }
    KelTest::ScriptedPrompts prompts;
    // Button 2 is Cancel, which the call has to return as CancelUpgrade.
    prompts.pressCustom(2);
    EXPECT_EQ(m_session->confirmOldShowUpgrade(100, 2), ShowSession::CancelUpgrade);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("older version (5.2.1)<br>")))
        << prompts.messages()[0].text.toStdString();
    EXPECT_FALSE(prompts.messages()[0].text.contains(QStringLiteral("live controls")))
        << "the array of old live controls is empty";
    // The order matters as much as the wording, because the tests choose a button by its position
    // in this list.
    EXPECT_EQ(prompts.messages()[0].customButtons,
              (QStringList{QStringLiteral("Save a backup"), QStringLiteral("Overwrite"), QStringLiteral("Cancel")}));
}

// A file of an earlier format that a build of this version, or of a later one, wrote: the
// prompt names the format, never an older version than the one that saved it.
TEST_F(SessionTest, TheOldPromptNamesTheFileFormatWhenTheVersionIsNotOlder)
{
    const Pylon::SoftwareVersion program = Pylon::SoftwareVersion::program();
    // Each row gives the version that saved the show and the part of the prompt expected for it.
    // The saved versions are worked out from the program's own, but the expected texts are fixed.
    const struct
    {
        const char *name;
        Pylon::SoftwareVersion saved;
        const char *expected;
    } cases[] = {
        {"this version", program, "saved by version 6.1 in an older file format (280)<br>"},
        {"a later patch", {program.major, program.minor, uint8_t(program.patch + 2), 0},
         "saved by version 6.1.2 in an older file format (280)<br>"},
        {"an older version", {program.major, uint8_t(program.minor - 1), 3, 0}, "older version (6.0.3)<br>"},
    };
    // The texts above are written for a program that calls itself 6.1. With any other version the
    // test stops here, rather than failing row by row with misleading differences.
    ASSERT_EQ(Pylon::SoftwareVersion::toString(program, false), QStringLiteral("6.1"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row adds its project under the same array and id, so the one from the row before
        // has to go first.
        Archive::clearDatabase(2);
        {
            Archive::ChangeContext context(2);
            auto project = std::make_unique<ProjectProperties>();
            project->saveVersion = c.saved;
            Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::move(project)), 2);
            context.commit();
        }
        KelTest::ScriptedPrompts prompts;
        prompts.pressCustom(2);
        EXPECT_EQ(m_session->confirmOldShowUpgrade(280, 2), ShowSession::CancelUpgrade);
        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString text = prompts.messages()[0].text;
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.expected))) << text.toStdString();
        // The condition holds for a saved version with the same major and a lower minor number,
        // here 6.0.3 against 6.1. For 6.1 and 6.1.2 it does not, and the prompt must then not
        // speak of an older version at all.
        if (!(c.saved.major == program.major && c.saved.minor < program.minor)) {
            EXPECT_FALSE(text.contains(QStringLiteral("older version"))) << text.toStdString();
        }
    }
}

// One row of the suffix test: the name the file is written under, its version and the name it must
// have once it is open.
struct SuffixCase
{
    const char *name;
    const char *fileName;
    int version;
    const char *renamedTo;
};

class OlderSuffixTest : public SessionTest, public ::testing::WithParamInterface<SuffixCase>
{
};

TEST_P(OlderSuffixTest, IsRenamedToTheCurrentSuffix)
{
    const SuffixCase &c = GetParam();
    const QString file = path(QString::fromUtf8(c.fileName));
    {
        // Written by the older suffix's database, as an older program did.
        Archive::saveDatabaseCopy(file, uint16_t(c.version), 0, 0, false, 2);
    }
    // Taken before the load, so that the renamed file can be compared with what was written under
    // the older suffix.
    const QByteArray before = bytes(file);
    KelTest::ScriptedPrompts prompts;
    // A file of the current version is renamed without a question. An older one raises the upgrade
    // prompt as well, and button 1 answers it with Overwrite.
    if (c.version < CURRENT_SHOW_VERSION)
        prompts.pressCustom(1);
    m_session->loadShow(file);
    const QString renamed = path(QString::fromUtf8(c.renamedTo));
    ASSERT_EQ(m_succeeded->count(), 1);
    // Both the signal and the session must give the new name, since the old one no longer exists
    // on disk.
    EXPECT_EQ(m_succeeded->at(0).at(0).toString(), renamed);
    EXPECT_EQ(m_session->showPath(), renamed);
    EXPECT_FALSE(QFile::exists(file));
    // The file is moved, not written anew: even the older version keeps its bytes until the show
    // is saved.
    EXPECT_EQ(bytes(renamed), before);
    EXPECT_EQ(Archive::objectCount(CAPTURE_PRESET_ARRAY_ID, 2), 0u) << "the older database is closed";
}

// In the second row the name is cut at its first dot, not its last: stage.v2.kel becomes
// stage.t6show and not stage.v2.t6show.
INSTANTIATE_TEST_SUITE_P(Suffixes, OlderSuffixTest,
                         ::testing::Values(SuffixCase{"Current", "show.kel", int(CURRENT_SHOW_VERSION), "show.t6show"},
                                           SuffixCase{"DottedOld", "stage.v2.kel", 130, "stage.t6show"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionTest, AnOlderSuffixIsNeverRenamedOverAnotherShow)
{
    const QString file = path(QStringLiteral("show.kel"));
    // Written from database 2, as in the suffix test above, while the other show is built in the
    // default database.
    Archive::saveDatabaseCopy(file, CURRENT_SHOW_VERSION, 0, 0, false, 2);
    // This is the name show.kel would be renamed to, so the rename finds its place taken.
    const QString other = path(QStringLiteral("show.t6show"));
    writeCurrentShow(other);
    const QByteArray otherBytes = bytes(other);
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    m_session->loadShow(file);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].text, QStringLiteral("Unable to update showfile to new file extension."));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(bytes(other), otherBytes);
    // The operator has been told by the message box; neither signal follows, so a listener cannot
    // count on hearing of each load.
    EXPECT_EQ(m_succeeded->count() + m_loadFailed->count(), 0);
    EXPECT_FALSE(m_session->hasShow());
}

TEST_F(SessionTest, AReadOnlyShowIsOpenedFromAWritableCopy)
{
    const QString file = path(QStringLiteral("locked.t6show"));
    writeCurrentShow(file);
    // These flags make mode 444: everyone may read and nobody may write.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    const QString copy = path(QStringLiteral("Copy of locked.t6show"));
    KelTest::ScriptedPrompts prompts;
    // Button 0 asks for a copy, and the file dialog that follows is answered with the proposed
    // name.
    prompts.pressCustom(0).choose(copy);
    m_session->loadShow(file);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Loading read-only show"));
    ASSERT_EQ(prompts.files().size(), 1u);
    EXPECT_EQ(prompts.files()[0].caption, QStringLiteral("Copy filename:"));
    EXPECT_EQ(prompts.files()[0].directory, copy) << "proposed beside the show";
    ASSERT_EQ(m_succeeded->count(), 1);
    EXPECT_EQ(m_session->showPath(), copy);
    // The copy starts from the show's 444 and gains write for the owner, which makes 644. The
    // original keeps its mode, as the next line checks.
    EXPECT_EQ(fileMode(copy), QStringLiteral("644")) << "owner read and write added, never write for others";
    EXPECT_EQ(fileMode(file), QStringLiteral("444"));
}

TEST_F(SessionTest, AReadOnlyShowWithoutACopyOpensNothing)
{
    const QString file = path(QStringLiteral("locked.t6show"));
    writeCurrentShow(file);
    // Mode 400, read for the owner alone; it must still be so after both attempts.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner));
    const QString declined = QStringLiteral("The show %1 is read-only and was not opened.").arg(file);
    {
        KelTest::ScriptedPrompts prompts;
        // Button 1 declines the copy, and OK closes the notice that nothing was opened.
        prompts.pressCustom(1).press(QMessageBox::Ok);
        m_session->loadShow(file);
        ASSERT_EQ(prompts.messages().size(), 2u);
        EXPECT_EQ(prompts.messages()[1].text, declined);
    }
    {
        // The copy may not replace the show itself; the dialog asks again, and is cancelled.
        KelTest::ScriptedPrompts prompts;
        // The answers in order: ask for a copy, choose the show itself, close the error, cancel
        // the second dialog, close the final notice. That makes three messages (question, error,
        // notice) and two file dialogs, the counts checked below.
        prompts.pressCustom(0).choose(file).press(QMessageBox::Ok).choose(QString()).press(QMessageBox::Ok);
        m_session->loadShow(file);
        ASSERT_EQ(prompts.messages().size(), 3u);
        EXPECT_EQ(prompts.messages()[1].title, QStringLiteral("Save Copy"));
        EXPECT_EQ(prompts.messages()[1].text, QStringLiteral("Failed to save a copy to the chosen file name."));
        EXPECT_EQ(prompts.messages()[2].text, declined);
        ASSERT_EQ(prompts.files().size(), 2u);
        EXPECT_EQ(prompts.files()[1].directory, file) << "asked again from the place that failed";
    }
    EXPECT_EQ(fileMode(file), QStringLiteral("400"));
    EXPECT_FALSE(m_session->hasShow());
    // Declining is not a failed load: like success, failure is not signalled here.
    EXPECT_EQ(m_succeeded->count() + m_loadFailed->count(), 0);
}

namespace {

// One row of the damage test. The damage function is given the path of a good show and spoils it
// in place, or replaces it by something else under the same name.
struct DamageCase
{
    const char *name;
    const char *fileName;
    // Makes the damaged file from a good one; empty text for a file that is not there at all.
    std::function<void(const QString &)> damage;
    const char *expected; // part of the reported text
};

class DamagedShowTest : public SessionTest, public ::testing::WithParamInterface<DamageCase>
{
};

// QFile::resize works on a file that is not open; a smaller size cuts off the end.
void truncateTo(const QString &file, qint64 size)
{
    QFile f(file);
    ASSERT_TRUE(f.resize(size));
}

} // namespace

// Starts each row from a sound show, so that the refusal comes from the row's own damage, and then
// checks that neither the session, the default database nor the published path holds anything of
// it.
TEST_P(DamagedShowTest, IsRefusedWithItsTextAndLeftAsItWas)
{
    const DamageCase &c = GetParam();
    const QString file = path(QString::fromUtf8(c.fileName));
    writeCurrentShow(path(QStringLiteral("good.t6show")));
    QFile::copy(path(QStringLiteral("good.t6show")), file);
    c.damage(file);
    // Read after the damage, because it is the damaged file that the load must leave alone.
    const QByteArray before = bytes(file);

    m_session->loadShow(file);
    ASSERT_EQ(m_loadFailed->count(), 1);
    EXPECT_FALSE(m_loadFailed->at(0).at(1).toString().isEmpty()) << "the archive's own text is handed on";
    // A part of the text is compared, so a row need not repeat the whole message.
    EXPECT_TRUE(m_loadFailed->at(0).at(1).toString().contains(QString::fromUtf8(c.expected)))
        << m_loadFailed->at(0).at(1).toString().toStdString();
    EXPECT_FALSE(m_session->hasShow());
    EXPECT_EQ(Archive::objectCount(CAPTURE_PRESET_ARRAY_ID), 0u);
    EXPECT_EQ(Archive::objectCount(SINGLETON_ARRAY_ID), 0u);
    EXPECT_EQ(bytes(file), before);
    EXPECT_TRUE(publishedPath().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedShowTest,
    ::testing::Values(
        DamageCase{"Truncated", "cut.t6show", [](const QString &f) { truncateTo(f, QFileInfo(f).size() / 2); }, ""},
        DamageCase{"NotAShow", "junk.t6show",
                   [](const QString &f) {
                       // Truncate drops the good show first, so that nothing but the 4096 bytes of
                       // x is in the file.
                       QFile out(f);
                       ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                       out.write(QByteArray(4096, 'x'));
                   },
                   "Error file not in valid format"},
        DamageCase{"WrongSuffix", "show.txt", [](const QString &) {},
                   "\"show.txt\" is no show file: its name does not end in \".t6show\" or \".ket\""},
        DamageCase{"FolderWithoutIndex", "folder.t6show",
                   [](const QString &f) {
                       // The copied show is a plain file, and a folder of the same name cannot be
                       // made until it is gone.
                       QFile::remove(f);
                       ASSERT_TRUE(QDir().mkpath(f));
                   },
                   "has no index file \".tessella\""},
        DamageCase{"OneToOneWithoutPitch", "zero.t6show",
                   [](const QString &f) {
                       // The file written here is a whole archive. It is refused for its settings:
                       // OneToOne mode with a pixel pitch of zero.
                       QFile::remove(f);
                       writeCurrentShow(f, OneToOne, 0.0);
                   },
                   "pixel pitch"},
        DamageCase{"OneToOneWithNaNPitch", "nan.t6show",
                   [](const QString &f) {
                       // NaN needs its own row because it compares false with every number: a
                       // check for a pitch of zero or less would let it through.
                       QFile::remove(f);
                       writeCurrentShow(f, OneToOne, std::nan(""));
                   },
                   "pixel pitch"}),
    [](const auto &info) { return std::string(info.param.name); });

// Nothing at the path is no read-only show: the opening is refused with the reason, without
// the read-only question.
TEST_F(SessionTest, AMissingFileIsRefusedWithItsReason)
{
    // No answers are queued, since no question is expected; an empty message list shows that none
    // was asked.
    KelTest::ScriptedPrompts prompts;
    const QString gone = path(QStringLiteral("gone.t6show"));
    m_session->loadShow(gone);
    EXPECT_TRUE(prompts.messages().empty());
    ASSERT_EQ(m_loadFailed->count(), 1);
    EXPECT_EQ(m_loadFailed->at(0).at(0).toString(), gone);
    EXPECT_EQ(m_loadFailed->at(0).at(1).toString(), QStringLiteral("There is no file or folder of that name."));
    EXPECT_FALSE(m_session->hasShow());
}

// The recent-message log reads its lines as UTF-8.
TEST_F(SessionTest, TheLogNamesTheFileInUtf8)
{
    // The name mixes a Latin letter outside ASCII with two Chinese characters. In UTF-8 the first
    // takes two bytes and the others three each, so a log written in a one-byte encoding could not
    // give this name back.
    const QString file = path(QStringLiteral("B\u00fchne \u821e\u53f0.t6show"));
    writeCurrentShow(file);
    m_session->loadShow(file);
    ASSERT_EQ(m_succeeded->count(), 1);
    // The line names the file without its folder, and is expected exactly once.
    EXPECT_EQ(logLines().filter(QStringLiteral("134 Loading show B\u00fchne \u821e\u53f0.t6show")).size(), 1);
}

namespace {

// One row of the upgrade test, mostly what is expected after loading: the offset of the turned
// fixture 1, whether the placement of fixture 7 is gone, and the offsets of group 0 and of fixture
// 0.
struct OldShowCase
{
    const char *name;
    uint16_t version;
    QPointF rotatedOffset;
    bool leftoverDropped;
    QPointF groupOffset;
    QPointF memberOffset;
};

class OldShowTest : public SessionTest, public ::testing::WithParamInterface<OldShowCase>
{
};

} // namespace

// Shows as older versions wrote them, opened through the whole load: a 90-degree layer of
// a 10 mm panel saved before version 78 turned about its first pixel's corner and moves
// 10 mm left; placements of deleted fixtures are dropped from files before version 130.
// Version 69 kept placements in fixtures and groups: the group's offset becomes the corner
// of its members' outline (half a pixel before the first pixel's centre at 100, 50).
TEST_P(OldShowTest, AreUpgradedAsTheyOpen)
{
    const OldShowCase &c = GetParam();
    const QString file = path(QStringLiteral("old.t6show"));
    // Fixture 0 stands at 100, 50, fixture 1 at 300, 300 turned by 90 degrees, and 7 is the
    // leftover placement whose removal is checked below.
    writeLegacyShow(file, c.version,
                    {{0, QPointF(100, 50), 0, true, true}, {1, QPointF(300, 300), 90}, {7, QPointF(0, 0), 0, false}});
    const QByteArray before = bytes(file);
    KelTest::ScriptedPrompts prompts;
    prompts.pressCustom(1);
    m_session->loadShow(file);
    // The failure's text is added only if a failure was signalled; reading at(0) of an empty spy
    // would be out of range.
    ASSERT_EQ(m_succeeded->count(), 1) << (m_loadFailed->isEmpty() ? "" : m_loadFailed->at(0).at(1).toString().toStdString());
    auto working = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    ASSERT_TRUE(working);
    // Before version 78 the offset moves from 300 to 290 in x and keeps its y; from then on it
    // stays at 300, 300. value(0) gives a default layer when there is none, so a lost layer shows
    // as a wrong offset.
    EXPECT_EQ(working->fixtureTransformations(1).layers.value(0).offset, c.rotatedOffset);
    EXPECT_EQ(!working->hasFixtureTransformation(7), c.leftoverDropped);
    // The two offsets belong together: for version 69 the group's 95, 45 and the member's 5, 5 add
    // up to the fixture's old place at 100, 50. In the later rows the group's offset is zero and
    // the fixture holds 100, 50 itself.
    EXPECT_EQ(working->fixtureTransformations(0).layers.value(0).offset, c.memberOffset);
    EXPECT_EQ(working->groupTransformation(0).offset, c.groupOffset);
    EXPECT_EQ(Archive::objectCount(CAPTURE_PRESET_ARRAY_ID), 51u);
    EXPECT_EQ(bytes(file), before);
}

// The rows stand on both sides of each change: 77 and 99 around version 78, where the turned layer
// stops moving, and 129 and 130 around the version from which leftover placements are kept.
INSTANTIATE_TEST_SUITE_P(Versions, OldShowTest,
                         ::testing::Values(OldShowCase{"V69", 69, QPointF(290, 300), true, QPointF(95, 45), QPointF(5, 5)},
                                           OldShowCase{"V77", 77, QPointF(290, 300), true, {}, QPointF(100, 50)},
                                           OldShowCase{"V99", 99, QPointF(300, 300), true, {}, QPointF(100, 50)},
                                           OldShowCase{"V129", 129, QPointF(300, 300), true, {}, QPointF(100, 50)},
                                           OldShowCase{"V130", 130, QPointF(300, 300), false, {}, QPointF(100, 50)}),
                         [](const auto &info) { return std::string(info.param.name); });

// A cancelled upgrade leaves nothing of the file behind: no objects, no counted pixels.
TEST_F(SessionTest, CancellingAnOldShowLeavesNothingOfIt)
{
    const QString file = path(QStringLiteral("old.t6show"));
    writeLegacyShow(file, 99, {{0, QPointF(100, 50)}, {1, QPointF(300, 300)}});
    KelTest::ScriptedPrompts prompts;
    // Button 2 is Cancel. The question comes after the file has been read, so there is something
    // to undo.
    prompts.pressCustom(2);
    m_session->loadShow(file);
    EXPECT_EQ(m_succeeded->count() + m_loadFailed->count(), 0) << "nothing is emitted";
    EXPECT_EQ(Archive::objectCount(FIXTURE_ARRAY_ID), 0u);
    // The pixel total is kept apart from the object arrays, so empty arrays alone would not show
    // that it went back to zero.
    EXPECT_EQ(totalPixelCount(), 0u) << "the two panels' pixels were counted while reading";
    EXPECT_FALSE(m_session->hasShow());
}
