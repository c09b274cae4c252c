#pragma once

// One control drawn by the application style in one forced state, so that hovered, pressed
// and focused looks can be rendered without a pointer or keyboard.

#include <QStyle>
#include <QWidget>

enum class GalleryControl {
    PushButton, DefaultButton, ToolButton, CheckBox, PartialCheckBox, RadioButton, LineEdit,
    SpinBox, ComboBox, Slider, ScrollBar, ProgressBar, Tab, Header, MenuItem, ItemViewItem
};

enum class GalleryState { Rest, Hovered, Pressed, Checked, Focused, Disabled };

class StateCell : public QWidget
{
public:
    StateCell(GalleryControl control, GalleryState state, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStyle::State forcedState() const;

    GalleryControl m_control;
    GalleryState m_state;
};

const char *controlName(GalleryControl control);
const char *stateName(GalleryState state);
