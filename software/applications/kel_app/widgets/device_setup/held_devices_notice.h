#pragma once
// The status bar's word on devices another controller holds: which devices, held by which
// controller, and a Take Over button. Hidden while no device is held elsewhere; nothing is
// taken over unless the operator asks.

#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

class HeldDevicesNotice : public QWidget
{
    Q_OBJECT

public:
    // The numbers of the devices one controller holds (-1 for a device not numbered yet).
    struct Held
    {
        QString controller;
        QList<int> devices;
    };

    explicit HeldDevicesNotice(QWidget *parent = nullptr);

    void setHeld(const std::vector<Held> &held);
    QString text() const;
    QPushButton *takeOverButton() const { return m_takeOver; }

    // "Devices 1, 2 are held by the controller at <mac>" (one clause per controller).
    static QString describe(const std::vector<Held> &held);

signals:
    void takeOverRequested();

private:
    QLabel *m_label;
    QPushButton *m_takeOver;
};
