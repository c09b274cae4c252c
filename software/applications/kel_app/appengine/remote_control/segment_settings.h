#pragma once
// How a Hybrid or Pixel Map light control cuts its fixtures into segments: pixels per
// segment or segments per fixture, with the counts the fixtures admit.

#include "window/dialog.h"

#include <QValidator>
#include <QWidget>
#include <cstdint>
#include <set>
#include <vector>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

namespace RemoteControl {

struct PixelMapSettings {
    bool segmentsPerFixture = false;
    uint32_t value = 0;  // segments per fixture, else pixels per segment
    bool pixelOrderFlipped = false;
    bool operator==(const PixelMapSettings& o) const
    {
        return segmentsPerFixture == o.segmentsPerFixture && value == o.value && pixelOrderFlipped == o.pixelOrderFlipped;
    }
};

// The segment counts that cut every one of these pixel counts into exactly that many
// equal segments (the last one possibly shorter), ascending. A count of 0 admits none.
std::vector<uint64_t> validSegmentCounts(const std::set<uint64_t>& pixelCounts);

class SegmentValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    void setAllowed(const std::set<uint64_t>& counts) { m_allowed = counts; }
    State validate(QString& text, int& position) const override;
    void fixup(QString& text) const override;

private:
    std::set<uint64_t> m_allowed;
};

class SegmentPixelModeWidget : public QWidget {
    Q_OBJECT

public:
    explicit SegmentPixelModeWidget(QWidget* parent = nullptr);

    bool isSegmentsPerFixtureMode() const;
    unsigned pixelsPerSegment() const;
    unsigned segmentsPerFixture() const;

    void setPixelsPerSegment(unsigned pixels);
    void setSegmentsPerFixture(unsigned segments);
    void setPixelsPerSegmentAvailable(bool available);
    void setPixelCounts(const std::set<uint64_t>& pixelCounts);

    QRadioButton* pixelsOption() const { return m_pixelsOption; }
    QRadioButton* segmentsOption() const { return m_segmentsOption; }
    QSpinBox* pixelsBox() const { return m_pixelsBox; }
    QComboBox* segmentsBox() const { return m_segmentsBox; }

signals:
    void pixelMapModeChanged();
    void pixelsPerSegmentChanged(uint pixels);
    void segmentsPerFixtureChanged(uint segments);

private:
    void updateEnabled();

    QRadioButton* m_pixelsOption;
    QRadioButton* m_segmentsOption;
    QSpinBox* m_pixelsBox;
    QComboBox* m_segmentsBox;
    SegmentValidator* m_validator;
};

class SegmentEditDialog : public Tessella::Dialog {
    Q_OBJECT

public:
    explicit SegmentEditDialog(QWidget* parent = nullptr);

    PixelMapSettings segmentSettings() const;
    void setPixelCounts(const std::set<uint64_t>& pixelCounts);
    void setPixelOrderFlipped(bool flipped);
    void setFlipVisible(bool visible);
    void setPixelsPerSegmentAvailable(bool available);

    SegmentPixelModeWidget* segmentWidget() const { return m_segments; }
    QCheckBox* flipBox() const { return m_flip; }

private:
    SegmentPixelModeWidget* m_segments;
    QCheckBox* m_flip;
};

}  // namespace RemoteControl
