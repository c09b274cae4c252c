#pragma once

// The dialogs behind the Showfiles action: the show-file operations dialog and the new-show
// wizard. The main window runs the operation the operator chose; until dialogs are installed
// the Showfiles action stays disabled and the program offers no start-up choice.

#include <QSize>
#include <QString>

#include <cstdint>

class QWidget;

class ShowFileDialogs
{
public:
    enum Operation : int { Create = 0, Open = 1, SaveAs = 2, Backup = 3, Close = 4 };

    struct Choice
    {
        int operation = -1;
        QString path; // the file for Open, SaveAs and Backup
    };

    struct NewShow
    {
        QString path;
        QSize canvas;
        uint8_t interpolationMode = 0;
        double dotPitch = 0.0;
        bool unpatchedDmxOverride = false;
        int positionUnits = 0;
    };

    virtual ~ShowFileDialogs() = default;

    // The operations dialog, modal; false when the operator cancelled it. In the start-up
    // form it is what the program offers when it starts without a show.
    virtual bool chooseOperation(QWidget *parent, bool startupForm, Choice &choice) = 0;
    // The new-show wizard, modal; false when cancelled.
    virtual bool runNewShowWizard(QWidget *parent, NewShow &settings) = 0;
    // A new place for the open show, asked where the program cannot save it where it is (the
    // question at quitting); empty when the operator cancelled.
    virtual QString chooseSaveAsPath(QWidget *) { return QString(); }
    virtual void addRecentShow(const QString &path) = 0;
    // The show being opened, named before its opening begins and cleared (empty) once the
    // window has shown it or the opening failed; the start-up does not open by itself a show
    // still named, which ended the program while it opened.
    virtual void setOpeningShow(const QString &path) = 0;
};
