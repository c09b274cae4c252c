#pragma once

#include "window/window_proxy.h"

#include <QDialog>
#include <QWizard>

namespace Tessella {

// Base of the program's dialogs: a frameless dialog with the custom title bar.
class Dialog : public WindowProxy<QDialog>
{
    Q_OBJECT
public:
    explicit Dialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

// Base of the program's wizards. Wizards are not made frameless by the style; this base does
// it and moves QWizard's own page container below the title bar.
class Wizard : public WindowProxy<QWizard>
{
    Q_OBJECT
public:
    explicit Wizard(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // QWizard's internal widget holding the pages and buttons; null when not found.
    QWidget *container() const { return m_container; }

protected:
    // Next and Finish take in a number typed into the page's box first: the style's buttons
    // take no focus from a click, so the click ends no edit.
    bool validateCurrentPage() override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *findContainer() const;

    QWidget *m_container = nullptr;
    bool m_firstShowPending = true;
};

} // namespace Tessella
