// The edge compensation panel over fake devices: what it offers per fixture type, what it
// shows of the devices' values, and the gated writes that reach them.
#include "edge_compensation_widget.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using Slot = EdgeCompensationWidget::Slot;

namespace {

// One call to writeFeature() as the fake received it. Equality covers all three fields, so
// comparing whole vectors of these checks the targets, the encoded bytes and the order at once.
struct Write
{
    uint32_t fixture;
    uint8_t feature;
    QByteArray bytes;
    bool operator==(const Write& o) const { return fixture == o.fixture && feature == o.feature && bytes == o.bytes; }
};

// Everything the fake devices answer from and record into. The test and the fake share it through
// a shared_ptr, so writes sent while the panel is being destroyed can still be read afterwards.
struct DeviceState
{
    std::map<uint32_t, FixtureTypeKey> types;
    std::map<FixtureTypeKey, FixtureTemplate> templates;
    std::map<std::pair<uint32_t, uint8_t>, QByteArray> values;
    std::vector<Write> writes;
    // Counts calls to featureValue(), including those that find no value, so a test can tell a
    // real re-read from a panel that kept what it had.
    int reads = 0;
};

// Stands in for the devices behind the panel. The panel owns this object and destroys it with
// itself, which is why it holds no data of its own and only points to the shared state.
class FakeDevices : public EdgeCompensationDevices
{
public:
    explicit FakeDevices(std::shared_ptr<DeviceState> state) : m_state(std::move(state)) {}
    std::optional<FixtureTypeKey> fixtureType(uint32_t id) const override
    {
        const auto it = m_state->types.find(id);
        return it == m_state->types.end() ? std::nullopt : std::optional<FixtureTypeKey>(it->second);
    }
    // The result points into the map, whose entries do not move when others are added. A test that
    // edits a template in place therefore changes what this returns from then on.
    const FixtureTemplate* fixtureTemplate(const FixtureTypeKey& key) const override
    {
        const auto it = m_state->templates.find(key);
        return it == m_state->templates.end() ? nullptr : &it->second;
    }
    std::optional<QByteArray> featureValue(uint32_t fixture, uint8_t feature) const override
    {
        ++m_state->reads;
        const auto it = m_state->values.find({fixture, feature});
        return it == m_state->values.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    // Fixture 99 has a type in the map yet answers false here, which makes it the case of a
    // fixture that is placed but cannot be written.
    bool hasDevice(uint32_t fixture) const override { return m_state->types.count(fixture) && fixture != 99; }
    // Records without asking hasDevice(), so a write wrongly sent to fixture 99 would appear in
    // the list and break the comparison.
    void writeFeature(uint32_t fixture, uint8_t feature, const QByteArray& value) override
    {
        m_state->writes.push_back({fixture, feature, value});
    }

private:
    std::shared_ptr<DeviceState> m_state;
};

constexpr uint8_t kLeft = 30, kRight = 31, kEnd = 32, kExtra = 40, kBottom = 33;
const FixtureTypeKey kPanel{7, 2, 1, 0};
const FixtureTypeKey kOther{7, 2, 2, 0};

// Builds a one-byte range feature flagged for this window. The shown range is twice the encoded
// one, so 40 % must go out as 20 and a raw 5 must show as 10; a missing conversion in either
// direction gives a different number.
FixtureFeature rangeFeature(const char* name, uint8_t id)
{
    FixtureFeature f;
    f.name = QString::fromLatin1(name);
    f.type = FixtureFeature::Type_RANGE;
    f.id = id;
    f.encodeByteCount = 1;
    f.rangeMin = 0;
    f.rangeMax = 200; // shown 0..200 %, sent as 0..100
    f.encodeMin = 0;
    f.encodeMax = 100;
    f.flags = FixtureFeature::Flag_EDGE_COMPENSATION_WINDOW;
    return f;
}

// Builds a type that covers each way the panel treats a feature: ranges with their own slot,
// labelled choices, a flagged range of an unfamiliar name, and a range with a slot's name but no
// flag.
FixtureTemplate panelType()
{
    FixtureTemplate type;
    type.typeKey = kPanel;
    FixtureFeature end;
    end.name = QStringLiteral("EndCompensation");
    end.id = kEnd;
    end.encodeByteCount = 1;
    // The values 0 and 2 leave a gap, so a value taken for a position in the list, or the reverse,
    // would not go unnoticed.
    end.enumLabels = {{0, QStringLiteral("Off")}, {2, QStringLiteral("Strong")}};
    end.flags = FixtureFeature::Flag_EDGE_COMPENSATION_WINDOW;
    FixtureFeature extra = rangeFeature("SeamGain", kExtra);
    extra.unit = QStringLiteral(" dB");
    FixtureFeature unflagged = rangeFeature("EdgeCompensationTop", 34);
    // rangeFeature() sets the window flag, so it has to be cleared here. The feature keeps a name
    // that fits the top slot, which proves that the flag decides and not the name.
    unflagged.flags = 0;
    type.features = {rangeFeature("EdgeCompensationLeft", kLeft), rangeFeature("EdgeCompensationRight", kRight),
                     rangeFeature("EdgeCompensationBottom", kBottom), end, extra, unflagged};
    return type;
}

class EdgePanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = std::make_shared<DeviceState>();
        state->templates[kPanel] = panelType();
        // This type has a key but no features, so a fixture of it is known and still offers
        // nothing to edit.
        FixtureTemplate other;
        other.typeKey = kOther;
        state->templates[kOther] = other;
        // Panel 99 is placed but has no device.
        for (const uint32_t id : {1u, 2u, 99u})
            state->types[id] = kPanel;
        state->types[3] = kOther;
        state->values[{1, kLeft}] = QByteArray(1, char(10)); // 20 %
        state->values[{2, kLeft}] = QByteArray(1, char(12)); // 25 % rounded from 24
        // Both panels agree here, unlike on the left edge: raw 5 of 0..100 is 10 on the shown
        // scale of 0..200.
        state->values[{1, kRight}] = state->values[{2, kRight}] = QByteArray(1, char(5));
        state->values[{1, kEnd}] = state->values[{2, kEnd}] = QByteArray(1, char(2));
        // The panel gets a fake that shares the state, so values and templates changed by a test
        // later are seen by this panel too.
        panel = std::make_unique<EdgeCompensationWidget>(nullptr, std::make_unique<FakeDevices>(state));
    }

    // Builds a selection in which bit n stands for fixture id n, the form setFixtures() takes.
    static Pylon::bitvector ids(std::initializer_list<uint32_t> list)
    {
        Pylon::bitvector bits(64);
        for (const uint32_t id : list)
            bits.set(id, true);
        return bits;
    }

    std::shared_ptr<DeviceState> state;
    std::unique_ptr<EdgeCompensationWidget> panel;
};

} // namespace

// Runs one panel through selections it cannot edit and then through one it can, so the second half
// also shows that the disabled state and its tips are undone.
TEST_F(EdgePanel, OffersOnlyWhatTheCommonTypeHasAndSaysWhyNot)
{
    struct Case
    {
        const char* name;
        Pylon::bitvector fixtures;
        const char* tip;
    };
    const Case cases[] = {
        {"no fixtures", Pylon::bitvector(64), "No fixtures currently specified"},
        {"two types", ids({1, 3}), "Unsupported for multiple fixture types"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel->setFixtures(c.fixtures);
        // Walks the slots by casting 0 to 5. Each must fall back to the range -10..10, whatever
        // the type's own limits are.
        for (int s = 0; s < 6; ++s) {
            EXPECT_FALSE(panel->spinBox(Slot(s))->isEnabled());
            EXPECT_EQ(panel->slider(Slot(s))->minimum(), -10);
            EXPECT_EQ(panel->slider(Slot(s))->maximum(), 10);
            EXPECT_EQ(panel->spinBox(Slot(s))->toolTip(), QString::fromLatin1(c.tip));
        }
        EXPECT_FALSE(panel->endCompensation()->isEnabled());
        EXPECT_EQ(panel->endCompensation()->currentText(), QStringLiteral("[None]"));
        EXPECT_EQ(panel->extraEditor(kExtra), nullptr);
    }

    panel->setFixtures(ids({1, 2}));
    EXPECT_TRUE(panel->spinBox(Slot::Left)->isEnabled());
    EXPECT_EQ(panel->spinBox(Slot::Left)->maximum(), 200);
    EXPECT_TRUE(panel->spinBox(Slot::Left)->cleanText().isEmpty()) << "20 % and 25 % differ";
    // Both devices hold raw 5, which is 10 on the shown scale, so a common value is displayed
    // where differing ones leave the box blank.
    EXPECT_EQ(panel->spinBox(Slot::Right)->value(), 10);
    EXPECT_FALSE(panel->spinBox(Slot::Top)->isEnabled()) << "its feature is not flagged for this window";
    EXPECT_EQ(panel->spinBox(Slot::Top)->toolTip(), QStringLiteral("Unsupported for specified fixture type"));
    EXPECT_EQ(panel->label(Slot::Left)->text(), QStringLiteral("Left:"));
    EXPECT_EQ(panel->endCompensation()->currentText(), QStringLiteral("Strong"));
    auto* extra = qobject_cast<QDoubleSpinBox*>(panel->extraEditor(kExtra));
    ASSERT_NE(extra, nullptr) << "a flagged feature of another name gets its own editor";
    EXPECT_EQ(extra->suffix(), QStringLiteral(" dB"));
    // The end compensation is flagged as well but already has its own combo box, so it must not
    // get a second editor.
    EXPECT_EQ(panel->extraEditor(kEnd), nullptr);

    // Taken after the first display, so the comparison below isolates what the repeated call
    // reads.
    const int reads = state->reads;
    panel->setFixtures(ids({1, 2}));
    EXPECT_EQ(state->reads, reads) << "the same set is neither rebuilt nor re-read";
    EXPECT_TRUE(state->writes.empty()) << "showing never writes";
}

TEST_F(EdgePanel, EditsReachEveryDeviceOnceTheGateOpens)
{
    // Fixture 99 is part of the selection, yet the counts below expect two writes per edit because
    // it has no device.
    panel->setFixtures(ids({1, 2, 99}));
    // No events run between the two edits, so the gate cannot open between them on any machine.
    panel->slider(Slot::Left)->setValue(30);
    panel->slider(Slot::Left)->setValue(40);
    EXPECT_TRUE(state->writes.empty()) << "gated";
    // Waiting runs the event loop, which the gate needs in order to open. The condition asks for
    // exactly two writes, one per device.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->writes.size() == 2; }, KelTest::kHangDeadlineMs)) << "the gate opens";
    const QByteArray twenty(1, char(20)); // 40 % of 0..200 sent as 0..100
    EXPECT_EQ(state->writes, (std::vector<Write>{{1, kLeft, twenty}, {2, kLeft, twenty}}))
        << "the latest value, to each fixture with a device";

    state->writes.clear();
    // The left edit, 60 %, is still pending when the right one arrives, so two left writes go out
    // before the event loop runs again. The right edit then waits for its own gate, which brings
    // the total to four.
    panel->spinBox(Slot::Left)->setValue(60);
    panel->spinBox(Slot::Right)->setValue(100);
    EXPECT_EQ(state->writes.size(), 2u) << "moving to another control sends the pending one at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->writes.size() == 4; }, KelTest::kHangDeadlineMs)) << "the gate opens";
    // Writes go out in fixture order, so the last one belongs to fixture 2; 100 % is sent as 50.
    EXPECT_EQ(state->writes.back(), (Write{2, kRight, QByteArray(1, char(50))}));

    state->writes.clear();
    // Both devices report 2, so the box stands on "Strong" and choosing the first entry is a real
    // change, to "Off" with the value 0.
    panel->endCompensation()->setCurrentIndex(0);
    panel.reset(); // closed mid-gate
    // The expected value is one byte holding zero, which differs from an empty array: the encoded
    // length must be kept even for 0.
    EXPECT_EQ(state->writes, (std::vector<Write>{{1, kEnd, QByteArray(1, '\0')}, {2, kEnd, QByteArray(1, '\0')}}))
        << "a pending edit is sent when the panel closes";
}

// A type that gives its bottom edge no range: 7 typed is refused with a word and not kept, and
// no device is written; a value that can be encoded still goes out.
TEST_F(EdgePanel, AValueTheTypeCannotEncodeIsRefusedWhereItIsTyped)
{
    for (FixtureFeature& f : state->templates[kPanel].features) {
        if (f.id == kBottom)
            f.rangeMin = f.rangeMax = FixtureFeature::UNSET;
    }
    // The new panel is built before the old one is released, so both share the state for a moment.
    // The old one was given no fixtures and has no edit that could add a write.
    panel = std::make_unique<EdgeCompensationWidget>(nullptr, std::make_unique<FakeDevices>(state));
    panel->setFixtures(ids({1, 2}));
    KelTest::ScriptedPrompts prompts;
    // The answer is queued before the edit because the refusal is expected while setValue() is
    // still running; the messages are read right after it returns.
    prompts.press(QMessageBox::Ok);
    panel->spinBox(Slot::Bottom)->setValue(7);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages().front().title, QStringLiteral("Edge Compensation"));
    EXPECT_EQ(prompts.messages().front().text,
              QStringLiteral("7 cannot be written to \"EdgeCompensationBottom\": the device type gives it no range of values."));
    EXPECT_NE(panel->spinBox(Slot::Bottom)->text(), QStringLiteral("7%")) << "the refused value is still shown";
    // A valid edit after the refused one, then closing, would also flush anything left over. The
    // list holds left writes alone, so the refused 7 did not stay pending.
    panel->spinBox(Slot::Left)->setValue(40);
    panel.reset();
    EXPECT_EQ(state->writes, (std::vector<Write>{{1, kLeft, QByteArray(1, char(20))}, {2, kLeft, QByteArray(1, char(20))}}));
}

// A feature of the type's own name gets a section titled with it, and a value its type cannot
// take is refused naming it: markup in the name is shown as written, never obeyed, in either.
TEST_F(EdgePanel, AFeatureNamedWithMarkupShowsAsWritten)
{
    // Each tag would show in its own way if it were interpreted: a larger heading, a colour and an
    // image loaded from a path.
    const QString name = QStringLiteral("<h1>Big</h1><font color=\"red\">Tile</font><img src=\"/etc/passwd\">");
    for (FixtureFeature& f : state->templates[kPanel].features) {
        if (f.id == kExtra) {
            f.name = name;
            f.rangeMin = f.rangeMax = FixtureFeature::UNSET;
        }
    }
    panel = std::make_unique<EdgeCompensationWidget>(nullptr, std::make_unique<FakeDevices>(state));
    panel->setFixtures(ids({1, 2}));
    auto* extra = qobject_cast<QDoubleSpinBox*>(panel->extraEditor(kExtra));
    ASSERT_NE(extra, nullptr);

    QLabel* title = nullptr;
    // Searches by a word inside the name and not by the whole text, so a title that was altered is
    // still found and then fails the more telling checks below.
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("Big")))
            title = label;
    }
    ASSERT_NE(title, nullptr) << "no section is titled with the feature's name";
    EXPECT_TRUE(title->text().contains(QStringLiteral("<h1>"))) << qPrintable(title->text());
    // A one-line label in the same font gives the height to expect. Text laid out as a heading
    // would be taller than this.
    QLabel plain(QStringLiteral("Seam Gain"));
    plain.setFont(title->font());
    EXPECT_EQ(title->sizeHint().height(), plain.sizeHint().height()) << "the title is drawn as a heading";
    // Interpreted tags take up no width, so a title at least as wide as its literal text has its
    // tags drawn as characters.
    EXPECT_GE(title->sizeHint().width(), QFontMetrics(title->font()).horizontalAdvance(title->text()))
        << "the title's markup is not shown";

    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    extra->setValue(7);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages().front().textFormat, Qt::PlainText);
    EXPECT_EQ(prompts.messages().front().text,
              QStringLiteral("7 cannot be written to \"%1\": the device type gives it no range of values.").arg(name));
    panel.reset();
    // The refused value must not go out on closing either, though closing sends pending edits.
    EXPECT_TRUE(state->writes.empty());
}

TEST_F(EdgePanel, NoneChoiceWritesNothing)
{
    panel->setFixtures(ids({3}));
    // QComboBox signals a change only when the index differs. Going to -1 first makes the return
    // to entry 0 a real change that the panel has to handle without writing.
    panel->endCompensation()->setCurrentIndex(-1);
    panel->endCompensation()->setCurrentIndex(0); // "[None]"
    panel.reset();
    EXPECT_TRUE(state->writes.empty());
}
