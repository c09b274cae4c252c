#pragma once

// One slider row per image control of the capture source; controls the source does not
// offer are hidden, and with none a note says so.

#include "binding/abstract_property_widget.h"
#include "templates/translatable_widget.h"

#include <map>
#include <set>

class QDoubleSpinBox;
class QLabel;
class PylonSlider;
class SliderDoubleSpinBoxHelper;

namespace VideoInput {
class VideoInputConfigPropertyModel;
}

class VideoImageControlsWidget : public TranslatableWidget<AbstractPropertyWidget>
{
    Q_OBJECT
public:
    struct Row
    {
        int control = 0;
        QLabel *label = nullptr;
        PylonSlider *slider = nullptr;
        QDoubleSpinBox *spinBox = nullptr;
        SliderDoubleSpinBoxHelper *helper = nullptr;
    };

    explicit VideoImageControlsWidget(VideoInput::VideoInputConfigPropertyModel *model, QWidget *parent = nullptr);

    void retranslate() override;
    const Row &row(int propertyId) const { return m_rows.at(propertyId); }
    QLabel *emptyLabel() const { return m_empty; }

protected:
    void onValueChanged(int propertyId, const QVariant &value) override;
    void onFlagsChanged(int propertyId, AbstractPropertyModel::Flags flags) override;

private:
    std::map<int, Row> m_rows;
    std::set<int> m_visible;
    QLabel *m_empty;
};
