#pragma once
// The status bar's word on devices another controller holds that the show's fixtures would
// drive: which devices (number, and address on which unit, as two walls may number theirs
// alike), held by which controller, and the fixtures that two free devices fit alike (which
// wait for the operator to name the unit), with a Take Over button. Hidden while there are none;
// nothing is taken over unless the operator asks. However many devices it names, it is read
// whole within the status bar's height: wrapped, and scrolled where it needs more.

#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

class NoticeLines;
class QPushButton;

class HeldDevicesNotice : public QWidget
{
    Q_OBJECT

public:
    struct Device
    {
        int number = -1; // -1 for a device not numbered yet
        QString unit;    // the MAC of the unit it is part of
        int address = 0; // its place on the unit
    };
    // The devices one controller holds.
    struct Held
    {
        QString controller;
        QList<Device> devices;
    };

    explicit HeldDevicesNotice(QWidget *parent = nullptr);

    // With the fixtures that wait for the operator to name a unit, when any do.
    void setHeld(const std::vector<Held> &held, const QString &waiting = QString());
    QString text() const;
    QPushButton *takeOverButton() const { return m_takeOver; }

    // "Devices 1, 2 (addresses 1, 2 of unit <mac>) are held by the controller at <mac>", one
    // clause per controller and unit.
    static QString describe(const std::vector<Held> &held);

signals:
    void takeOverRequested();

private:
    NoticeLines *m_lines;
    QPushButton *m_takeOver;
};
