#pragma once
// The MVR export wizard: the GDTF file and DMX mode per export row, then the mapping. Finish
// asks for the target file; the wizard is accepted only once one is chosen.

#include "tessella_style/templates/translatable_widget.h"
#include "tessella_style/window/dialog.h"

#include <QFileInfo>
#include <QWizardPage>

#include <memory>

class GdtfLoadManager;
class GroupSectionBox;
class PreferencesManager;
class QComboBox;
class QLabel;
class QStackedWidget;
class QTableView;
namespace Gdtf {
class Library;
}
namespace MvrExport {
class ExportData;
class FixtureTypeModel;
} // namespace MvrExport
namespace ShowObjects {
class MvrPreferences;
}

class ExportTypeAndModePage : public TranslatableWidget<QWizardPage>
{
    Q_OBJECT
public:
    ExportTypeAndModePage(MvrExport::ExportData *rows, Gdtf::Library *library, QWidget *parent = nullptr);
    ~ExportTypeAndModePage() override;

    bool isComplete() const override;
    void retranslate() override;

    QTableView *table() const { return m_table; }
    QComboBox *fileBox() const { return m_files; }
    QComboBox *modeBox() const { return m_modes; }
    QStackedWidget *modeStack() const { return m_stack; }
    MvrExport::FixtureTypeModel *model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshEditors();
    void fillModes(const QString &path, const QModelIndex &row);
    void onStartingLoad(const QString &path);
    void onLoadCompleted(const QString &path);
    // A file chosen for the row that proved not to be a GDTF file: the row loses it, the file
    // box no longer offers it and the page says why. False when the file is sound.
    bool dropIfUnreadable(const QString &path, const QModelIndex &row);
    void writeChoice(int column, QComboBox *box);
    QString currentFile() const;

    Gdtf::Library *m_library;
    QTableView *m_table;
    QComboBox *m_files;
    QLabel *m_fileNote;
    QLabel *m_noFiles;
    QStackedWidget *m_stack;
    QComboBox *m_modes;
    QLabel *m_loading;
    GroupSectionBox *m_tableBox;
    GroupSectionBox *m_fileBox;
    GroupSectionBox *m_modeBox;
    MvrExport::FixtureTypeModel *m_model;
    std::unique_ptr<GdtfLoadManager> m_loader;
};

class MvrExportWizard : public TranslatableWidget<Tessella::Wizard>
{
    Q_OBJECT
public:
    MvrExportWizard(MvrExport::ExportData *rows, ShowObjects::MvrPreferences *workingCopy,
                    PreferencesManager *preferences, Gdtf::Library *library, QWidget *parent = nullptr);

    const QFileInfo &exportFile() const { return m_exportFile; }
    // The open show's file path; its name up to the first "." is the proposed file name.
    void setShowPath(const QString &showPath) { m_showPath = showPath; }
    bool validateCurrentPage() override;
    void retranslate() override;

private:
    QFileInfo m_exportFile;
    PreferencesManager *m_preferences;
    QString m_showPath;
};
