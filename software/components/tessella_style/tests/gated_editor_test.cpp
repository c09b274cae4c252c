#include "templates/gated_editor.h"
#include "support/hang_deadline.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <variant>
#include <vector>

namespace {

enum class Prop { A, B };

struct Commit
{
    Prop id;
    int value;
    unsigned int sequence;
    qint64 atMs;
};

struct Recorder
{
    QElapsedTimer clock;
    std::vector<Commit> commits;

    Recorder() { clock.start(); }
    void attach(GatedEditor<Prop, int> &editor)
    {
        editor.setCommitFunction([this](const Prop &id, const int &value, unsigned int sequence) {
            commits.push_back({id, value, sequence, clock.elapsed()});
        });
    }
};

} // namespace

TEST(GatedEditorTest, DragOfOnePropertyCommitsOnceAfterTheGateWithTheLatestValue)
{
    GatedEditor<Prop, int> editor;
    EXPECT_EQ(editor.gateInterval(), 250);
    // A wide gate, so that even a machine stalled for seconds makes all three edits within
    // it; nothing below judges how fast the machine is.
    const int gateMs = 3000;
    // The gate's timer is a coarse one: it may end up to 5 % early or late.
    const int earliestMs = gateMs * 95 / 100;
    editor.setGateInterval(gateMs);
    Recorder rec;
    rec.attach(editor);
    QTimer *gate = nullptr;
    for (QTimer *timer : editor.findChildren<QTimer *>())
        if (timer->interval() != editor.holdInterval())
            gate = timer; // the hold timer has its interval from the start
    ASSERT_NE(gate, nullptr);

    const qint64 firstEdit = rec.clock.elapsed();
    editor.set(Prop::A, 1);
    QTest::qWait(200);
    editor.set(Prop::A, 2);
    QTest::qWait(200);
    editor.set(Prop::A, 3);
    // Not restarted by the later edits: at least 400 ms of the gate have gone (a restarted gate
    // would have nearly all of it left; a slow machine only leaves less).
    EXPECT_TRUE(gate->isActive());
    EXPECT_LE(gate->remainingTime(), gateMs - 400 + gateMs / 20);
    EXPECT_TRUE(rec.commits.empty());
    (void)QTest::qWaitFor([&] { return !rec.commits.empty(); }, KelTest::kHangDeadlineMs);

    ASSERT_EQ(rec.commits.size(), 1u);
    EXPECT_EQ(rec.commits[0].value, 3);
    EXPECT_GE(rec.commits[0].atMs, firstEdit + earliestMs - 5) << "the gate follows the first edit";
    QTest::qWait(100);
    EXPECT_EQ(rec.commits.size(), 1u);
}

TEST(GatedEditorTest, EditingAnotherPropertyCommitsThePendingOneAtOnceUnderItsOwnSequence)
{
    GatedEditor<Prop, int> editor;
    editor.setGateInterval(60);
    Recorder rec;
    rec.attach(editor);

    editor.set(Prop::A, 1);
    editor.set(Prop::B, 2);
    ASSERT_EQ(rec.commits.size(), 1u);
    EXPECT_EQ(rec.commits[0].id, Prop::A);
    EXPECT_EQ(rec.commits[0].value, 1);
    const unsigned int n = rec.commits[0].sequence;

    (void)QTest::qWaitFor([&] { return rec.commits.size() == 2; }, KelTest::kHangDeadlineMs);
    ASSERT_EQ(rec.commits.size(), 2u);
    EXPECT_EQ(rec.commits[1].id, Prop::B);
    EXPECT_EQ(rec.commits[1].value, 2);
    EXPECT_EQ(rec.commits[1].sequence, n + 1);
}

TEST(GatedEditorTest, HoldIntervalDecidesWhetherALaterEditContinuesTheSameStep)
{
    struct Case
    {
        int holdMs;
        bool sameSequence;
    };
    // Pauses of 300 ms against a hold far longer (which even a stalled machine stays within)
    // and a hold shorter than the pause.
    for (const Case c : {Case{20000, true}, Case{120, false}}) {
        SCOPED_TRACE(c.holdMs);
        GatedEditor<Prop, int> editor;
        editor.setGateInterval(20);
        editor.setHoldInterval(c.holdMs);
        Recorder rec;
        rec.attach(editor);

        editor.set(Prop::A, 1);
        (void)QTest::qWaitFor([&] { return rec.commits.size() == 1; }, KelTest::kHangDeadlineMs);
        QTest::qWait(300);
        editor.set(Prop::A, 2);
        (void)QTest::qWaitFor([&] { return rec.commits.size() == 2; }, KelTest::kHangDeadlineMs);
        ASSERT_EQ(rec.commits.size(), 2u);
        EXPECT_EQ(rec.commits[0].sequence == rec.commits[1].sequence, c.sameSequence);
    }
}

TEST(GatedEditorTest, ImmediateEditSupersedesThePendingGate)
{
    GatedEditor<Prop, int> editor;
    editor.setGateInterval(50);
    Recorder rec;
    rec.attach(editor);

    editor.set(Prop::A, 1);
    editor.setImmediate(Prop::A, 7);
    ASSERT_EQ(rec.commits.size(), 1u);
    EXPECT_EQ(rec.commits[0].value, 7);
    QTest::qWait(120);
    EXPECT_EQ(rec.commits.size(), 1u);
}

TEST(GatedEditorTest, DestructionCommitsOnlyAPendingGate)
{
    Recorder rec;
    {
        GatedEditor<Prop, int> editor;
        rec.attach(editor);
        editor.set(Prop::B, 4);
    }
    ASSERT_EQ(rec.commits.size(), 1u);
    EXPECT_EQ(rec.commits[0].value, 4);

    {
        GatedEditor<Prop, int> editor;
        rec.attach(editor);
        editor.setImmediate(Prop::A, 5);
    }
    EXPECT_EQ(rec.commits.size(), 2u);
}

// Before what an edit was made for changes, the held edit is committed at once, and only a held
// one; after it was replaced from elsewhere, the held edit is dropped and the gate commits nothing.
TEST(GatedEditorTest, AHeldEditIsCommittedOnRequestOrDroppedWithoutReachingTheGate)
{
    Recorder rec;
    GatedEditor<Prop, int> editor;
    editor.setGateInterval(50);
    rec.attach(editor);
    editor.commitPending();
    EXPECT_TRUE(rec.commits.empty()) << "nothing was held";

    editor.set(Prop::A, 7);
    editor.commitPending();
    ASSERT_EQ(rec.commits.size(), 1u);
    EXPECT_EQ(rec.commits[0].value, 7);
    EXPECT_FALSE(editor.isGatePending());
    editor.commitPending();
    EXPECT_EQ(rec.commits.size(), 1u) << "a committed edit is not committed again";

    editor.set(Prop::A, 8);
    editor.discardPending();
    EXPECT_FALSE(editor.isGatePending());
    QTest::qWait(200);
    EXPECT_EQ(rec.commits.size(), 1u) << "the dropped edit reached the gate";
}

TEST(GatedEditorTest, WithoutCommitFunctionTheSequenceStillAdvances)
{
    GatedEditor<Prop, int> editor;
    editor.setHoldInterval(20);
    editor.setImmediate(Prop::A, 1);
    const unsigned int before = editor.sequence();
    (void)QTest::qWaitFor([&] { return editor.sequence() != before; }, KelTest::kHangDeadlineMs);
    EXPECT_EQ(editor.sequence(), before + 1);
}

TEST(GatedEditorTest, VariantIdsCompareByAlternativeAndValue)
{
    using Id = std::variant<Prop, unsigned char>;
    GatedEditor<Id, int> editor;
    std::vector<std::pair<Id, unsigned int>> commits;
    editor.setCommitFunction([&](const Id &id, const int &, unsigned int seq) { commits.push_back({id, seq}); });
    editor.setImmediate(Id(Prop::A), 1);
    editor.setImmediate(Id(Prop::A), 2);
    editor.setImmediate(Id(static_cast<unsigned char>(0)), 3); // same number, other alternative
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[0].second, commits[1].second);
    EXPECT_EQ(commits[2].second, commits[1].second + 1);
}
