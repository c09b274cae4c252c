#pragma once

#include <QToolButton>

// A tool button that shows and hides itself with its default action.
class PylonToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit PylonToolButton(QWidget *parent = nullptr);

protected:
    void actionEvent(QActionEvent *event) override;
    bool event(QEvent *event) override;
};
