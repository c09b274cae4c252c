#pragma once
// The panel of the edge compensation view: edits, live on the devices of the edited
// fixtures, the features that set their edge, seam and end compensation, plus the other
// features their type marks for this window. Works only when the fixtures share one type.
#include "edge_compensation_devices.h"

#include "templates/gated_editor.h"
#include "templates/translatable_widget.h"

#include "pylon_core/containers/bitvector.h"
#include "pylon_widgets/sections/group_section_box.h"

#include <QVariant>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <variant>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QSlider;
class QSpinBox;
class SliderSpinBoxHelper;

class EdgeCompensationWidget : public TranslatableWidget<GroupSectionBox>
{
    Q_OBJECT

public:
    enum class Slot : uint8_t {
        Bottom = 0,
        InnerHorizontal = 1,
        InnerVertical = 2,
        Left = 3,
        Right = 4,
        Top = 5,
        End = 6,
    };
    // Slots order before feature ids.
    using FeatureKey = std::variant<Slot, uint8_t>;
    static constexpr int kGateMs = 1000;

    explicit EdgeCompensationWidget(QWidget* parent = nullptr,
                                    std::unique_ptr<EdgeCompensationDevices> devices = nullptr);
    ~EdgeCompensationWidget() override;

    void setFixtures(const Pylon::bitvector& fixtures);

    QSlider* slider(Slot slot) const { return m_rows[size_t(slot)].slider; }
    QSpinBox* spinBox(Slot slot) const { return m_rows[size_t(slot)].spin; }
    QLabel* label(Slot slot) const { return m_rows[size_t(slot)].label; }
    QComboBox* endCompensation() const { return m_endCombo; }
    QWidget* extraEditor(uint8_t featureId) const;

protected:
    void retranslate() override;

private:
    struct Row
    {
        QLabel* label = nullptr;
        QSlider* slider = nullptr;
        QSpinBox* spin = nullptr;
        SliderSpinBoxHelper* helper = nullptr;
    };
    enum class Common { None, One, Mixed };

    void rebuild();
    void rebuildExtraEditors();
    void updateToolTips();
    void refreshValues();
    std::optional<QVariant> commonDisplayValue(const FixtureFeature& feature) const;
    // An edit of a control: held for the devices, or refused with a word when the device type
    // gives the value no encoding.
    void edit(const FeatureKey& key, const QVariant& value);
    void commitEdit(const FeatureKey& key, const QVariant& value);
    const FixtureFeature* featureOf(const FeatureKey& key) const;

    std::unique_ptr<EdgeCompensationDevices> m_devices;
    Pylon::bitvector m_editedFixtures;
    Common m_commonState = Common::None;
    FixtureTypeKey m_commonType;
    std::map<FeatureKey, FixtureFeature> m_features;
    GatedEditor<FeatureKey, QVariant>* m_editor;
    std::array<Row, 6> m_rows;
    std::array<QString, 6> m_rowTexts;
    QComboBox* m_endCombo = nullptr;
    std::map<uint8_t, QWidget*> m_extraEditors;
    QHBoxLayout* m_extraBox = nullptr;
    class GroupSubSectionBox* m_vertical = nullptr;
    class GroupSubSectionBox* m_horizontal = nullptr;
    class GroupSubSectionBox* m_end = nullptr;
    QString m_noFixtures;
    QString m_multipleTypes;
    QString m_unsupportedType;
};
