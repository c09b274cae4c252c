#pragma once

#include "show_objects/objects/project/project_properties.h"
#include "templates/translatable_widget.h"

#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QToolButton;

Q_DECLARE_METATYPE(ShowObjects::BackgroundImageScale)

// The background image's scale as two numbers: a length in the show and the same length on
// the image. The image length is locked against typing until the operator unlocks it (it is
// normally measured on the image). In one-to-one shows the show length is shown in pixels.
class ImageScaleEdit : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    explicit ImageScaleEdit(QWidget *parent = nullptr);

    void setScale(const ShowObjects::BackgroundImageScale &scale);
    ShowObjects::BackgroundImageScale scale() const { return m_scale; }
    void setOneToOne(bool oneToOne);
    bool isLocked() const { return m_locked; }

    void retranslate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void scaleChanged(ShowObjects::BackgroundImageScale scale);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void writeSpinBoxes();
    void showLockState();
    void onRealWorldChanged(double value);
    void onImageChanged(double value);

    ShowObjects::BackgroundImageScale m_scale;
    bool m_oneToOne = false;
    bool m_locked = true;
    QLabel *m_realWorldLabel;
    QDoubleSpinBox *m_realWorldBox;
    QLabel *m_imageLabel;
    QDoubleSpinBox *m_imageBox;
    QToolButton *m_lockButton;
};
