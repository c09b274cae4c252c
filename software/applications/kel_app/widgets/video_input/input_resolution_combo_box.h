#pragma once

// A combo box of input resolutions in width-then-height order that can also show one
// resolution outside its list, as an extra last item.

#include "appengine/video_input/video_input_texts.h"
#include "flow/proxy_widget.h"

#include <QComboBox>

#include <optional>

class InputResolutionComboBox : public ProxyWidget<QComboBox>
{
    Q_OBJECT
public:
    explicit InputResolutionComboBox(QWidget *parent = nullptr);

    void setResolutions(const VideoInput::ResolutionSet &resolutions);
    void setCurrentResolution(const QSize &size);
    // A null size without a current item.
    QSize currentResolution() const;
    QComboBox *comboBox() const { return child(); }

signals:
    void currentResolutionChanged(const QSize &resolution);

private:
    void addItem(const QSize &size);
    void removeExtraItem();

    VideoInput::ResolutionSet m_resolutions;
    std::optional<QSize> m_extra;
};
