#pragma once

// The genlock sources as radio buttons, the rate measured on each external source beside
// it and the internal frame rate in a combo box beside the internal source.

#include "appengine/video_input/genlock_model.h"
#include "templates/translatable_widget.h"

#include <QPointer>
#include <QWidget>

#include <map>

class QButtonGroup;
class QComboBox;
class QLabel;

class GenlockWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    explicit GenlockWidget(VideoInput::GenlockModel *model, QWidget *parent = nullptr);

    void retranslate() override;
    static QString rateText(double rate);

    QButtonGroup *buttons() const { return m_buttons; }
    QComboBox *rateCombo() const { return m_rates; }
    QLabel *rateLabel(const VideoInput::VideoInputKey &key) const;

private:
    void showSource(const VideoInput::VideoInputKey &key);
    void showInternalRate(const FrameRate &rate);
    void showRate(size_t index, double rate);

    QPointer<VideoInput::GenlockModel> m_model;
    QButtonGroup *m_buttons;
    QComboBox *m_rates;
    std::map<VideoInput::VideoInputKey, QLabel *> m_rateLabels;
};
