/*
 * Lets an operator pick a light-control mode and shows how many channels it takes and what they
 * are. setFixtureType() fills the mode box and stores facts about the selection, which
 * channelCount() and updateDetails() read later. A change to the mode, the segments or the flip
 * runs through onModeDataChanged(), which refreshes the details and then signals the outside. The
 * modes must be filled in before setExactMode() is called, because it looks for the choice among
 * the entries already in the box.
 */
#include "remote_control/colour_control_mode_widget.h"

#include "remote_control/channel_layouts.h"
#include "remote_control/light_control_modes.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "sections/small_widgets.h"
#include "text/tool_tips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QVBoxLayout>

namespace RemoteControl {

using namespace ShowObjects::Control::Colour;

namespace {

// Rounds up, so that a partly filled last segment still counts: 10 pixels at 4 per segment give
// (10 + 3) / 4 = 3. A divisor of 0 gives 0 instead of a division fault.
uint64_t ceilDiv(uint64_t a, uint64_t b)
{
    return b == 0 ? 0 : (a + b - 1) / b;
}

// The two kinds whose channel count grows with the number of segments; the segment widget is
// enabled for these alone.
bool isSegmented(uint8_t kind)
{
    return kind == Hybrid || kind == PixelMap;
}

}  // namespace

ColourControlModeWidget::ColourControlModeWidget(const FixtureLibrary& library, QWidget* parent)
    : TranslatableWidget(parent),
      m_library(library),
      m_modeLabel(new QLabel(this)),
      m_modes(new QComboBox(this)),
      m_segments(new SegmentPixelModeWidget(this)),
      m_flip(new QCheckBox(this)),
      m_countLabel(new QLabel(this)),
      m_countValue(new ValueDisplayLabel(this)),
      m_layoutModel(new QStringListModel(this)),
      m_layoutView(new QListView(this))
{
    // The entries change with every fixture type: the box follows their longest text, so
    // that no mode name is cut, in the box or in its list.
    m_modes->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_layoutView->setModel(m_layoutModel);
    m_layoutView->setSelectionMode(QAbstractItemView::NoSelection);
    // QStringListModel marks its items as editable, so without this a double click would open an
    // editor on a channel line.
    m_layoutView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(m_modeLabel);
    modeRow->addWidget(m_modes, 0, Qt::AlignRight);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(m_countLabel);
    countRow->addWidget(m_countValue, 0, Qt::AlignRight);
    auto* column = new QVBoxLayout;
    column->addLayout(modeRow);
    column->addWidget(m_segments);
    column->addWidget(m_flip);
    column->addStretch();
    column->addLayout(countRow);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(column);
    layout->addWidget(m_layoutView);

    // Each input ends in the same slot. It takes no arguments, and Qt drops those a slot does not
    // accept, such as the new index here.
    connect(m_modes, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ColourControlModeWidget::onModeDataChanged);
    connect(m_segments, &SegmentPixelModeWidget::pixelMapModeChanged, this, &ColourControlModeWidget::onModeDataChanged);
    connect(m_segments, &SegmentPixelModeWidget::pixelsPerSegmentChanged, this, &ColourControlModeWidget::onModeDataChanged);
    connect(m_segments, &SegmentPixelModeWidget::segmentsPerFixtureChanged, this, &ColourControlModeWidget::onModeDataChanged);
    connect(m_flip, &QCheckBox::stateChanged, this, &ColourControlModeWidget::onModeDataChanged);
    // The mode box is still empty, so this starts the widget in the state of no mode: segments and
    // flip disabled, no layout lines and a count of 0.
    updateDetails();
}

// The details are refreshed first, so that a listener reading layoutLines() or the count label on
// the signal finds them matching the new mode.
void ColourControlModeWidget::onModeDataChanged()
{
    updateDetails();
    emit modeDataChanged();
}

// Keeps the common template as a bare pointer, so the template must stay alive until the next
// setFixtureType() or clear().
void ColourControlModeWidget::setFixtureType(const ColourControlModeOptions& options)
{
    m_pixelCountsDiffer = options.sizesDiffer();
    m_commonTemplate = options.commonTemplate();
    m_maxPixelCounts = options.maxLayerPixels();
    {
        // Without the blocker, clearing the box and adding the first entry would each report a new
        // index and run onModeDataChanged() on a half-filled box. The updateDetails() at the end
        // makes up for the silence.
        const QSignalBlocker block(m_modes);
        m_modes->clear();
        // The global control's entry admits only the Global mode.
        const std::set<ExactMode> modes = options.targetArray == int32_t(ShowObjects::SINGLETON_ARRAY_ID)
                                              ? std::set<ExactMode>{ExactMode::of(ShowObjects::Control::Colour::GlobalControl)}
                                              : options.offeredModes();
        for (const ExactMode& mode : modes) {
            const QString text = mode.kind == FixtureDmxMode && m_commonTemplate
                                     ? dmxModeName(*m_commonTemplate, mode.hasDmxModeValue ? mode.dmxModeValue : 255)
                                     : modeName(mode.kind);
            // The whole ExactMode travels with the entry: currentMode() and setExactMode() work on
            // this data and never on the displayed text.
            m_modes->addItem(text, QVariant::fromValue(mode));
        }
        // With no modes on offer the index is -1, and currentMode() then reads None.
        m_modes->setCurrentIndex(m_modes->count() ? 0 : -1);
    }
    m_segments->setPixelsPerSegmentAvailable(options.targetArray != int32_t(ShowObjects::GROUP_ARRAY_ID));
    if (options.allSupportPixelModes())
        m_segments->setPixelCounts(options.distinctPixelCounts());
    updateDetails();
}

// Drops the template pointer along with the entries, leaving no mode and a count of 0. The tick of
// the flip box stays as it was.
void ColourControlModeWidget::clear()
{
    m_pixelCountsDiffer = false;
    m_commonTemplate = nullptr;
    m_maxPixelCounts.clear();
    {
        const QSignalBlocker block(m_modes);
        m_modes->clear();
    }
    m_segments->setPixelCounts({});
    updateDetails();
}

// A choice that is not among the entries selects nothing, and mode() then gives None. Signals are
// not blocked here, so one call may emit modeDataChanged more than once.
void ColourControlModeWidget::setExactMode(const std::optional<ColourControlModeChoice>& choice)
{
    if (choice) {
        int found = -1;
        for (int i = 0; i < m_modes->count() && found < 0; ++i) {
            if (m_modes->itemData(i).canConvert<ExactMode>() && m_modes->itemData(i).value<ExactMode>() == choice->mode)
                found = i;
        }
        // Must come before the segment values: a new index runs updateDetails(), which enables or
        // disables the segment widget, and the test below relies on that state.
        m_modes->setCurrentIndex(found);
        m_flip->setChecked(choice->settings.pixelOrderFlipped);
        if (m_segments->isVisible() && m_segments->isEnabled()) {
            // The one stored number means segments per fixture or pixels per segment, depending on
            // the flag; segmentSettings() packs it the same way.
            if (choice->settings.segmentsPerFixture)
                m_segments->setSegmentsPerFixture(choice->settings.value);
            else
                m_segments->setPixelsPerSegment(choice->settings.value);
            return;
        }
    } else {
        m_modes->setCurrentIndex(-1);
        m_flip->setChecked(false);
    }
    // Reached with no choice, or when the segment widget is not in use: both numbers go back to 1,
    // so that none from an earlier choice lingers.
    m_segments->setPixelsPerSegment(1);
    m_segments->setSegmentsPerFixture(1);
}

ExactMode ColourControlModeWidget::currentMode() const
{
    const QVariant data = m_modes->currentData();
    if (!data.isValid() || !data.canConvert<ExactMode>())
        return ExactMode::of(None);
    return data.value<ExactMode>();
}

uint8_t ColourControlModeWidget::mode() const
{
    return currentMode().kind;
}

// Also 0 when the mode carries no DMX mode value, so 0 means something only together with mode().
uint8_t ColourControlModeWidget::dmxModeIndex() const
{
    const ExactMode m = currentMode();
    return m.hasDmxModeValue ? m.dmxModeValue : 0;
}

PixelMapSettings ColourControlModeWidget::segmentSettings() const
{
    PixelMapSettings s;
    s.segmentsPerFixture = isSegmentsPerFixtureMode();
    s.value = s.segmentsPerFixture ? segmentsPerFixture() : pixelsPerSegment();
    s.pixelOrderFlipped = isPixelOrderFlipped();
    return s;
}

bool ColourControlModeWidget::isSegmentsPerFixtureMode() const
{
    return m_segments->isSegmentsPerFixtureMode();
}

unsigned ColourControlModeWidget::pixelsPerSegment() const
{
    return m_segments->pixelsPerSegment();
}

unsigned ColourControlModeWidget::segmentsPerFixture() const
{
    return m_segments->segmentsPerFixture();
}

bool ColourControlModeWidget::isPixelOrderFlipped() const
{
    return m_flip->isChecked();
}

// Gives 0 when no counts are known, from which ceilDiv() then makes 0 segments.
uint64_t ColourControlModeWidget::firstMaxPixels() const
{
    return m_maxPixelCounts.isEmpty() ? 0 : m_maxPixelCounts.first();
}

// An empty result is shown as "Various"; having no mode is a plain 0.
std::optional<uint32_t> ColourControlModeWidget::channelCount() const
{
    const ExactMode m = currentMode();
    switch (m.kind) {
    case Intensity: return 1;
    case Rgb: return 3;
    case Basic: return 5;
    case ShowObjects::Control::Colour::GlobalControl: return 4;
    case FixtureDmxMode: {
        if (!m_commonTemplate)
            return std::nullopt;
        const auto dmx = m_commonTemplate->dmxMode(m.dmxModeValue);
        // Only a segmented DMX mode depends on the pixel count, so fixtures of different sizes can
        // still share the count of an unsegmented one.
        if (!dmx || (dmx->isSegmented() && m_pixelCountsDiffer))
            return std::nullopt;
        QVector<uint32_t> counts;
        // Clamped, because a plain cast would wrap a count above 32 bits to a small number.
        for (const uint64_t c : m_maxPixelCounts)
            counts << uint32_t(std::min<uint64_t>(c, UINT32_MAX));
        return dmx->channelCount(counts);
    }
    case Hybrid:
    case PixelMap: {
        uint64_t segments = 0;
        // Segments per fixture are the same for fixtures of any size, so differing pixel counts
        // matter only in the other branch.
        if (isSegmentsPerFixtureMode()) {
            segments = segmentsPerFixture();
        } else {
            if (m_pixelCountsDiffer)
                return std::nullopt;
            segments = ceilDiv(firstMaxPixels(), pixelsPerSegment());
        }
        // Three channels per segment, and three more for Hybrid: 10 pixels at 4 per segment make 3
        // segments, so Pixel Map takes 9 channels and Hybrid 12.
        const uint64_t channels = 3 * segments + (m.kind == Hybrid ? 3 : 0);
        if (channels > UINT32_MAX)
            return std::nullopt;
        return uint32_t(channels);
    }
    default: return 0;
    }
}

// Derives all that is displayed from the current mode and the stored facts, and emits nothing.
// Call it after changing either.
void ColourControlModeWidget::updateDetails()
{
    const ExactMode m = currentMode();
    m_segments->setEnabled(isSegmented(m.kind));
    m_flip->setEnabled(isSegmented(m.kind) ||
                       (m.kind == FixtureDmxMode && m_commonTemplate && m_commonTemplate->dmxModes.pixelFlipFeatureId));

    QStringList lines;
    if (m.kind == FixtureDmxMode) {
        // The type's name comes from a file: escaped on its own, so that neither markup in
        // it is obeyed nor an ampersand shown twice escaped.
        const QString name = m_commonTemplate ? m_commonTemplate->name.toHtmlEscaped() : QString();
        const QString text = tr("This mode can only be used for %1 fixtures or fixture groups containing only %1.");
        // Both %1 take the one name: a second argument would find no place of its own.
        m_modes->setToolTip(QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped().arg(name)));
        ShowObjects::ControlTargetLayout target;
        target.fixtureTemplate = m_commonTemplate;
        target.pixelCounts = m_maxPixelCounts;
        if (m_commonTemplate)
            lines = dmxModeChannelLayout(m.dmxModeValue, target, isPixelOrderFlipped());
    } else {
        m_modes->setToolTip(Tessella::toolTipText(tr(
            "This mode can be used for any fixture or fixture group, including groups which contain a mix of fixture types.")));
        // With the order flipped the first channels belong to the last segment, so the list starts
        // at the segment count: segment 3 for 10 pixels at 4 per segment.
        if (isSegmented(m.kind) && isPixelOrderFlipped()) {
            const uint64_t n = isSegmentsPerFixtureMode() ? segmentsPerFixture() : ceilDiv(firstMaxPixels(), pixelsPerSegment());
            lines = segmentChannelLayout(m.kind, uint32_t(std::min<uint64_t>(n, UINT32_MAX)));
        } else {
            lines = channelLayout(m.kind);
        }
    }
    m_layoutModel->setStringList(lines);

    const bool hasMode = m.kind != None;
    m_countLabel->setEnabled(hasMode);
    m_countValue->setEnabled(hasMode);
    const auto count = channelCount();
    m_countValue->setText(count ? QString::number(*count) : tr("Various"));
}

QStringList ColourControlModeWidget::layoutLines() const
{
    return m_layoutModel->stringList();
}

// Reserves room for the translated word, so the label keeps its width when a number gives way to
// it. The width depends on language and font, hence the calls from retranslate() and event().
void ColourControlModeWidget::updateValueWidth()
{
    m_countValue->setMinimumTextWidth(fontMetrics().horizontalAdvance(tr("Various")));
}

// The tool tip and the word for a varying count are translated inside updateDetails(), so it has
// to run again here.
void ColourControlModeWidget::retranslate()
{
    m_modeLabel->setText(tr("Mode"));
    m_flip->setText(tr("Flip pixel order"));
    m_countLabel->setText(tr("Channel Count"));
    updateValueWidth();
    updateDetails();
}

bool ColourControlModeWidget::event(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateValueWidth();
    return TranslatableWidget::event(event);
}

}  // namespace RemoteControl
