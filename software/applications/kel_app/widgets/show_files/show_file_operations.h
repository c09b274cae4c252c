#pragma once

// The main window's show-file dialogs: the operations dialog and the new-show wizard,
// with the recent shows kept in the program's settings.

#include "kel_app/main/show_file_dialogs.h"

#include <QObject>

#include <functional>

class VersionedSettings;

class ShowFileOperations : public QObject, public ShowFileDialogs
{
    Q_OBJECT

public:
    // targetRefusal: why Save As (`copy` false) or Save Backup may not write a chosen file.
    ShowFileOperations(VersionedSettings *settings, std::function<QString()> currentShowPath,
                       std::function<QString(const QString &path, bool copy)> targetRefusal = {},
                       QObject *parent = nullptr);

    bool chooseOperation(QWidget *parent, bool startupForm, Choice &choice) override;
    bool runNewShowWizard(QWidget *parent, NewShow &settings) override;
    QString chooseSaveAsPath(QWidget *parent) override;
    void addRecentShow(const QString &path) override;
    void setOpeningShow(const QString &path) override;

private:
    VersionedSettings *m_settings;
    std::function<QString()> m_currentShowPath;
    std::function<QString(const QString &path, bool copy)> m_targetRefusal;
};
