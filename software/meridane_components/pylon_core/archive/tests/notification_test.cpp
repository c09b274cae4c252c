/*
 * Checks how committed changes reach observers, both through raw transponders attached to a hub
 * and through the Qt signals of ObjectTransponder and ArrayTransponder. A test sets up its
 * observers, commits through a ChangeContext or commitNotes, and compares what they collected.
 * Over direct connections the deliveries have arrived by the time the commit returns, so results
 * are read straight after it. Notes needed as a starting state are committed before the observers
 * exist, or they would be counted too.
 */
#include "pylon_core/archive/archive_transponders.h"
#include "test_objects.h"

#include <QCoreApplication>

using namespace Archive;
using namespace ArchiveTest;

namespace {

// Records every delivery it receives, in order, into a shared log.
struct Recorder : Transponder {
    // Holds the log by reference, so several recorders write one common sequence; the log has to
    // outlive them.
    Recorder(std::vector<std::string> &log, std::string name) : log(log), name(std::move(name)) {}
    void receive(const Signal &signal) override
    {
        if (const auto *o = dynamic_cast<const ObjectChangeSignal *>(&signal))
            log.push_back(name + " object " + std::to_string(o->arrayId) + "/" + std::to_string(o->objectId));
        else if (const auto *a = dynamic_cast<const ArrayChangeSignal *>(&signal))
            log.push_back(name + " array " + std::to_string(a->arrayId) + " x" + std::to_string(a->changes->size()));
        // Runs after the entry is logged, so a handler that detaches its own recorder still leaves
        // an entry for this delivery. Calling an empty std::function would throw, hence the check.
        if (onReceive)
            onReceive();
    }
    std::vector<std::string> &log;
    std::string name;
    std::function<void()> onReceive;
};

using NotificationTest = ArchiveFixture;

TEST_F(NotificationTest, ArraysInTableOrderObjectsBeforeTheArray)
{
    commitNotes(1, {2});
    commitNotes(0, {1});
    std::vector<std::string> log;
    Recorder objects1(log, "o1"), array1(log, "a1"), objects0(log, "o0"), array0(log, "a0");
    auto attach = [](TransponderHub &hub, Transponder &t) {
        hub.attach(&t);
        t.setHub(&hub); // detached again by its destructor
    };
    attach(db().array(1).objectHub(), objects1);
    attach(db().array(1).arrayHub(), array1);
    attach(db().array(0).objectHub(), objects0);
    attach(db().array(0).arrayHub(), array0);
    {
        // The changes run against the expected order, array 1 before array 0 and object 4 before
        // object 2, so a log kept in call order would fail the comparison.
        ChangeContext context;
        addObject(1, 4, makeNote("four"));
        modifyObject(1, 2);
        addObject(0, 3, makeNote("singleton"));
        context.commit();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"o0 object 0/3", "a0 array 0 x1", "o1 object 1/2",
                                             "o1 object 1/4", "a1 array 1 x2"}));
}

TEST_F(NotificationTest, QtSignalsCarryTheChangeRecords)
{
    commitNotes(1, {2});
    // Taken before the change, so the signal's old object can be compared with it by address after
    // the commit.
    const ObjectPtr old2 = getObject(1, 2);
    ObjectTransponder watch2(1, 2), watch4(1, 4), watch9(1, 9);
    ArrayTransponder watchArray(1);
    std::vector<ObjectChangeSignal> seen2, seen4, seen9;
    std::vector<ArrayChangeSignal> arrays;
    QObject::connect(&watch2, &ObjectTransponder::objectChanged, [&](const ObjectChangeSignal &s) { seen2.push_back(s); });
    QObject::connect(&watch4, &ObjectTransponder::objectChanged, [&](const ObjectChangeSignal &s) { seen4.push_back(s); });
    QObject::connect(&watch9, &ObjectTransponder::objectChanged, [&](const ObjectChangeSignal &s) { seen9.push_back(s); });
    QObject::connect(&watchArray, &ArrayTransponder::arrayChanged, [&](const ArrayChangeSignal &s) { arrays.push_back(s); });
    {
        ChangeContext context;
        addObject(1, 4, makeNote("four"));
        modifyObject(1, 2);
        context.commit();
    }
    ASSERT_EQ(seen2.size(), 1u);
    EXPECT_EQ(seen2[0].oldObject.get(), old2.get());
    EXPECT_EQ(seen2[0].newObject.get(), getObject(1, 2).get());
    ASSERT_EQ(seen4.size(), 1u);
    // Object 4 is new in this commit, so its record has no old object. Object 9 is not touched and
    // its watcher stays silent.
    EXPECT_FALSE(seen4[0].oldObject);
    EXPECT_EQ(noteText(seen4[0].newObject), "four");
    EXPECT_TRUE(seen9.empty());
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0].changes->size(), 2u);
    EXPECT_EQ(arrays[0].databaseId, 1u);
}

TEST_F(NotificationTest, TransponderKeepsTheDatabaseItWasMadeFor)
{
    ObjectTransponder watch(0, 3);
    createDatabase(testConfig(), testArrayTable());
    EXPECT_EQ(watch.databaseId(), 1u);
    int seen = 0;
    QObject::connect(&watch, &ObjectTransponder::objectChanged, [&] { ++seen; });
    // The same object id changes in both databases, and only the commit in database 1 may raise
    // the count.
    commitNotes(0, {3}, 1);
    commitNotes(0, {3}, 2);
    EXPECT_EQ(seen, 1);
}

TEST(TransponderHub, HandlersMayDetachThemselvesAndOthers)
{
    TransponderHub hub;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (int i = 0; i < 4; ++i) {
        recorders.push_back(std::make_unique<Recorder>(log, "r"));
        hub.attach(recorders.back().get());
    }
    std::sort(recorders.begin(), recorders.end()); // hub order is address order
    // The indexes refer to the sorted order: recorder 0 removes itself while it is being served,
    // and recorder 1 removes the one due next.
    recorders[0]->onReceive = [&] { hub.detach(recorders[0].get()); };
    recorders[1]->onReceive = [&] { hub.detach(recorders[2].get()); };
    ArrayChangeSignal signal;
    // The map may be empty but not null, because Recorder::receive dereferences it to log its
    // size.
    signal.changes = std::make_shared<const ObjectChangeMap>();
    hub.notify(signal);
    EXPECT_EQ(log.size(), 3u); // 0, 1, then 3: 2 was detached before its turn
    EXPECT_FALSE(hub.contains(recorders[0].get()));
    log.clear();
    hub.notify(signal);
    // Recorders 1 and 3 are left. Recorder 1 asks again to detach 2, which is already gone, and
    // that must do no harm.
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(NotificationTest, ObserverMayCommitFromItsHandler)
{
    ArrayTransponder watcher(1);
    QObject::connect(&watcher, &ArrayTransponder::arrayChanged, [&](const ArrayChangeSignal &s) {
        // The nested commit changes array 0 while the watcher follows array 1, so the handler does
        // not set itself off again.
        if (s.changes->count(0) != 0)
            commitNotes(0, {1});
    });
    commitNotes(1, {0});
    EXPECT_TRUE(getObject(0, 1));
}

} // namespace

namespace {

// Receivers on other threads get queued copies: the records are registered types.
TEST_F(NotificationTest, RecordsTravelThroughQueuedConnections)
{
    ArrayTransponder watcher(1);
    ObjectTransponder watch0(1, 0);
    // The context object for both connections: the queued calls wait in the event queue of its
    // thread, here the test's own.
    QObject receiver;
    std::vector<size_t> sizes;
    std::vector<QString> texts;
    QObject::connect(&watcher, &ArrayTransponder::arrayChanged, &receiver,
                     [&](const ArrayChangeSignal &s) { sizes.push_back(s.changes->size()); }, Qt::QueuedConnection);
    QObject::connect(&watch0, &ObjectTransponder::objectChanged, &receiver,
                     [&](const ObjectChangeSignal &s) { texts.push_back(noteText(s.newObject)); },
                     Qt::QueuedConnection);
    commitNotes(1, {0, 1});
    // The commit has returned but no event has been processed, so a direct delivery would show up
    // here.
    EXPECT_TRUE(sizes.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(sizes, std::vector<size_t>{2});
    EXPECT_EQ(texts, std::vector<QString>{"note 0"});
}

} // namespace
