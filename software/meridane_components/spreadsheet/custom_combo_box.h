#pragma once

#include <QComboBox>
#include <QTimer>

// Combo box cell editor. The release of the click that opened the popup must not pick an
// item, and leaving the editor for anything but its own popup reports lostFocus.
class CustomComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CustomComboBox(QWidget *parent = nullptr);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showPopup() override;

signals:
    void lostFocus();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    QTimer popupGuard_;
};
