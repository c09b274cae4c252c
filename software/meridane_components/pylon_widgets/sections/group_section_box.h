#pragma once

// The titled panel most side panels are built on: a header with the title and action
// buttons, and one content widget below it.

#include <QMargins>
#include <QWidget>

class QAction;
class QFrame;
class QHBoxLayout;
class QLabel;
class StyledLine;

class GroupSectionBox : public QWidget
{
    Q_OBJECT
public:
    explicit GroupSectionBox(QWidget *parent = nullptr);

    void setTitle(const QString &text);
    QString title() const;
    // The single content widget; the previous one is removed and deleted later.
    void setWidget(QWidget *widget);
    QWidget *widget() const;
    // A header button for the action (the widget a QWidgetAction makes for the header).
    void addAction(QAction *action);
    void addHeaderWidget(QWidget *widget);
    void setContentMargins(const QMargins &margins);
    void setHeaderAutoFillBackground(bool fill);
    void setFramed(bool framed);
    bool isFramed() const { return m_framed; }
    void setSeparatorsVisible(bool visible);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_framed = false;
    QFrame *m_header;
    QLabel *m_titleLabel;
    QHBoxLayout *m_actionRow;
    StyledLine *m_upperLine;
    StyledLine *m_lowerLine;
    QHBoxLayout *m_content;
};
