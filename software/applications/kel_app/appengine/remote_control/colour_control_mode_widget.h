#pragma once
// The light-control modes a selection of fixtures or groups admits, with the segment
// settings and pixel-order flip of the chosen mode, its channel count and channel layout.

#include "remote_control/segment_settings.h"

#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"

#include "templates/translatable_widget.h"

#include <QVector>
#include <QWidget>
#include <optional>

class FixtureLibrary;
class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QStringListModel;
class ValueDisplayLabel;

namespace RemoteControl {

using ColourControlModeOptions = ShowObjects::ControlTargetSummary;

// A stored mode choice: the mode and its segment settings.
struct ColourControlModeChoice {
    ShowObjects::Control::Colour::ExactMode mode;
    PixelMapSettings settings;
};

class ColourControlModeWidget : public TranslatableWidget<QWidget, Ui::NoForm> {
    Q_OBJECT

public:
    explicit ColourControlModeWidget(const FixtureLibrary& library, QWidget* parent = nullptr);

    void setFixtureType(const ColourControlModeOptions& options);
    void clear();
    void setExactMode(const std::optional<ColourControlModeChoice>& choice);

    uint8_t mode() const;
    uint8_t dmxModeIndex() const;
    PixelMapSettings segmentSettings() const;
    bool isSegmentsPerFixtureMode() const;
    unsigned pixelsPerSegment() const;
    unsigned segmentsPerFixture() const;
    bool isPixelOrderFlipped() const;
    // Every channel the mode needs from address 1; empty when it depends on which fixture.
    std::optional<uint32_t> channelCount() const;

    void retranslate() override;
    bool event(QEvent* event) override;

    QComboBox* modeBox() const { return m_modes; }
    SegmentPixelModeWidget* segmentWidget() const { return m_segments; }
    QCheckBox* flipBox() const { return m_flip; }
    ValueDisplayLabel* channelCountValue() const { return m_countValue; }
    QLabel* channelCountLabel() const { return m_countLabel; }
    QStringList layoutLines() const;

signals:
    void modeDataChanged();

private:
    void onModeDataChanged();
    void updateDetails();
    void updateValueWidth();
    ShowObjects::Control::Colour::ExactMode currentMode() const;
    uint64_t firstMaxPixels() const;

    const FixtureLibrary& m_library;
    QLabel* m_modeLabel;
    QComboBox* m_modes;
    SegmentPixelModeWidget* m_segments;
    QCheckBox* m_flip;
    QLabel* m_countLabel;
    ValueDisplayLabel* m_countValue;
    QStringListModel* m_layoutModel;
    QListView* m_layoutView;

    bool m_pixelCountsDiffer = false;
    const FixtureTemplate* m_commonTemplate = nullptr;
    QVector<uint64_t> m_maxPixelCounts;
};

}  // namespace RemoteControl
