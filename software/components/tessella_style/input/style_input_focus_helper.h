#pragma once

#include "palette/palette.h"

#include <QBrush>
#include <QObject>
#include <QPalette>
#include <QPointer>

#include <map>
#include <set>

class QWidget;

namespace Tessella {

// Gives the editable text field that has keyboard focus the "active" colours and gives its
// palette back when focus leaves, keeping changes others made to it meanwhile. Destroying the
// helper does not touch the field.
class StyleInputFocusHelper : public QObject
{
    Q_OBJECT
public:
    StyleInputFocusHelper(const Palette &palette, QObject *parent);
    ~StyleInputFocusHelper() override;

    // The editable field with focus, or null.
    void setFocusWidget(QWidget *widget);
    QWidget *focusWidget() const { return m_widget; }

    const std::map<QPalette::ColorRole, QBrush> &focusBrushes() const { return m_focusBrushes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyFocusPalette();
    void restorePalette();

    std::map<QPalette::ColorRole, QBrush> m_focusBrushes;
    QPointer<QWidget> m_widget;
    QPalette m_savedPalette;
    std::set<QPalette::ColorRole> m_overriddenRoles;
    bool m_paletteChanged = false;
};

} // namespace Tessella
