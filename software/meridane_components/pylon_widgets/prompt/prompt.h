#pragma once

// Every message box and file dialog of the programs goes through this one interface, so
// that tests can answer them. The product installs nothing and gets the real Qt dialogs.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace Pylon {

// One message box as the caller asks for it.
struct MessagePrompt
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    // Buttons with the caller's own texts, shown after the standard ones. The answer names
    // the one pressed by its index here.
    QStringList customButtons;
    // Texts often carry names from outside files, which must show as written: only a caller
    // that writes its own markup asks for rich text.
    Qt::TextFormat textFormat = Qt::PlainText;
};

struct PromptAnswer
{
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    int customButton = -1; // index into MessagePrompt::customButtons, -1 for none
};

// OpenFileOrPackage: one file, or one folder whose name the filter matches (a document kept
// as a folder), which the dialog returns instead of walking into it. SaveFileOrPackage: the
// same for a name to save under; a proposed folder of that kind is proposed by its name.
enum class FileDialogKind { Open, OpenMany, Save, Folder, OpenFileOrPackage, SaveFileOrPackage };

// Why the caller will not write a chosen save target (empty: it may). Asked before the dialog
// asks whether to replace what is there, so nobody is asked to replace what cannot be written.
using SaveTargetRefusal = std::function<QString(const QString &path)>;

struct FilePrompt
{
    FileDialogKind kind = FileDialogKind::Open;
    QString caption;
    QString directory;   // start folder or suggested file
    QString filter;      // Qt name filter list, ";;"-separated
    QString defaultSuffix;
    // A refused target is named and the dialog stays open for another name.
    SaveTargetRefusal refusal;
    // The suggested folder is a document kept as a folder, whatever its name: it is proposed by
    // its name in the folder that holds it.
    bool suggestsFolderDocument = false;
};

struct FileAnswer
{
    QStringList paths;   // empty when cancelled
    QString selectedFilter;
};

class PromptHandler
{
public:
    virtual ~PromptHandler() = default;
    virtual PromptAnswer message(QWidget *parent, const MessagePrompt &prompt) = 0;
    virtual FileAnswer file(QWidget *parent, const FilePrompt &prompt) = 0;
    // A box its caller does not wait for; a handler that answers at once answers it as a message.
    virtual void open(QWidget *parent, const MessagePrompt &prompt) { message(parent, prompt); }
};

// The real dialogs.
class QtPromptHandler : public PromptHandler
{
public:
    PromptAnswer message(QWidget *parent, const MessagePrompt &prompt) override;
    FileAnswer file(QWidget *parent, const FilePrompt &prompt) override;
    void open(QWidget *parent, const MessagePrompt &prompt) override;
};

namespace Prompt {

// The handler in use; the real dialogs unless a test installed its own.
PromptHandler &handler();
// Installs a handler for the life of the returned guard (tests).
class ScopedHandler
{
public:
    explicit ScopedHandler(PromptHandler *handler);
    ~ScopedHandler();
    ScopedHandler(const ScopedHandler &) = delete;
    ScopedHandler &operator=(const ScopedHandler &) = delete;

private:
    PromptHandler *previous_;
};

// A notice (a box with one button) asked while a wait on devices runs is opened as open() opens
// it and answered with its button at once: a box run inside the wait would hold the device work
// until someone answered it.
PromptAnswer ask(QWidget *parent, const MessagePrompt &prompt);
// Opens the box without blocking: the caller goes on at once, the box goes once answered.
void open(QWidget *parent, const MessagePrompt &prompt);

// Shorthands in the form of QMessageBox's static functions.
QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

QString openFileName(QWidget *parent, const QString &caption, const QString &directory = QString(),
                     const QString &filter = QString(), QString *selectedFilter = nullptr);
// As openFileName; a folder whose name the filter matches is chosen like a file.
QString openFileOrPackageName(QWidget *parent, const QString &caption, const QString &directory = QString(),
                              const QString &filter = QString());
QStringList openFileNames(QWidget *parent, const QString &caption, const QString &directory = QString(),
                          const QString &filter = QString());
// A default suffix (without the dot) is added to a name chosen without one.
QString saveFileName(QWidget *parent, const QString &caption, const QString &directory = QString(),
                     const QString &filter = QString(), QString *selectedFilter = nullptr,
                     const QString &defaultSuffix = QString(), const SaveTargetRefusal &refusal = {});
// As saveFileName; a folder whose name the filter matches (a document kept as a folder, the
// open one's own name among them) is chosen like a file. With `folderDocument` the suggested
// folder is such a document whatever its name.
QString saveFileOrPackageName(QWidget *parent, const QString &caption, const QString &directory,
                              const QString &filter, const QString &defaultSuffix,
                              const SaveTargetRefusal &refusal = {}, bool folderDocument = false);
QString existingDirectory(QWidget *parent, const QString &caption, const QString &directory = QString());
// The path with ".suffix" added when its file name has no extension (an empty path stays empty).
QString withDefaultSuffix(const QString &path, const QString &suffix);

} // namespace Prompt
} // namespace Pylon
