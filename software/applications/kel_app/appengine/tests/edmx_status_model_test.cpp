// The status table and its per-protocol tabs under the model tester, and the receivers'
// sync reports crossing from another thread.
#include "kel_app/appengine/edmx_status/edmx_status_events.h"
#include "kel_app/appengine/edmx_status/edmx_status_model.h"
#include "kel_app/appengine/edmx_status/edmx_type_filter_model.h"
#include "kel_app/appengine/edmx_status/edmx_universe_data.h"

#include "icon_registry.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QIcon>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace ShowObjects;
using Universe = Control::Universe;

namespace {

// A broken model rule aborts the run at the call that caused it instead of just being logged.
constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

QString cell(const QAbstractItemModel &m, int row, int column, int role = Qt::DisplayRole)
{
    return m.data(m.index(row, column), role).toString();
}

// Applies the status events it receives to the list, as the live controller does.
class EventSink : public QObject
{
public:
    explicit EventSink(EdmxUniverseData &data) : m_data(data) {}
    bool event(QEvent *e) override
    {
        // Only this type may reach the static_cast below; other events sent to the object are left
        // to QObject.
        if (e->type() != EdmxStatusEvents::Event::eventType())
            return QObject::event(e);
        static_cast<EdmxStatusEvents::Event *>(e)->apply(m_data);
        appliedOn = QThread::currentThread();
        // Stays false once a single event arrives unaccepted, so one check at the end covers them
        // all.
        accepted = accepted && e->isAccepted();
        ++applied;
        return true;
    }
    int applied = 0;
    bool accepted = true;
    QThread *appliedOn = nullptr;

private:
    // Held by reference, so the list must outlive the sink.
    EdmxUniverseData &m_data;
};

// The list is a member, so it outlives the models that the tests create as locals and point at it.
class StatusModel : public ::testing::Test
{
protected:
    void SetUp() override { Icons::registerResources(); }
    EdmxUniverseData data;
};

} // namespace

TEST_F(StatusModel, RowsAddedWhileShownBecomeTheLastRowsOfEveryTab)
{
    EdmxStatusModel model(&data);
    // The testers are attached while the table is empty, so they follow each insertion and removal
    // and not just the final state.
    QAbstractItemModelTester modelTester(&model, kFatal);
    EdmxTypeFilterModel artNet, sacn, all;
    for (EdmxTypeFilterModel *tab : {&artNet, &sacn, &all})
        tab->setSourceModel(&model);
    artNet.setProtocolMask(Control::ArtNet);
    sacn.setProtocolMask(Control::sACN);
    QAbstractItemModelTester artNetTester(&artNet, kFatal), sacnTester(&sacn, kFatal), allTester(&all, kFatal);

    data.addUniverse(Universe::artNet(4));
    data.addUniverse(Universe::sacn(7));
    data.addUniverse(Universe::artNet(2));
    // Rows keep the order of adding, Art-Net 4, sACN 7, Art-Net 2, and are not sorted by number or
    // protocol.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(cell(model, 2, EdmxStatusModel::UniverseColumn), "2");
    EXPECT_EQ(cell(model, 1, EdmxStatusModel::ProtocolColumn), "sACN");
    EXPECT_EQ(model.data(model.index(1, 1), EdmxStatusModel::ProtocolRole).toInt(), int(Control::sACN));

    // Art-Net tab: its rows only, with Universe and Status.
    ASSERT_EQ(artNet.rowCount(), 2);
    ASSERT_EQ(artNet.columnCount(), 2);
    EXPECT_EQ(artNet.headerData(0, Qt::Horizontal).toString(), "Universe");
    EXPECT_EQ(artNet.headerData(1, Qt::Horizontal).toString(), "Status");
    // Row 1 of this tab is row 2 of the source, since the sACN row between is filtered out.
    EXPECT_EQ(cell(artNet, 1, 0), "2");
    // sACN tab keeps the sync address; the mask-0 tab shows everything.
    EXPECT_EQ(sacn.rowCount(), 1);
    EXPECT_EQ(sacn.columnCount(), 3);
    EXPECT_EQ(sacn.headerData(2, Qt::Horizontal).toString(), "Sync address");
    EXPECT_EQ(all.rowCount(), 3);
    EXPECT_EQ(all.columnCount(), 4);

    // The first source row goes, so sACN 7 moves up to row 0 while the Art-Net tab loses one of
    // its two rows.
    data.removeUniverse(Universe::artNet(4));
    EXPECT_EQ(artNet.rowCount(), 1);
    EXPECT_EQ(cell(model, 0, 0), "7");
}

TEST_F(StatusModel, StatusColumnFollowsTheUniverseWithTextIconAndSyncAddress)
{
    EdmxStatusModel model(&data);
    QAbstractItemModelTester tester(&model, kFatal);
    data.addUniverse(Universe::sacn(7));
    const QModelIndex status = model.index(0, EdmxStatusModel::StatusColumn);
    // QIcon has no equality operator, so icons are told apart by cache key. Separately built icons
    // have different keys even for one image, so a match also needs the registry to hand out the
    // same icon each time.
    auto iconKey = [&] { return model.data(status, Qt::DecorationRole).value<QIcon>().cacheKey(); };
    auto iconOf = [](const char *name) {
        for (int id = 0; id < Icons::kIconCount; ++id)
            if (QByteArray(Icons::fileName(id)) == name)
                return Icons::icon(id).cacheKey();
        // No icon has this key, not even a null one, whose key is 0, so a misspelt name cannot
        // match.
        return qint64(-1);
    };

    EXPECT_EQ(cell(model, 0, 2), "Initialised");
    EXPECT_EQ(iconKey(), iconOf("node_logical_disabled.svg"));
    EXPECT_EQ(cell(model, 0, 3), "--");

    int changed = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
        // Each change reports the whole row, columns 0 to 3, because status, icon and address can
        // change together.
        EXPECT_EQ(from, model.index(0, 0));
        EXPECT_EQ(to, model.index(0, 3));
        ++changed;
    });
    data.setReceiving(Universe::sacn(7), true);
    data.setSyncAddress(7, 12);
    data.setSyncActive(Universe::sacn(7), true);
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(cell(model, 0, 2), "Syncing");
    EXPECT_EQ(iconKey(), iconOf("node_logical_associated.svg"));
    EXPECT_EQ(cell(model, 0, 3), "12");
    // Loss of data outranks sync, which is still flagged as active at this point.
    data.setReceiving(Universe::sacn(7), false);
    EXPECT_EQ(cell(model, 0, 2), "Lost");
    EXPECT_EQ(iconKey(), iconOf("node_logical_unpatched.svg"));

    for (const QModelIndex &outside : {model.index(1, 0), model.index(0, 4), QModelIndex()})
        EXPECT_FALSE(model.data(outside).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
}

TEST_F(StatusModel, ClearResetsTheTableAndItsTabs)
{
    EdmxStatusModel model(&data);
    EdmxTypeFilterModel artNet;
    artNet.setSourceModel(&model);
    artNet.setProtocolMask(Control::ArtNet);
    QAbstractItemModelTester tester(&model, kFatal), tabTester(&artNet, kFatal);
    for (uint16_t n = 1; n <= 4; ++n)
        data.addUniverse(Universe::artNet(n));
    int resets = 0;
    // Clearing four rows must come as one reset, not as four removals. The row added afterwards
    // shows that the tab goes on following its source.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    data.clear();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(artNet.rowCount(), 0);
    data.addUniverse(Universe::artNet(9));
    EXPECT_EQ(artNet.rowCount(), 1);
}

TEST_F(StatusModel, SyncReportsPostedFromAnotherThreadAreAppliedOnTheGuiThread)
{
    data.addUniverse(Universe::sacn(7));
    data.addUniverse(Universe::artNet(3));
    data.setReceiving(Universe::sacn(7), true);
    data.setReceiving(Universe::artNet(3), true);
    EventSink sink(data);
    std::thread videoThread([&sink] {
        // postEvent takes ownership of the heap event and queues it for the thread the sink lives
        // in, here the test's own. Events of equal priority arrive in the order posted.
        QCoreApplication::postEvent(&sink, new EdmxStatusEvents::SyncAddressChange(7, 40));
        QCoreApplication::postEvent(&sink, new EdmxStatusEvents::SyncActiveChange(7, Control::sACN, true));
        QCoreApplication::postEvent(&sink, new EdmxStatusEvents::SyncActiveChange(3, Control::ArtNet, true));
        QCoreApplication::postEvent(&sink, new EdmxStatusEvents::SyncActiveChange(9, Control::ArtNet, true));
        QCoreApplication::postEvent(&sink, new EdmxStatusEvents::ForceSyncChange(7, 1));
        QCoreApplication::postEvent(&sink, new EdmxStatusEvents::SyncActiveChange(7, Control::sACN, false));
    });
    // After the join all six events are queued, so a count of 0 shows that they wait for the
    // receiver's event loop.
    videoThread.join();
    EXPECT_EQ(sink.applied, 0) << "nothing runs on the posting thread";
    // The bound of 100 rounds turns a lost event into a failed assertion and not an endless loop.
    for (int round = 0; round < 100 && sink.applied < 6; ++round)
        QCoreApplication::processEvents();
    ASSERT_EQ(sink.applied, 6);
    EXPECT_EQ(sink.appliedOn, QThread::currentThread());
    EXPECT_TRUE(sink.accepted);
    // sACN 7 had gained an address and active sync before its last report switched sync off;
    // Art-Net 3 got only the report that switched it on.
    EXPECT_EQ(data.status(data.rowOf(Universe::sacn(7))), EdmxUniverseData::SyncLost);
    EXPECT_EQ(data.status(data.rowOf(Universe::artNet(3))), EdmxUniverseData::Syncing);
    EXPECT_EQ(data.rowCount(), 2) << "a report for an unknown universe adds nothing";
    EXPECT_GE(int(EdmxStatusEvents::Event::eventType()), int(QEvent::User));
}
