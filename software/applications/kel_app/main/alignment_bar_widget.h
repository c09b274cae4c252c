#pragma once

// The strip of controls that sets the "Alignment Bar" test pattern: colour, width, angle and
// either the bar's speed or its position. Every change goes to the video output at once.

#include "kel_app/main/video_mode_control.h"

#include <QFrame>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QStackedWidget;

class AligmentBarWidget : public QFrame
{
    Q_OBJECT
public:
    AligmentBarWidget(VideoOutput *output, QWidget *parent = nullptr);

    QComboBox *colourList() const { return m_colour; }
    QSpinBox *widthBox() const { return m_width; }
    QSpinBox *angleBox() const { return m_angle; }
    QCheckBox *movingBox() const { return m_moving; }
    QDoubleSpinBox *speedBox() const { return m_speed; }
    QDoubleSpinBox *positionBox() const { return m_position; }
    QStackedWidget *speedPositionStack() const { return m_stack; }

private:
    void sendParameters();

    VideoOutput *m_output;
    QComboBox *m_colour = nullptr;
    QSpinBox *m_width = nullptr;
    QSpinBox *m_angle = nullptr;
    QCheckBox *m_moving = nullptr;
    QStackedWidget *m_stack = nullptr;
    QDoubleSpinBox *m_speed = nullptr;
    QDoubleSpinBox *m_position = nullptr;
};
