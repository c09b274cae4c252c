#pragma once

// The inner sub-panel of a section box: a framed box with a title and one content widget.

#include <QFrame>
#include <QMargins>

#include <optional>

class QHBoxLayout;
class QLabel;

class GroupSubSectionBox : public QFrame
{
    Q_OBJECT
public:
    explicit GroupSubSectionBox(QWidget *parent = nullptr);

    void setTitle(const QString &text);
    QString title() const;
    void setWidget(QWidget *widget);
    QWidget *widget() const;
    void setContentMargins(const QMargins &margins);
    void setMinimumWidthHint(std::optional<int> width);

    QSize sizeHint() const override;

private:
    QFrame *m_header;
    QLabel *m_titleLabel;
    QHBoxLayout *m_content;
    std::optional<int> m_minimumWidthHint;
};
