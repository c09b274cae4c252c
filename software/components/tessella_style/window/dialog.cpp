/*
 * Gives dialogs and wizards the shared window base. The wizard also finds the inner widget that
 * holds its pages and keeps that widget's margins equal to its own, at construction and whenever
 * the contents rectangle changes.
 */
#include "window/dialog.h"
#include "input/typed_number.h"

#include <QAbstractButton>
#include <QEvent>

namespace Tessella {

Dialog::Dialog(QWidget *parent, Qt::WindowFlags flags)
    : WindowProxy<QDialog>(parent, flags)
{
}

Wizard::Wizard(QWidget *parent, Qt::WindowFlags flags)
    : WindowProxy<QWizard>(parent, flags)
{
    m_container = findContainer();
    // The frame and title bar margins were set while the base attached, before the container
    // was known.
    if (m_container)
        m_container->setContentsMargins(contentsMargins());
    setProperty("_q_wizard_vista_off", true);
}

// Checks direct children only and takes the first one with a wizard button somewhere below it,
// recognised by QWizard's internal object names. If those names match nothing the result is null,
// and the margin code then does nothing.
QWidget *Wizard::findContainer() const
{
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->inherits("Tessella::WindowTitleBar") || widget->inherits("Tessella::WindowResizeArea"))
            continue;
        const auto buttons = widget->findChildren<QAbstractButton *>();
        for (const QAbstractButton *button : buttons) {
            const QString name = button->objectName();
            if (name.startsWith(QLatin1String("qt_wizard_")) || name.startsWith(QLatin1String("__qt__passive_wizardbutton")))
                return widget;
        }
    }
    return nullptr;
}

bool Wizard::validateCurrentPage()
{
    Pylon::finishTypedNumber(this);
    return QWizard::validateCurrentPage();
}

void Wizard::changeEvent(QEvent *event)
{
    QWizard::changeEvent(event);
    if (event->type() == QEvent::ContentsRectChange && m_container)
        m_container->setContentsMargins(contentsMargins());
}

void Wizard::showEvent(QShowEvent *event)
{
    if (m_firstShowPending) {
        m_firstShowPending = false;
        // Sets the style again on the first show: a style set on this wizard itself is kept,
        // otherwise null selects the application's.
        if (m_container)
            setStyle(testAttribute(Qt::WA_SetStyle) ? style() : nullptr);
    }
    applyInitialSize(event);
    QDialog::showEvent(event);
}

} // namespace Tessella
