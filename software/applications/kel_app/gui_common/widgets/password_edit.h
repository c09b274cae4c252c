#pragma once

// A password field with an eye action that shows the typed text while checked; leaving the
// field hides it again.

#include "flow/proxy_widget.h"

#include <QLineEdit>

class QAction;

class PasswordEdit : public ProxyWidget<QLineEdit>
{
    Q_OBJECT
public:
    explicit PasswordEdit(QWidget *parent = nullptr);
    QLineEdit *lineEdit() const { return child(); }
    QAction *showAction() const { return m_show; }

signals:
    void returnPressed();
    void editingFinished();
    void textChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPassword(bool shown);

    QAction *m_show;
};
