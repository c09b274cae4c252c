#pragma once
// Keeps the calibration bank strip in the top right corner of the plan's viewport, 4 px
// in, as the plan is resized and the strip's content changes.

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

class CalibrationBankOverlay : public QObject
{
public:
    // `strip` is a child of `plan`; the overlay watches both until released.
    CalibrationBankOverlay(QAbstractScrollArea *plan, QWidget *strip, QObject *parent = nullptr);
    ~CalibrationBankOverlay() override;

    void place();
    // Stops watching the plan: called before the plan goes with its show's pages.
    void release();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Held as plain widgets: while the plan is destroyed, its viewport and the strip still
    // send events, and the plan is no scroll area any more by then.
    QWidget *m_plan = nullptr;
    QPointer<QWidget> m_viewport;
    QPointer<QWidget> m_strip;
};
