#include "prompt/prompt.h"
#include "prompt/dialog_folder.h"
#include "support/scripted_prompts.h"

#include <QScreen>
#include <QTest>
#include <QKeyEvent>
#include <QTimer>
#include <QApplication>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPushButton>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using Pylon::MessagePrompt;
namespace Prompt = Pylon::Prompt;

TEST(PromptTest, ScriptAnswersBoxesAndDialogsInOrder)
{
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::No).pressCustom(1).choose("/tmp/show.t6show").choose(QStringList());

    EXPECT_EQ(Prompt::question(nullptr, "Save", "Save changes?"), QMessageBox::No);

    MessagePrompt quit;
    quit.icon = QMessageBox::Warning;
    quit.text = "Saving failed";
    quit.buttons = QMessageBox::NoButton;
    quit.customButtons = QStringList{"Quit anyway", "Cancel"};
    EXPECT_EQ(Prompt::ask(nullptr, quit).customButton, 1);

    EXPECT_EQ(Prompt::saveFileName(nullptr, "Save Show"), "/tmp/show.t6show");
    EXPECT_TRUE(Prompt::openFileName(nullptr, "Open Show").isEmpty());

    ASSERT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(prompts.messages()[0].icon, QMessageBox::Question);
    EXPECT_EQ(prompts.files()[0].kind, Pylon::FileDialogKind::Save);
    EXPECT_TRUE(prompts.allAnswered());
}

// Whatever handler answers, a name chosen without an extension gets the default suffix; one
// with an extension, a cancel and a dialog without a default suffix are left as they are.
TEST(PromptTest, SaveNamesWithoutAnExtensionGetTheDefaultSuffix)
{
    const struct
    {
        const char *chosen;
        const char *suffix;
        const char *returned;
    } cases[] = {
        {"/shows/Rig", "csv", "/shows/Rig.csv"},
        {"/shows/Rig.txt", "csv", "/shows/Rig.txt"},
        {"/shows.d/Rig", "png", "/shows.d/Rig.png"},
        {"/shows/Rig", "", "/shows/Rig"},
        {"", "csv", ""},
    };
    for (const auto &c : cases) {
        KelTest::ScriptedPrompts prompts;
        prompts.choose(*c.chosen ? QStringList{QString::fromLatin1(c.chosen)} : QStringList());
        EXPECT_EQ(Prompt::saveFileName(nullptr, "Export", QString(), QString(), nullptr, QString::fromLatin1(c.suffix)),
                  QString::fromLatin1(c.returned))
            << c.chosen << " " << c.suffix;
    }
}

TEST(PromptTest, HandlerIsRestoredWhenScriptEnds)
{
    Pylon::PromptHandler *outer = &Prompt::handler();
    {
        KelTest::ScriptedPrompts prompts;
        EXPECT_EQ(&Prompt::handler(), &prompts);
    }
    EXPECT_EQ(&Prompt::handler(), outer);
}

// The real handler maps the pressed button back, standard or custom.
TEST(PromptTest, RealBoxReportsTheCustomButtonPressed)
{
    MessagePrompt prompt;
    prompt.text = "Hardware Error";
    prompt.buttons = QMessageBox::Cancel;
    prompt.customButtons = QStringList{"Continue", "Quit"};
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == "Quit")
                        b->click();
            }
        }
    });
    Pylon::QtPromptHandler real;
    const Pylon::PromptAnswer answer = real.message(nullptr, prompt);
    EXPECT_EQ(answer.customButton, 1);
}

// Texts that name outside files show as written in the real box; a caller that writes its own
// markup asks for it.
TEST(PromptTest, RealBoxShowsTextAsWrittenUnlessRichTextIsAsked)
{
    for (const Qt::TextFormat format : {Qt::PlainText, Qt::RichText}) {
        MessagePrompt prompt;
        prompt.text = "<b>BIG</b> <i>it</i>";
        prompt.informativeText = "line <b>2</b>";
        prompt.textFormat = format;
        QStringList shown;
        QTimer::singleShot(0, [&shown] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                for (QLabel *label : box->findChildren<QLabel *>())
                    if (label->text().contains("<b>"))
                        shown << label->text() + (label->textFormat() == Qt::PlainText ? " plain" : " rich");
                box->close();
            }
        });
        Pylon::QtPromptHandler().message(nullptr, prompt);
        shown.sort();
        const QString kind = format == Qt::PlainText ? " plain" : " rich";
        EXPECT_EQ(shown, QStringList({"<b>BIG</b> <i>it</i>" + kind, "line <b>2</b>" + kind}));
    }
}

// Enter held down from the window before (the adapter question answered with it) repeats into
// the box that follows: the repeats do not answer it; a press made while it shows does.
TEST(PromptTest, RealBoxIsNotAnsweredByTheRepeatsOfAKeyHeldFromBefore)
{
    bool shownAfterRepeats = false;
    QTimer::singleShot(0, [&shownAfterRepeats] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        QWidget *focus = box->focusWidget() ? box->focusWidget() : box;
        for (int i = 0; i < 5; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
            QApplication::sendEvent(focus, &repeat);
            QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
            QApplication::sendEvent(focus, &repeatRelease);
        }
        shownAfterRepeats = box->isVisible();
        QTest::keyClick(focus, Qt::Key_Return);
    });
    MessagePrompt prompt;
    prompt.title = "Load error";
    prompt.text = "Showfile workspace is too large to open on this platform.";
    const Pylon::PromptAnswer answer = Pylon::QtPromptHandler().message(nullptr, prompt);
    EXPECT_TRUE(shownAfterRepeats) << "the repeats of a key held from before answered the box";
    EXPECT_EQ(answer.button, QMessageBox::Ok) << "a fresh Enter answers it";
}

// A real box sits over the window that asked for it; a window that has never been shown (a box
// during start-up) has its default place at the screen's top-left, so the box goes to the
// middle of the screen instead.
TEST(PromptTest, RealBoxIsCentredOverAShownWindowElseOnTheScreen)
{
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    QWidget shown;
    shown.setGeometry(QRect(screen.right() - 420, screen.bottom() - 320, 400, 300));
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    QWidget neverShown;
    QWidget child(&neverShown);

    const struct {
        const char *name;
        QWidget *parent;
        QPoint expectedCentre;
    } cases[] = {
        {"shown window", &shown, shown.geometry().center()},
        {"child of a window never shown", &child, screen.center()},
        {"no parent", nullptr, screen.center()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QRect placed;
        QTimer::singleShot(0, [&placed] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                placed = box->geometry();
                box->button(QMessageBox::Ok)->click();
            }
        });
        MessagePrompt prompt;
        prompt.title = "Fixture Library";
        prompt.text = "Failed to load the fixture library.";
        Pylon::QtPromptHandler().message(c.parent, prompt);
        ASSERT_TRUE(placed.isValid());
        EXPECT_LE((placed.center() - c.expectedCentre).manhattanLength(), 4)
            << "box at " << placed.x() << "," << placed.y() << " size " << placed.width() << "x" << placed.height();
    }
}

// The real file dialogs, open and save alike, report the folder the operator went to before
// cancelling, so that callers can start there next time.
TEST(PromptTest, RealFileDialogsReportTheFolderTheyShowedWhenCancelled)
{
    QTemporaryDir start;
    QTemporaryDir went;
    for (const Pylon::FileDialogKind kind : {Pylon::FileDialogKind::Open, Pylon::FileDialogKind::Save}) {
        SCOPED_TRACE(int(kind));
        Prompt::setLastDialogFolder(QString());
        bool shown = false;
        QTimer::singleShot(0, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                shown = true;
                dialog->setDirectory(went.path());
                dialog->reject();
            }
        });
        Pylon::FilePrompt prompt;
        prompt.kind = kind;
        prompt.caption = "Import MVR";
        prompt.directory = start.path();
        prompt.filter = "*.mvr";
        EXPECT_TRUE(Pylon::QtPromptHandler().file(nullptr, prompt).paths.isEmpty());
        ASSERT_TRUE(shown);
        EXPECT_EQ(QDir(Prompt::lastDialogFolder()).canonicalPath(), QDir(went.path()).canonicalPath());
    }
}

// The open dialog that takes a document kept as a folder: a folder its filter names is the
// choice, as a file is; any other folder is walked into (the dialog stays open).
TEST(PromptTest, AFolderTheFilterNamesIsChosenLikeAFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("stage.t6show") && QDir(root.path()).mkpath("other"));
    QFile file(root.filePath("plain.t6show"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        const char *typed;
        const char *chosen; // empty: the dialog went into the folder
    } cases[] = {{"stage.t6show", "stage.t6show"}, {"plain.t6show", "plain.t6show"}, {"other", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = true;
            // As the operator types the name and presses Open.
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(c.typed);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->click();
            if (dialog->isVisible())
                dialog->reject();
        });
        Pylon::FilePrompt prompt;
        prompt.kind = Pylon::FileDialogKind::OpenFileOrPackage;
        prompt.caption = "Load Existing Show";
        prompt.directory = root.path();
        prompt.filter = "Show files (*.t6show *.t5show)";
        const QStringList paths = Pylon::QtPromptHandler().file(nullptr, prompt).paths;
        ASSERT_TRUE(shown);
        const QStringList expected =
            QByteArray(c.chosen).isEmpty() ? QStringList() : QStringList{QDir(root.path()).filePath(c.chosen)};
        ASSERT_EQ(paths.size(), expected.size());
        if (!expected.isEmpty())
            EXPECT_EQ(QFileInfo(paths.first()).canonicalFilePath(), QFileInfo(expected.first()).canonicalFilePath());
    }
}

// The save dialog for a document kept as a folder: a proposed one is proposed by its name in its
// own folder (the stock dialog would open it), and taken by that name, as is a new name (with the
// default suffix where it has none). Its button says Save, whichever of them it would take.
TEST(PromptTest, AFolderTheFilterNamesIsSavedToLikeAFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("stage.t6show") && QDir(root.path()).mkpath("other"));
    const struct {
        const char *typed;  // over the proposal; empty: the proposal taken
        const char *chosen; // empty: the dialog went into the folder
    } cases[] = {
        {"", "stage.t6show"}, {"stage.t6show", "stage.t6show"}, {"new", "new.t6show"}, {"other", "other.t6show"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        QString proposedFolder;
        QString proposedName;
        QString buttonText;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
            proposedFolder = dialog->directory().absolutePath();
            proposedName = name->text();
            if (*c.typed) {
                // Typed as the operator types: into the name field, which has the focus.
                QApplication::setActiveWindow(dialog);
                name->setFocus();
                name->setText(c.typed);
            }
            QTest::qWait(50); // what the dialog does once its folder is read
            QAbstractButton *save = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
            buttonText = save->text().remove(QLatin1Char('&'));
            save->click();
            if (dialog->isVisible())
                dialog->reject();
        });
        Pylon::FilePrompt prompt;
        prompt.kind = Pylon::FileDialogKind::SaveFileOrPackage;
        prompt.caption = "Save As";
        prompt.directory = root.filePath("stage.t6show");
        prompt.filter = "Show files (*.t6show)";
        prompt.defaultSuffix = "t6show";
        const QStringList paths = Pylon::QtPromptHandler().file(nullptr, prompt).paths;
        EXPECT_EQ(QDir(proposedFolder).canonicalPath(), QDir(root.path()).canonicalPath());
        EXPECT_EQ(proposedName, QStringLiteral("stage.t6show"));
        EXPECT_EQ(buttonText.toStdString(), "Save");
        const QStringList expected =
            QByteArray(c.chosen).isEmpty() ? QStringList() : QStringList{QDir(root.path()).filePath(c.chosen)};
        ASSERT_EQ(paths.size(), expected.size());
        if (!expected.isEmpty())
            EXPECT_EQ(QFileInfo(paths.first()).absoluteFilePath().toStdString(),
                      QFileInfo(expected.first()).absoluteFilePath().toStdString());
    }
}

// A document kept as a folder whose name the filter does not name, suggested as one, is proposed
// the same way: by its name in the folder that holds it, never by opening it with no name.
TEST(PromptTest, AFolderOfAnyNameIsProposedByItsNameInItsFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("foldershow"));
    QString proposedFolder;
    QString proposedName;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        proposedFolder = dialog->directory().absolutePath();
        proposedName = dialog->findChild<QLineEdit *>("fileNameEdit")->text();
        dialog->reject();
    });
    Pylon::FilePrompt prompt;
    prompt.kind = Pylon::FileDialogKind::SaveFileOrPackage;
    prompt.caption = "Save As";
    prompt.directory = QDir(root.path()).filePath("foldershow");
    prompt.suggestsFolderDocument = true;
    prompt.filter = "Show files (*.t6show)";
    prompt.defaultSuffix = "t6show";
    EXPECT_TRUE(Pylon::QtPromptHandler().file(nullptr, prompt).paths.isEmpty());
    EXPECT_EQ(QDir(proposedFolder).canonicalPath(), QDir(root.path()).canonicalPath());
    EXPECT_EQ(proposedName, QStringLiteral("foldershow"));
}

namespace {

// The real file dialogs, with their boxes recorded and answered Ok.
class RealDialogsRecordedBoxes : public Pylon::PromptHandler
{
public:
    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &prompt) override
    {
        messages << prompt.text + QLatin1Char(' ') + prompt.informativeText;
        Pylon::PromptAnswer answer;
        answer.button = QMessageBox::Ok;
        return answer;
    }
    Pylon::FileAnswer file(QWidget *parent, const Pylon::FilePrompt &prompt) override
    {
        return Pylon::QtPromptHandler().file(parent, prompt);
    }
    QStringList messages;
};

// The row of `path` in the dialog's visible list of files, once the list shows it.
QModelIndex shownRow(QFileDialog *dialog, const QString &path, QAbstractItemView **shownIn)
{
    for (int wait = 0; wait < 100; ++wait) {
        for (const char *name : {"listView", "treeView"}) {
            auto *view = dialog->findChild<QAbstractItemView *>(QLatin1String(name));
            if (!view || !view->isVisible())
                continue;
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row) {
                const QModelIndex index = view->model()->index(row, 0, root);
                if (index.data(QFileSystemModel::FilePathRole).toString() == path) {
                    *shownIn = view;
                    return index;
                }
            }
        }
        QTest::qWait(50);
    }
    return {};
}

} // namespace

// A save target its caller refuses is named while the dialog is still open, before the dialog
// asks whether to replace a file there, whether its name is typed or a document folder is
// double-clicked; the dialog stays open for another name. A target the caller lets pass is
// taken as ever.
TEST(PromptTest, ARefusedSaveTargetIsNamedBeforeAnyQuestionAndTheDialogStaysOpen)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("held folder.t6show"));
    for (const char *file : {"held.t6show", "free.t6show"}) {
        QFile existing(root.filePath(file));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    enum class Pick { Typed, DoubleClicked };
    const struct {
        const char *what;
        Pylon::FileDialogKind kind;
        const char *target;
        Pick pick;
        bool refused;
    } cases[] = {
        {"a held file typed, plain save dialog", Pylon::FileDialogKind::Save, "held.t6show", Pick::Typed, true},
        {"a held file typed, document save dialog", Pylon::FileDialogKind::SaveFileOrPackage, "held.t6show",
         Pick::Typed, true},
        {"a held document folder double-clicked", Pylon::FileDialogKind::SaveFileOrPackage, "held folder.t6show",
         Pick::DoubleClicked, true},
        {"a free new name typed", Pylon::FileDialogKind::Save, "new.t6show", Pick::Typed, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RealDialogsRecordedBoxes handler;
        const Prompt::ScopedHandler installed(&handler);
        const QString target = root.filePath(c.target);
        QStringList asked;
        QStringList questions;
        bool openAfterRefusal = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // The stock question, should it come: Yes, as an operator answers it.
            QTimer question;
            QObject::connect(&question, &QTimer::timeout, [&questions] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    questions << box->text();
                    box->button(QMessageBox::Yes)->click();
                }
            });
            question.start(10);
            if (c.pick == Pick::Typed) {
                dialog->findChild<QLineEdit *>("fileNameEdit")->setText(c.target);
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
            } else {
                QAbstractItemView *view = nullptr;
                const QModelIndex row = shownRow(dialog, target, &view);
                ASSERT_TRUE(row.isValid()) << "the list does not show the folder";
                const QPoint at = view->visualRect(row).center();
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            }
            QTest::qWait(50);
            openAfterRefusal = dialog->isVisible() && !handler.messages.isEmpty();
            if (dialog->isVisible())
                dialog->reject();
        });
        Pylon::FilePrompt prompt;
        prompt.kind = c.kind;
        prompt.caption = "Save Backup";
        prompt.directory = root.path();
        prompt.filter = "Show files (*.t6show)";
        prompt.defaultSuffix = "t6show";
        prompt.refusal = [&asked](const QString &path) {
            asked << QFileInfo(path).fileName();
            return QFileInfo(path).fileName().startsWith(QLatin1String("held"))
                       ? QStringLiteral("The show is open in another copy of the program.")
                       : QString();
        };
        const QStringList paths = Pylon::QtPromptHandler().file(nullptr, prompt).paths;
        EXPECT_TRUE(questions.isEmpty()) << questions.join(" | ").toStdString();
        EXPECT_EQ(asked, QStringList{c.target});
        if (c.refused) {
            EXPECT_TRUE(paths.isEmpty());
            EXPECT_TRUE(openAfterRefusal) << "the dialog closed";
            ASSERT_EQ(handler.messages.size(), 1);
            EXPECT_TRUE(handler.messages[0].contains("open in another copy")) << handler.messages[0].toStdString();
            EXPECT_TRUE(handler.messages[0].contains(c.target)) << "the target is not named";
        } else {
            EXPECT_TRUE(handler.messages.isEmpty());
            ASSERT_EQ(paths.size(), 1);
            EXPECT_EQ(QFileInfo(paths[0]).fileName(), QString::fromLatin1(c.target));
        }
    }
}

// A prompt the script did not foresee fails the running test (the code under test gets
// Cancel where the box offers it and goes on); so does an answer the box does not offer,
// and one that nobody asked for.
TEST(PromptTest, UnforeseenPromptsFailTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            KelTest::ScriptedPrompts prompts;
            EXPECT_EQ(Prompt::question(nullptr, "Quit", "Quit now?", QMessageBox::Yes | QMessageBox::Cancel),
                      QMessageBox::Cancel);
        },
        "unanswered message box \"Quit\"");
    EXPECT_NONFATAL_FAILURE(
        {
            KelTest::ScriptedPrompts prompts;
            EXPECT_TRUE(Prompt::saveFileName(nullptr, "Save Show").isEmpty());
        },
        "unanswered file dialog \"Save Show\"");
    EXPECT_NONFATAL_FAILURE(
        {
            KelTest::ScriptedPrompts prompts;
            prompts.press(QMessageBox::Yes);
            Prompt::warning(nullptr, "Firmware Library", "Firmware library failed to initialise");
        },
        "is not offered");
    EXPECT_NONFATAL_FAILURE(
        {
            KelTest::ScriptedPrompts prompts;
            prompts.choose(QStringLiteral("/tmp/never.t6show"));
        },
        "never asked for");
}
