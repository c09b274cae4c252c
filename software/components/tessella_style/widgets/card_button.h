#pragma once

// The large selectable card of the program's choice dialogs: a 32-pixel icon at the left, a
// title and, below it, a lighter detail text.

#include <QFont>
#include <QToolButton>

namespace Tessella {

class CardButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CardButton(QWidget *parent = nullptr);
    CardButton(const QIcon &icon, QWidget *parent = nullptr);

    void setDetailText(const QString &text);
    QString detailText() const { return m_detailText; }
    const QFont &detailFont() const { return m_detailFont; }

private:
    QString m_detailText;
    QFont m_detailFont;
};

} // namespace Tessella
