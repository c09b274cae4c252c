/*
 * Edits the compensation features of a set of fixtures, provided they all have one type.
 * setFixtures() finds the common type, rebuild() turns its flagged features into m_features and
 * fits the controls to them, and refreshValues() shows what the devices report. In the other
 * direction a control's change goes through edit() into the gated editor, which later calls
 * commitEdit() to encode the value and write it to each device. Controls are set by the program
 * with signals blocked, so a refresh is not taken for an edit. Held edits must be committed before
 * the fixtures or features change, because commitEdit() reads both.
 */
#include "edge_compensation_widget.h"
#include "input/clamping_spin_box.h"

#include "fixture_features/features/feature_data.h"

#include "pylon_core/archive/startup/program_constants.h"
#include "pylon_widgets/containers/semi_scroll_area.h"
#include "pylon_widgets/input/pylon_slider.h"
#include "pylon_widgets/input/slider_spin_box_helper.h"
#include "pylon_widgets/layout/layout_helpers.h"
#include "pylon_widgets/sections/group_sub_section_box.h"
#include "pylon_widgets/sections/styled_line.h"
#include "prompt/prompt.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

#include <limits>
#include <optional>

namespace {

using Slot = EdgeCompensationWidget::Slot;

bool hasBounds(const FixtureFeature& f)
{
    // Both ends are needed; a feature with only one of them counts as having no bounds.
    return f.rangeMin != FixtureFeature::UNSET && f.rangeMax != FixtureFeature::UNSET;
}

// "EdgeCompensationTop" reads "Edge Compensation Top".
QString spacedName(const QString& name)
{
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        // The first letter gets no space before it. Each later capital does, so "LEDTop" would
        // read "L E D Top".
        if (i > 0 && name.at(i).isUpper())
            out += QLatin1Char(' ');
        out += name.at(i);
    }
    return out;
}

GroupSubSectionBox* subSection(QWidget* parent)
{
    auto* box = new GroupSubSectionBox(parent);
    box->setFrameShape(QFrame::NoFrame);
    return box;
}

QByteArray encodeRange(const FixtureFeature& feature, qint64 value)
{
    RangeFeatureData data;
    data.value = value;
    // The data is laid out by node. One node, number 0, is enough here, and the range, the byte
    // count and encodeValue() must all use that same number.
    data.nodeToRange[0] = RangeFeatureData::Range::of(feature);
    data.nodes[0] = FeatureData::NodeFeature{feature.encodeByteCount, feature.id};
    return data.encodeValue(0);
}

// The bytes of a control's value for the devices; empty when the type gives it no encoding.
QByteArray encoded(const FixtureFeature& feature, const QVariant& value)
{
    if (feature.type == FixtureFeature::Type_DISCRETE) {
        bool ok = false;
        const uint32_t raw = value.toUInt(&ok);
        // A value that is no number is encoded as 0.
        return FixtureFeature::encodeValue(feature.encodeByteCount, int32_t(ok ? raw : 0));
    }
    // The extra spin boxes hand over a double, but they show no decimals, so the whole number
    // loses nothing.
    if (feature.type == FixtureFeature::Type_RANGE)
        return encodeRange(feature, qint64(value.toLongLong()));
    // Other feature types give no bytes, which edit() refuses and commitEdit() skips.
    return {};
}

} // namespace

EdgeCompensationWidget::EdgeCompensationWidget(QWidget* parent, std::unique_ptr<EdgeCompensationDevices> devices)
    : TranslatableWidget<GroupSectionBox>(parent)
    , m_devices(devices ? std::move(devices) : std::make_unique<ProgramEdgeCompensationDevices>())
    , m_editor(new GatedEditor<FeatureKey, QVariant>(this))
{
    setAutoFillBackground(false);
    setSeparatorsVisible(true);
    setContentMargins(QMargins());
    auto* scroll = new SemiScrollArea(Qt::Horizontal, this);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* box = new QHBoxLayout(content);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    // Fills one section with rows. The list gives the order on screen, while m_rows is indexed by
    // the slot itself, so later code reaches a row without knowing its section.
    const auto slotGrid = [this](GroupSubSectionBox* section, std::initializer_list<Slot> rowSlots) {
        auto* widget = new QWidget(section);
        auto* grid = new QGridLayout(widget);
        int row = 0;
        for (const Slot slot : rowSlots) {
            Row& r = m_rows[size_t(slot)];
            r.label = new QLabel(widget);
            r.slider = new PylonSlider(widget);
            r.slider->setOrientation(Qt::Horizontal);
            r.slider->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            r.spin = new ClampingSpinBox(widget);
            r.spin->setSuffix(QStringLiteral("%"));
            r.helper = new SliderSpinBoxHelper(r.slider, r.spin, this);
            grid->addWidget(r.label, row, 0);
            grid->addWidget(r.slider, row, 1);
            grid->addWidget(r.spin, row, 2, Qt::AlignLeft);
            // The helper joins slider and spin box, so the row has one signal to listen to. The
            // slot is captured by value because the loop variable is gone when the signal comes.
            connect(r.helper, &AbstractSliderSpinBoxHelper::valueChanged, this,
                    [this, slot](int value) { edit(FeatureKey(slot), QVariant(value)); });
            ++row;
        }
        grid->setColumnStretch(1, 2);
        grid->setColumnStretch(2, 1);
        // After the loop, row is the first free one, 3 for three slots; it takes the spare height
        // and keeps the controls at the top.
        grid->setRowStretch(row, 1);
        section->setWidget(widget);
    };
    m_vertical = subSection(content);
    m_vertical->setMaximumWidth(430);
    slotGrid(m_vertical, {Slot::Left, Slot::InnerVertical, Slot::Right});
    m_horizontal = subSection(content);
    m_horizontal->setMaximumWidth(430);
    slotGrid(m_horizontal, {Slot::Top, Slot::InnerHorizontal, Slot::Bottom});
    m_end = subSection(content);
    m_end->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* endWidget = new QWidget(m_end);
    auto* endBox = new QVBoxLayout(endWidget);
    m_endCombo = new QComboBox(endWidget);
    m_endCombo->setMinimumContentsLength(20);
    m_endCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    endBox->addWidget(m_endCombo);
    endBox->addStretch();
    m_end->setWidget(endWidget);
    // For index -1 itemData() gives an invalid value, which commitEdit() drops.
    connect(m_endCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { edit(FeatureKey(Slot::End), m_endCombo->itemData(index)); });

    box->addWidget(m_vertical, 1);
    box->addWidget(new StyledLine(Qt::Vertical, content));
    box->addWidget(m_horizontal, 1);
    box->addWidget(new StyledLine(Qt::Vertical, content));
    box->addWidget(m_end);
    box->addWidget(new StyledLine(Qt::Vertical, content));
    m_extraBox = new QHBoxLayout;
    box->addLayout(m_extraBox);
    box->addStretch();
    scroll->setWidget(content);
    setWidget(scroll);

    m_editor->setGateInterval(kGateMs);
    m_editor->setHoldInterval(5000);
    m_editor->setCommitFunction(
        [this](const FeatureKey& key, const QVariant& value, unsigned int) { commitEdit(key, value); });
    // The order matters: retranslate() fills the tool tip texts that rebuild() uses, and rebuild()
    // makes the editors that refreshValues() fills.
    retranslate();
    rebuild();
    refreshValues();
}

EdgeCompensationWidget::~EdgeCompensationWidget()
{
    // The editor is a Qt child and goes after the fixture set and the features: a pending
    // edit must reach the devices now, while they are still here.
    m_editor->commitPending();
    // The editor lives on until the base class deletes its children. Without a function it can no
    // longer call commitEdit() on members that are gone.
    m_editor->setCommitFunction(nullptr);
}

QWidget* EdgeCompensationWidget::extraEditor(uint8_t featureId) const
{
    const auto found = m_extraEditors.find(featureId);
    // Null also for a feature that has a fixed row, or whose type gets no editor.
    return found == m_extraEditors.end() ? nullptr : found->second;
}

void EdgeCompensationWidget::retranslate()
{
    setTitle(tr("Compensation"));
    m_vertical->setTitle(tr("Vertical Edge Compensation"));
    m_horizontal->setTitle(tr("Horizontal Edge Compensation"));
    m_end->setTitle(tr("End Compensation"));
    // Indexed by slot value, so these must keep the order of the slots and not the order on
    // screen.
    const QString texts[6] = {tr("Bottom"), tr("Inner"), tr("Inner"), tr("Left"), tr("Right"), tr("Top")};
    for (size_t i = 0; i < 6; ++i)
        m_rows[i].label->setText(texts[i].isEmpty() ? QString() : texts[i] + QStringLiteral(":"));
    m_noFixtures = tr("No fixtures currently specified");
    m_multipleTypes = tr("Unsupported for multiple fixture types");
    m_unsupportedType = tr("Unsupported for specified fixture type");
    updateToolTips();
}

void EdgeCompensationWidget::setFixtures(const Pylon::bitvector& fixtures)
{
    // The same set again changes nothing: no held edit is forced out and no control is refreshed.
    if (fixtures.size() == m_editedFixtures.size() && fixtures.words() == m_editedFixtures.words())
        return;
    // A held edit belongs to the fixtures it was made on.
    m_editor->commitPending();
    m_editedFixtures = fixtures;
    Common state = Common::None;
    FixtureTypeKey type;
    for (const uint64_t id : m_editedFixtures) {
        const auto key = m_devices->fixtureType(uint32_t(id));
        // A fixture without a known type counts as mixed, even when it is alone. Types A, A, B
        // become mixed at the third fixture and end the search; an empty set never enters the loop
        // and stays None.
        if (!key || (state == Common::One && !(*key == type))) {
            state = Common::Mixed;
            break;
        }
        state = Common::One;
        type = *key;
    }
    // The type is compared only in the One state, since otherwise it may be just the first one
    // met. With state and type unchanged the editors are kept, and only tool tips and values are
    // brought up to date.
    if (state != m_commonState || (state == Common::One && !(type == m_commonType))) {
        m_commonState = state;
        m_commonType = type;
        rebuild();
    } else {
        updateToolTips();
    }
    refreshValues();
}

void EdgeCompensationWidget::rebuild()
{
    m_features.clear();
    // Null without a common type, or when no description is found for it. m_features then stays
    // empty, which disables the fixed controls and leaves no extra editors.
    const FixtureTemplate* type =
        m_commonState == Common::One ? m_devices->fixtureTemplate(m_commonType) : nullptr;
    if (type) {
        for (const FixtureFeature& feature : type->flaggedFeatures()) {
            // The edge names are the program's constant table; their indices are the slots.
            const std::optional<int> slot = Pylon::edgeCompensationIndex(feature.name);
            // The key tells where a feature is edited: a slot means one of the fixed controls, a
            // plain feature id means an editor made in rebuildExtraEditors().
            if (slot)
                m_features[FeatureKey(Slot(*slot))] = feature;
            else
                m_features[FeatureKey(feature.id)] = feature;
        }
    }
    for (size_t i = 0; i < 6; ++i) {
        Row& row = m_rows[i];
        const FixtureFeature* feature = featureOf(FeatureKey(Slot(i)));
        // A new range can move the value, which would otherwise arrive in edit() as if the
        // operator had set it.
        const QSignalBlocker blocker(row.helper);
        if (feature && hasBounds(*feature))
            row.helper->setRange({int(feature->rangeMin), int(feature->rangeMax)});
        else
            row.helper->setRange({-10, 10});
        row.helper->setEnabled(feature != nullptr);
        row.label->setEnabled(feature != nullptr);
    }
    const FixtureFeature* end = featureOf(FeatureKey(Slot::End));
    {
        // Clearing and filling move the current index, the first added item making it 0;
        // unblocked, that would count as an edit.
        const QSignalBlocker blocker(m_endCombo);
        m_endCombo->setEnabled(end != nullptr);
        m_endCombo->clear();
        if (end) {
            // The data is the raw number that encoded() turns into bytes; the label is what
            // refreshValues() looks for.
            for (auto it = end->enumLabels.begin(); it != end->enumLabels.end(); ++it)
                m_endCombo->addItem(it.value(), QVariant(uint32_t(it.key())));
        } else {
            m_endCombo->addItem(tr("[None]"));
        }
    }
    rebuildExtraEditors();
    updateToolTips();
}

void EdgeCompensationWidget::rebuildExtraEditors()
{
    // The pointers are dropped before the layout is emptied, so none is left to a removed editor.
    m_extraEditors.clear();
    Pylon::clearLayout(m_extraBox);
    for (const auto& [key, feature] : m_features) {
        // Features with a slot already have their fixed control.
        if (!std::holds_alternative<uint8_t>(key))
            continue;
        const uint8_t id = std::get<uint8_t>(key);
        auto* section = subSection(this);
        section->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        section->setTitle(spacedName(feature.name));
        auto* content = new QWidget(section);
        auto* box = new QVBoxLayout(content);
        QWidget* editor = nullptr;
        if (feature.type == FixtureFeature::Type_DISCRETE) {
            auto* combo = new QComboBox(content);
            combo->setMinimumContentsLength(20);
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            for (auto it = feature.enumLabels.begin(); it != feature.enumLabels.end(); ++it)
                combo->addItem(it.value(), QVariant(uint32_t(it.key())));
            // Connected after the items are in, so the index set by filling is not sent to the
            // devices. The spin box below likewise gets its range before its connection.
            connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                    [this, combo, id](int index) { edit(FeatureKey(id), combo->itemData(index)); });
            editor = combo;
        } else if (feature.type == FixtureFeature::Type_RANGE) {
            auto* spin = new ClampingDoubleSpinBox(content);
            spin->setSuffix(feature.unit);
            spin->setDecimals(0);
            if (hasBounds(feature))
                spin->setRange(double(feature.rangeMin), double(feature.rangeMax));
            connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                    [this, id](double value) { edit(FeatureKey(id), QVariant(value)); });
            editor = spin;
        }
        if (!editor) {
            // A feature that is neither discrete nor a range gets no editor. Deleting the section
            // takes its content widget along, as that is its child.
            delete section;
            continue;
        }
        box->addWidget(editor, 0, Qt::AlignHCenter);
        box->addStretch();
        section->setWidget(content);
        m_extraBox->addWidget(section);
        m_extraBox->addWidget(new StyledLine(Qt::Vertical, this));
        m_extraEditors[id] = editor;
    }
}

void EdgeCompensationWidget::updateToolTips()
{
    const auto tipFor = [this](Slot slot) {
        // The order picks the reason: a working control needs no tip, an empty set comes next,
        // then mixed types, and what remains is a type that lacks this feature.
        if (featureOf(FeatureKey(slot)))
            return QString();
        if (m_editedFixtures.count() == 0)
            return m_noFixtures;
        return m_commonState == Common::Mixed ? m_multipleTypes : m_unsupportedType;
    };
    for (size_t i = 0; i < 6; ++i) {
        const QString tip = tipFor(Slot(i));
        m_rows[i].label->setToolTip(tip);
        m_rows[i].slider->setToolTip(tip);
        m_rows[i].spin->setToolTip(tip);
    }
    m_endCombo->setToolTip(tipFor(Slot::End));
}

const FixtureFeature* EdgeCompensationWidget::featureOf(const FeatureKey& key) const
{
    const auto found = m_features.find(key);
    // The pointer leads into m_features and holds until the next rebuild() clears it.
    return found == m_features.end() ? nullptr : &found->second;
}

std::optional<QVariant> EdgeCompensationWidget::commonDisplayValue(const FixtureFeature& feature) const
{
    std::optional<QVariant> common;
    for (const uint64_t id : m_editedFixtures) {
        const auto raw = m_devices->featureValue(uint32_t(id), feature.id);
        // One fixture without a value is enough for no common value, even when all the others
        // agree.
        if (!raw)
            return std::nullopt;
        QVariant shown = feature.type == FixtureFeature::Type_DISCRETE
            ? DiscreteFeatureData::displayValue(feature.enumLabels, *raw)
            : RangeFeatureData::displayValue(RangeFeatureData::Range::of(feature), *raw);
        // convert() changes the variant in place to text or a whole number, so the comparison
        // below is between values of one type.
        const bool converts = shown.isValid()
            && shown.convert(feature.type == FixtureFeature::Type_DISCRETE ? QMetaType::QString : QMetaType::LongLong);
        // Values 5, 5 give 5, while 5, 5, 7 give none. An empty fixture set gives none as well,
        // because the loop never runs.
        if (!converts || (common && *common != shown))
            return std::nullopt;
        common = shown;
    }
    return common;
}

void EdgeCompensationWidget::refreshValues()
{
    for (size_t i = 0; i < 6; ++i) {
        Row& row = m_rows[i];
        const QSignalBlocker blocker(row.helper);
        const FixtureFeature* feature = featureOf(FeatureKey(Slot(i)));
        if (!feature) {
            // A row without a feature shows 0 and is disabled; a row with one but no common value
            // is shown empty instead.
            row.helper->setValue(0);
            continue;
        }
        const auto value = commonDisplayValue(*feature);
        if (value)
            row.helper->setValue(int(value->toLongLong()));
        else
            row.helper->clear();
    }
    const auto selectText = [](QComboBox* combo, const std::optional<QVariant>& value) {
        const QSignalBlocker blocker(combo);
        // The devices' value arrives as label text, so the item is found by its exact text. An
        // unknown label gives -1 and leaves the combo empty, as no common value does.
        combo->setCurrentIndex(value ? combo->findText(value->toString(), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1);
    };
    // Without the feature, the "[None]" entry set by rebuild() stays.
    if (const FixtureFeature* end = featureOf(FeatureKey(Slot::End)))
        selectText(m_endCombo, commonDisplayValue(*end));
    for (const auto& [id, editor] : m_extraEditors) {
        // Needs no null check: each key in m_extraEditors was taken from m_features, and rebuild()
        // renews both together.
        const FixtureFeature* feature = featureOf(FeatureKey(id));
        const auto value = commonDisplayValue(*feature);
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            selectText(combo, value);
        } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
            const QSignalBlocker blocker(spin);
            if (value)
                spin->setValue(double(value->toLongLong()));
            else
                spin->clear();
        }
    }
}

void EdgeCompensationWidget::edit(const FeatureKey& key, const QVariant& value)
{
    const FixtureFeature* feature = featureOf(key);
    // Encoding is tried now, while the operator can still be told; at commit time a value without
    // bytes is dropped silently.
    if (feature && value.isValid() && encoded(*feature, value).isEmpty()) {
        // Kept, the value would show as set while no device ever gets it.
        const QString name = feature->name;
        const QString shown = QString::number(value.toLongLong());
        // Puts the controls back to what the devices report before the box opens, so the refused
        // value does not stay on show behind it. The message has its own copy of the number.
        refreshValues();
        Pylon::Prompt::warning(window(), tr("Edge Compensation"),
                               tr("%1 cannot be written to \"%2\": the device type gives it no range of values.")
                                   .arg(shown, name));
        return;
    }
    m_editor->set(key, value);
}

void EdgeCompensationWidget::commitEdit(const FeatureKey& key, const QVariant& value)
{
    const FixtureFeature* feature = featureOf(key);
    // The feature is looked up afresh because the commit comes later than the edit. Invalid
    // values, such as those of an emptied combo, end here.
    if (!feature || !value.isValid())
        return;
    const QByteArray bytes = encoded(*feature, value);
    if (bytes.isEmpty())
        return;
    // One encoding fits every fixture because m_features is filled only when all of them share a
    // type. Fixtures without a device are passed over.
    for (const uint64_t id : m_editedFixtures) {
        if (m_devices->hasDevice(uint32_t(id)))
            m_devices->writeFeature(uint32_t(id), feature->id, bytes);
    }
}
