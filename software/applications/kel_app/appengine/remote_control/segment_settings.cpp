/*
 * Works out which segment counts suit a set of pixel counts and lets the user choose between a
 * segment size and a segment count. setPixelCounts fills the combo box and the validator from
 * validSegmentCounts and bounds the spin box by the largest pixel count, so it has to run before a
 * stored segment count can be selected. The radio buttons hold the mode and decide which box is
 * enabled. The dialog wraps the widget, adds the flip check box and packs both into one
 * PixelMapSettings on request.
 */
#include "remote_control/segment_settings.h"
#include "input/clamping_spin_box.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace RemoteControl {

std::vector<uint64_t> validSegmentCounts(const std::set<uint64_t>& pixelCounts)
{
    std::vector<uint64_t> result;
    if (pixelCounts.empty() || *pixelCounts.begin() == 0)
        return result;
    // Every valid count is at most the smallest pixel count.
    const uint64_t smallest = *pixelCounts.begin();
    for (uint64_t i = 1; i <= smallest; ++i) {
        bool valid = true;
        for (const uint64_t p : pixelCounts) {
            const double pixels = double(p);
            // Rounding up gives the segment length, and dividing by that length again must give
            // back i. For {8, 10}, i = 4 gives lengths 2 and 3 and both return 4; i = 5 gives
            // length 2 for 8 pixels, which makes only 4 segments, so 5 is dropped. The result
            // there is 1, 2, 3, 4. As i never exceeds p, the length is at least 1 and the second
            // division is never by zero.
            const double segment = std::ceil(pixels / double(i));
            if (std::ceil(pixels / segment) != double(i)) {
                valid = false;
                break;
            }
        }
        if (valid)
            result.push_back(i);
    }
    return result;
}

QValidator::State SegmentValidator::validate(QString& text, int&) const
{
    if (text.isEmpty())
        return Intermediate;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid;
    }
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    // Digits alone can still overflow 64 bits; such text is refused here.
    if (!ok)
        return Invalid;
    return m_allowed.count(value) ? Acceptable : Invalid;
}

void SegmentValidator::fixup(QString& text) const
{
    // Only empty text is mended. One segment suits any set of non-zero pixel counts, so "1" is a
    // listed choice whenever the list has entries.
    if (text.isEmpty())
        text = QStringLiteral("1");
}

SegmentPixelModeWidget::SegmentPixelModeWidget(QWidget* parent)
    : QWidget(parent),
      m_pixelsOption(new QRadioButton(tr("Pixels per Segment"), this)),
      m_segmentsOption(new QRadioButton(tr("Segments per Fixture"), this)),
      m_pixelsBox(new ClampingSpinBox(this)),
      m_segmentsBox(new QComboBox(this)),
      m_validator(new SegmentValidator(this))
{
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(m_pixelsOption);
    group->addButton(m_segmentsOption);
    m_segmentsBox->setEditable(true);
    m_segmentsBox->setInsertPolicy(QComboBox::NoInsert);
    m_segmentsBox->setValidator(m_validator);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_pixelsOption, 0, 0);
    grid->addWidget(m_pixelsBox, 0, 1, Qt::AlignRight);
    grid->addWidget(m_segmentsOption, 1, 0);
    grid->addWidget(m_segmentsBox, 1, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    // Set before the connections below, so the initial mode is not announced as a change.
    m_pixelsOption->setChecked(true);
    updateEnabled();
    // The buttons exclude each other, so one switch toggles both and pixelMapModeChanged is
    // emitted twice; a listener has to bear the repeat.
    connect(m_pixelsOption, &QRadioButton::toggled, this, [this] {
        updateEnabled();
        emit pixelMapModeChanged();
    });
    connect(m_segmentsOption, &QRadioButton::toggled, this, [this] {
        updateEnabled();
        emit pixelMapModeChanged();
    });
    connect(m_pixelsBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int value) { emit pixelsPerSegmentChanged(uint(value)); });
    connect(m_segmentsBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { emit segmentsPerFixtureChanged(segmentsPerFixture()); });
}

void SegmentPixelModeWidget::updateEnabled()
{
    m_pixelsBox->setEnabled(m_pixelsOption->isChecked());
    m_segmentsBox->setEnabled(m_segmentsOption->isChecked());
}

bool SegmentPixelModeWidget::isSegmentsPerFixtureMode() const
{
    return !m_pixelsOption->isChecked();
}

unsigned SegmentPixelModeWidget::pixelsPerSegment() const
{
    return unsigned(m_pixelsBox->value());
}

unsigned SegmentPixelModeWidget::segmentsPerFixture() const
{
    const int index = m_segmentsBox->currentIndex();
    // Without a current entry the count reads 0, which is also what segmentsPerFixtureChanged then
    // carries.
    return index < 0 ? 0u : m_segmentsBox->itemData(index).toUInt();
}

void SegmentPixelModeWidget::setPixelsPerSegment(unsigned pixels)
{
    m_pixelsOption->setChecked(true);
    // Capped before the cast, as a value above INT_MAX would turn negative; the spin box then
    // clamps it to its own range.
    m_pixelsBox->setValue(int(std::min<unsigned>(pixels, unsigned(std::numeric_limits<int>::max()))));
}

void SegmentPixelModeWidget::setSegmentsPerFixture(unsigned segments)
{
    m_segmentsOption->setChecked(true);
    // A count that is not listed gives index -1: the mode still switches, but no entry is current
    // and segmentsPerFixture() returns 0.
    m_segmentsBox->setCurrentIndex(m_segmentsBox->findData(segments));
}

void SegmentPixelModeWidget::setPixelsPerSegmentAvailable(bool available)
{
    m_pixelsOption->setVisible(available);
    m_pixelsBox->setVisible(available);
    // Hiding the option must also leave its mode, or an invisible choice would stay in force.
    // Making it available again does not switch back.
    if (!available)
        m_segmentsOption->setChecked(true);
}

void SegmentPixelModeWidget::setPixelCounts(const std::set<uint64_t>& pixelCounts)
{
    m_segmentsBox->clear();
    // An empty set leaves the combo box empty, while the validator and the spin box range keep
    // their former values.
    if (pixelCounts.empty())
        return;
    const std::vector<uint64_t> counts = validSegmentCounts(pixelCounts);
    // Allowed first: the line edit judges the first entry's text as it becomes current.
    m_validator->setAllowed(std::set<uint64_t>(counts.begin(), counts.end()));
    for (const uint64_t count : counts)
        m_segmentsBox->addItem(QString::number(count), QVariant::fromValue(uint(count)));
    // A spin box holds an int: huge pixel counts are capped there.
    m_pixelsBox->setRange(1, int(std::min<uint64_t>(*pixelCounts.rbegin(), uint64_t(std::numeric_limits<int>::max()))));
}

SegmentEditDialog::SegmentEditDialog(QWidget* parent)
    : Tessella::Dialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      m_segments(new SegmentPixelModeWidget(this)),
      m_flip(new QCheckBox(tr("Flip pixel order"), this))
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_segments);
    layout->addWidget(m_flip);
    layout->addWidget(buttons);
    // Hidden until setFlipVisible(true); the box's state goes into segmentSettings() whether it is
    // shown or not.
    m_flip->hide();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

PixelMapSettings SegmentEditDialog::segmentSettings() const
{
    PixelMapSettings settings;
    settings.segmentsPerFixture = m_segments->isSegmentsPerFixtureMode();
    // The flag set just above decides what the number means, so the two must be read together.
    settings.value = settings.segmentsPerFixture ? m_segments->segmentsPerFixture() : m_segments->pixelsPerSegment();
    settings.pixelOrderFlipped = m_flip->isChecked();
    return settings;
}

void SegmentEditDialog::setPixelCounts(const std::set<uint64_t>& pixelCounts)
{
    m_segments->setPixelCounts(pixelCounts);
}

void SegmentEditDialog::setPixelOrderFlipped(bool flipped)
{
    m_flip->setChecked(flipped);
}

void SegmentEditDialog::setFlipVisible(bool visible)
{
    m_flip->setVisible(visible);
}

void SegmentEditDialog::setPixelsPerSegmentAvailable(bool available)
{
    m_segments->setPixelsPerSegmentAvailable(available);
}

}  // namespace RemoteControl
