#pragma once

// The viewport as four margins cut from the input, the scaled size with its aspect mode and
// active pixel count, and the offset of the picture on the workspace. Spin boxes are limited
// so that the operator cannot ask for an impossible value; a stored value outside those limits
// is shown as it is, and the viewport section says when the areas give the engine no picture.

#include "appengine/video_input/video_input_texts.h"
#include "binding/abstract_property_widget.h"
#include "templates/enum_combo.h"
#include "templates/translatable_widget.h"

#include <QSize>

class ExtendedSpinBox;
class QComboBox;
class QGridLayout;
class QLabel;

namespace VideoInput {
class VideoInputConfigPropertyModel;
}

class VideoViewportWidget : public TranslatableWidget<AbstractPropertyWidget>
{
    Q_OBJECT
public:
    explicit VideoViewportWidget(VideoInput::VideoInputConfigPropertyModel *model, QWidget *parent = nullptr);
    void retranslate() override;

    ExtendedSpinBox *leftBox() const { return m_boxes[0]; }
    ExtendedSpinBox *rightBox() const { return m_boxes[1]; }
    ExtendedSpinBox *topBox() const { return m_boxes[2]; }
    ExtendedSpinBox *bottomBox() const { return m_boxes[3]; }
    QLabel *resultLabel() const { return m_result; }
    // Says why the stored areas give no picture; hidden while they fit.
    QLabel *fitLabel() const { return m_fit; }

protected:
    void onValueChanged(int propertyId, const QVariant &value) override;
    void onFlagsChanged(int, AbstractPropertyModel::Flags) override {}

private:
    QSize inputSize() const;
    void showMargins(const QRect &viewport, const QSize &input);
    void showFit(const QVariant &fit);

    QLabel *m_captions[5];
    ExtendedSpinBox *m_boxes[4];
    QLabel *m_result;
    QLabel *m_fit;
};

class VideoScalingWidget : public TranslatableWidget<AbstractPropertyWidget>
{
    Q_OBJECT
public:
    explicit VideoScalingWidget(VideoInput::VideoInputConfigPropertyModel *model, QWidget *parent = nullptr);
    void retranslate() override;

    ExtendedSpinBox *widthBox() const { return m_width; }
    ExtendedSpinBox *heightBox() const { return m_height; }
    QComboBox *fullAspectCombo() const { return m_fullCombo; }
    QComboBox *reducedAspectCombo() const { return m_reducedCombo; }
    QLabel *activePixelsLabel() const { return m_pixels; }

protected:
    void onValueChanged(int propertyId, const QVariant &value) override;
    void onFlagsChanged(int propertyId, AbstractPropertyModel::Flags flags) override;

private:
    void showScaledSize();

    QLabel *m_captions[4];
    ExtendedSpinBox *m_width;
    ExtendedSpinBox *m_height;
    QComboBox *m_fullCombo;
    QComboBox *m_reducedCombo;
    EnumCombo<VideoInput::ScalerAspect> *m_full;
    EnumCombo<VideoInput::ScalerAspect> *m_reduced;
    QLabel *m_pixels;
};

class VideoOffsetWidget : public TranslatableWidget<AbstractPropertyWidget>
{
    Q_OBJECT
public:
    explicit VideoOffsetWidget(VideoInput::VideoInputConfigPropertyModel *model, QWidget *parent = nullptr);
    void retranslate() override;

    ExtendedSpinBox *xBox() const { return m_x; }
    ExtendedSpinBox *yBox() const { return m_y; }

protected:
    void onValueChanged(int propertyId, const QVariant &value) override;
    void onFlagsChanged(int, AbstractPropertyModel::Flags) override {}

private:
    void showOffset();

    QLabel *m_captions[2];
    ExtendedSpinBox *m_x;
    ExtendedSpinBox *m_y;
    QSize m_workspace;
};
