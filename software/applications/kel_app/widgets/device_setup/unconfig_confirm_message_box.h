#pragma once
// The last question before addressed devices lose their numbers: only the S key confirms,
// so that a reflexive Enter or Space cannot unaddress a running wall.

#include <QMessageBox>

class UnconfigConfirmMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    UnconfigConfirmMessageBox(int scope, QWidget* parent = nullptr);

    bool event(QEvent* event) override;
};
