#pragma once

#include "templates/translatable_widget.h"

#include <QWidget>

class QLabel;
class QPushButton;

// One row of the profile list: the profile's name, and Link and Unlink buttons. A press on
// the row toggles its selection.
class ColourProfileWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    explicit ColourProfileWidget(QWidget *parent = nullptr);

    void setName(const QString &name);
    QString name() const;
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool link() const { return m_link; }
    void setLink(bool link) { m_link = link; }

    QPushButton *linkButton() const { return m_linkButton; }
    QPushButton *unlinkButton() const { return m_unlinkButton; }
    QLabel *nameLabel() const { return m_name; }

signals:
    void selectionChange();
    void linkChange();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void retranslate() override;

private:
    QLabel *m_name;
    QPushButton *m_linkButton;
    QPushButton *m_unlinkButton;
    bool m_selected = false;
    bool m_link = false;
};
