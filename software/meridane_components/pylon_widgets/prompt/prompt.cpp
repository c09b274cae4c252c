#include "prompt/prompt.h"
#include "prompt/dialog_folder.h"

#include "platform/frameless_platform.h"
#include "pylon_core/file/regular_file.h"
#include "pylon_core/progress/device_wait.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <set>
#include <vector>

namespace Pylon {

namespace {

// A dialog is centred over its parent's window; a window that has never been shown still has
// its default place at the screen's top-left corner (boxes during start-up, before the main
// window appears). Such a dialog goes to the middle of the screen instead.
QWidget *shownParent(QWidget *parent)
{
    if (!parent || !parent->window()->isVisible())
        return nullptr;
    // The dialog is centred where Qt believes the parent's window is: make that where it is.
    Tessella::syncPlaceWithWindowSystem(parent->window());
    return parent;
}

// The patterns of a name filter such as "Shows (*.a *.b)" or "*.a *.b".
QStringList filterPatterns(const QString &nameFilter)
{
    const int open = nameFilter.lastIndexOf(QLatin1Char('('));
    const int close = nameFilter.lastIndexOf(QLatin1Char(')'));
    const QString patterns = open >= 0 && close > open ? nameFilter.mid(open + 1, close - open - 1) : nameFilter;
    return patterns.split(QLatin1Char(' '), QString::SkipEmptyParts);
}

// A file dialog that asks its caller about a chosen save target before the stock dialog asks
// whether to replace it: a refused target is named and the dialog stays open. Only the dialog's
// own widgets reach accept(), so a dialog with a refusal is never native.
class CheckedSaveDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void setRefusal(SaveTargetRefusal refusal)
    {
        m_refusal = std::move(refusal);
        if (m_refusal)
            setOption(QFileDialog::DontUseNativeDialog);
    }

    void accept() override
    {
        if (!refusesChoice())
            QFileDialog::accept();
    }

protected:
    bool refuses(const QString &path)
    {
        if (!m_refusal || acceptMode() != QFileDialog::AcceptSave || path.isEmpty())
            return false;
        MessagePrompt prompt;
        prompt.icon = QMessageBox::Warning;
        prompt.title = windowTitle();
        prompt.text = m_refusal(path);
        if (prompt.text.isEmpty())
            return false;
        prompt.informativeText = QDir::toNativeSeparators(path);
        Prompt::ask(this, prompt);
        return true;
    }

    bool refusesChoice()
    {
        const QStringList chosen = selectedFiles();
        return chosen.size() == 1 && refuses(chosen.first());
    }

private:
    SaveTargetRefusal m_refusal;
};

// A file dialog that takes a folder its name filter matches as the choice, where the stock
// dialog would walk into it: chosen by name and Open (or Save), or by a double click or Enter
// on it in the list. Only the dialog's own widgets reach accept(), so it is never native.
class PackageFileDialog : public CheckedSaveDialog
{
public:
    using CheckedSaveDialog::CheckedSaveDialog;

    const QString &package() const { return m_package; }

    void accept() override
    {
        if (refusesChoice())
            return;
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && takePackage(chosen.first()))
            return;
        QFileDialog::accept();
    }

protected:
    // The dialog builds its own widgets as it is first shown.
    void showEvent(QShowEvent *event) override
    {
        if (!m_viewsTaken) {
            m_viewsTaken = true;
            takePackagesFromViews();
            followSaveButton();
        }
        QFileDialog::showEvent(event);
        nameSaveButton();
    }

private:
    // A folder activated in the dialog's views is taken when it is a package; any other is
    // walked into, as the stock dialog does.
    void takePackagesFromViews()
    {
        for (const char *name : {"listView", "treeView"}) {
            auto *view = findChild<QAbstractItemView *>(QLatin1String(name));
            if (!view)
                continue;
            disconnect(view, SIGNAL(activated(QModelIndex)), this, SLOT(_q_enterDirectory(QModelIndex)));
            connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
                const QString path = index.data(QFileSystemModel::FilePathRole).toString();
                if (isPackage(path) && refuses(path))
                    return;
                if (takePackage(path))
                    return;
                QMetaObject::invokeMethod(this, "_q_enterDirectory", Qt::DirectConnection, Q_ARG(QModelIndex, index));
            });
        }
    }

    // The stock dialog calls its Save button "Open" while the name is a folder, which it would
    // go into; a package is saved to. Connected after the stock dialog's own updates of the
    // button, so that this word is the last.
    void followSaveButton()
    {
        if (acceptMode() != QFileDialog::AcceptSave)
            return;
        if (auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, &PackageFileDialog::nameSaveButton);
        for (const char *viewName : {"listView", "treeView"}) {
            auto *view = findChild<QAbstractItemView *>(QLatin1String(viewName));
            if (view && view->selectionModel())
                connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                        &PackageFileDialog::nameSaveButton);
        }
    }

    void nameSaveButton()
    {
        auto *buttons = findChild<QDialogButtonBox *>();
        QPushButton *save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
        const QStringList chosen = selectedFiles();
        if (save && acceptMode() == QFileDialog::AcceptSave && chosen.size() == 1 && isPackage(chosen.first()))
            save->setText(QFileDialog::tr("&Save"));
    }

    // Ends the dialog with `path` when it is a folder the filter names.
    bool isPackage(const QString &path) const
    {
        const QFileInfo info(path);
        return !path.isEmpty() && info.isDir() && QDir::match(filterPatterns(selectedNameFilter()), info.fileName());
    }

    bool takePackage(const QString &path)
    {
        if (!isPackage(path))
            return false;
        m_package = QFileInfo(path).absoluteFilePath();
        QDialog::accept();
        return true;
    }

    QString m_package;
    bool m_viewsTaken = false;
};

// A key held down from before a box showed (the Enter that answered the window before it)
// repeats into the box: those repeats are no answer to it. A key pressed anew while it shows is.
class RepeatsOfEarlierKeys : public QObject
{
public:
    explicit RepeatsOfEarlierKeys(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }

    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat()) {
            if (type == QEvent::KeyPress)
                m_pressedSinceShown.insert(key->key());
            return false;
        }
        if (m_pressedSinceShown.count(key->key()))
            return false;
        // Taken here: an override taken is no shortcut either.
        event->accept();
        return true;
    }

private:
    std::set<int> m_pressedSinceShown;
};

// The box of `prompt`, and its buttons with the caller's own texts in their order.
std::vector<QAbstractButton *> setUpBox(QMessageBox &box, const MessagePrompt &prompt)
{
    // Repeats of a key held from before the box are no answer to it.
    new RepeatsOfEarlierKeys(&box);
    box.setTextFormat(prompt.textFormat);
    box.setInformativeText(prompt.informativeText);
    // The box guesses the informative text's format on its own; it follows the prompt's too.
    if (auto *informative = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(prompt.textFormat);
    box.setDetailedText(prompt.detailedText);
    if (prompt.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(prompt.defaultButton);
    if (prompt.escapeButton != QMessageBox::NoButton)
        box.setEscapeButton(prompt.escapeButton);
    std::vector<QAbstractButton *> custom;
    for (const QString &text : prompt.customButtons)
        custom.push_back(box.addButton(text, QMessageBox::ActionRole));
    return custom;
}

} // namespace

PromptAnswer QtPromptHandler::message(QWidget *parent, const MessagePrompt &prompt)
{
    QMessageBox box(prompt.icon, prompt.title, prompt.text, prompt.buttons, shownParent(parent));
    const std::vector<QAbstractButton *> custom = setUpBox(box, prompt);
    box.exec();

    PromptAnswer answer;
    QAbstractButton *clicked = box.clickedButton();
    for (size_t i = 0; i < custom.size(); ++i) {
        if (custom[i] == clicked)
            answer.customButton = int(i);
    }
    if (answer.customButton < 0)
        answer.button = box.standardButton(clicked);
    return answer;
}

void QtPromptHandler::open(QWidget *parent, const MessagePrompt &prompt)
{
    auto *box = new QMessageBox(prompt.icon, prompt.title, prompt.text, prompt.buttons, shownParent(parent));
    setUpBox(*box, prompt);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

FileAnswer QtPromptHandler::file(QWidget *requested, const FilePrompt &prompt)
{
    QWidget *parent = shownParent(requested);
    FileAnswer answer;
    switch (prompt.kind) {
    case FileDialogKind::OpenFileOrPackage: {
        PackageFileDialog dialog(parent, prompt.caption, prompt.directory, prompt.filter);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted) {
            answer.paths = dialog.package().isEmpty() ? dialog.selectedFiles() : QStringList{dialog.package()};
            answer.selectedFilter = dialog.selectedNameFilter();
        }
        Prompt::setLastDialogFolder(dialog.directory().absolutePath());
        break;
    }
    case FileDialogKind::SaveFileOrPackage: {
        // A proposed package is proposed by its name in its folder; the dialog would go into it.
        const QFileInfo proposed(prompt.directory);
        const QString firstFilter = prompt.filter.section(QStringLiteral(";;"), 0, 0);
        const bool package = proposed.isDir()
            && (prompt.suggestsFolderDocument || QDir::match(filterPatterns(firstFilter), proposed.fileName()));
        PackageFileDialog dialog(parent, prompt.caption, package ? proposed.absolutePath() : prompt.directory,
                                 prompt.filter);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setRefusal(prompt.refusal);
        if (!prompt.defaultSuffix.isEmpty())
            dialog.setDefaultSuffix(prompt.defaultSuffix);
        if (package)
            dialog.selectFile(proposed.fileName());
        if (dialog.exec() == QDialog::Accepted) {
            answer.paths = dialog.package().isEmpty() ? dialog.selectedFiles() : QStringList{dialog.package()};
            answer.selectedFilter = dialog.selectedNameFilter();
        }
        Prompt::setLastDialogFolder(dialog.directory().absolutePath());
        break;
    }
    case FileDialogKind::Open:
    case FileDialogKind::OpenMany:
    case FileDialogKind::Save: {
        CheckedSaveDialog dialog(parent, prompt.caption, prompt.directory, prompt.filter);
        if (prompt.kind == FileDialogKind::Save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setRefusal(prompt.refusal);
            if (!prompt.defaultSuffix.isEmpty())
                dialog.setDefaultSuffix(prompt.defaultSuffix);
        } else {
            dialog.setFileMode(prompt.kind == FileDialogKind::Open ? QFileDialog::ExistingFile
                                                                   : QFileDialog::ExistingFiles);
        }
        if (dialog.exec() == QDialog::Accepted) {
            answer.paths = dialog.selectedFiles();
            answer.selectedFilter = dialog.selectedNameFilter();
        }
        Prompt::setLastDialogFolder(dialog.directory().absolutePath());
        break;
    }
    case FileDialogKind::Folder: {
        const QString path = QFileDialog::getExistingDirectory(parent, prompt.caption, prompt.directory);
        if (!path.isEmpty())
            answer.paths << path;
        break;
    }
    }
    return answer;
}

namespace Prompt {

static QString &savedFolder()
{
    static QString folder;
    return folder;
}

QString lastDialogFolder()
{
    return savedFolder();
}

void setLastDialogFolder(const QString &folder)
{
    savedFolder() = folder;
}

QString withDefaultSuffix(const QString &path, const QString &suffix)
{
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

namespace {

PromptHandler *&installed()
{
    static PromptHandler *current = nullptr;
    return current;
}

QMessageBox::StandardButton standardBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    MessagePrompt prompt;
    prompt.icon = icon;
    prompt.title = title;
    prompt.text = text;
    prompt.buttons = buttons;
    prompt.defaultButton = defaultButton;
    return ask(parent, prompt).button;
}

QString single(const FileAnswer &answer)
{
    return answer.paths.isEmpty() ? QString() : answer.paths.first();
}

QString nonFileTargetText(const QString &path, const QString &kind)
{
    return QCoreApplication::translate("Prompt", "\"%1\" cannot be written: %2. Nothing was saved; choose another name.")
        .arg(QDir::toNativeSeparators(path), kind);
}

// A save target is never a FIFO or a device, nor a link to one: writing there would block or
// never end, and replacing it would remove what another program uses. The caller's own refusal
// is asked too.
SaveTargetRefusal withFileTargetsOnly(const SaveTargetRefusal &refusal)
{
    return [refusal](const QString &path) {
        const QString kind = specialFileRefusal(path);
        if (!kind.isEmpty())
            return nonFileTargetText(path, kind);
        return refusal ? refusal(path) : QString();
    };
}

// The chosen target judged again, whichever handler answered: a refused one is said and comes
// back as no choice.
QString fileTargetOnly(QWidget *parent, const QString &caption, const QString &path)
{
    const QString kind = path.isEmpty() ? QString() : specialFileRefusal(path);
    if (kind.isEmpty())
        return path;
    warning(parent, caption, nonFileTargetText(path, kind));
    return QString();
}

} // namespace

PromptHandler &handler()
{
    static QtPromptHandler real;
    PromptHandler *current = installed();
    return current ? *current : real;
}

ScopedHandler::ScopedHandler(PromptHandler *handler) : previous_(installed())
{
    installed() = handler;
}

ScopedHandler::~ScopedHandler()
{
    installed() = previous_;
}

PromptAnswer ask(QWidget *parent, const MessagePrompt &prompt)
{
    const int buttons = int(prompt.buttons);
    const bool notice = buttons != 0 && (buttons & (buttons - 1)) == 0 && prompt.customButtons.isEmpty();
    if (notice && DeviceWait::running()) {
        handler().open(parent, prompt);
        PromptAnswer answer;
        answer.button = QMessageBox::StandardButton(buttons);
        return answer;
    }
    return handler().message(parent, prompt);
}

void open(QWidget *parent, const MessagePrompt &prompt)
{
    handler().open(parent, prompt);
}

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    return standardBox(parent, QMessageBox::Information, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    return standardBox(parent, QMessageBox::Warning, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return standardBox(parent, QMessageBox::Critical, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return standardBox(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}

QString openFileName(QWidget *parent, const QString &caption, const QString &directory,
                     const QString &filter, QString *selectedFilter)
{
    FilePrompt prompt{FileDialogKind::Open, caption, directory, filter, QString()};
    const FileAnswer answer = handler().file(parent, prompt);
    if (selectedFilter)
        *selectedFilter = answer.selectedFilter;
    return single(answer);
}

QString openFileOrPackageName(QWidget *parent, const QString &caption, const QString &directory,
                              const QString &filter)
{
    FilePrompt prompt{FileDialogKind::OpenFileOrPackage, caption, directory, filter, QString()};
    return single(handler().file(parent, prompt));
}

QStringList openFileNames(QWidget *parent, const QString &caption, const QString &directory,
                          const QString &filter)
{
    FilePrompt prompt{FileDialogKind::OpenMany, caption, directory, filter, QString()};
    return handler().file(parent, prompt).paths;
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &directory,
                     const QString &filter, QString *selectedFilter, const QString &defaultSuffix,
                     const SaveTargetRefusal &refusal)
{
    FilePrompt prompt{FileDialogKind::Save, caption, directory, filter, defaultSuffix, withFileTargetsOnly(refusal)};
    const FileAnswer answer = handler().file(parent, prompt);
    if (selectedFilter)
        *selectedFilter = answer.selectedFilter;
    // Whatever dialog answered: the files are found again by their extension.
    return fileTargetOnly(parent, caption, withDefaultSuffix(single(answer), defaultSuffix));
}

QString saveFileOrPackageName(QWidget *parent, const QString &caption, const QString &directory,
                              const QString &filter, const QString &defaultSuffix,
                              const SaveTargetRefusal &refusal, bool folderDocument)
{
    FilePrompt prompt{FileDialogKind::SaveFileOrPackage, caption, directory, filter, defaultSuffix,
                      withFileTargetsOnly(refusal), folderDocument};
    return fileTargetOnly(parent, caption, withDefaultSuffix(single(handler().file(parent, prompt)), defaultSuffix));
}

QString existingDirectory(QWidget *parent, const QString &caption, const QString &directory)
{
    FilePrompt prompt{FileDialogKind::Folder, caption, directory, QString(), QString()};
    return single(handler().file(parent, prompt));
}

} // namespace Prompt
} // namespace Pylon
