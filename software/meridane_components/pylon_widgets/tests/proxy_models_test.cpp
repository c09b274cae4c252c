/*
 * Exercises three objects that stand in front of another one and must stay in step when it
 * changes, is swapped or goes away. PendingProxyModel puts a "Pending" row in place of an empty
 * source or above its rows, ProxyModelSourceListener turns changes of a proxy's source into one
 * signal, and ProxyAction mirrors a target QAction. The tests change the object behind and then
 * read the one in front, with signal spies counting what was announced.
 */
#include "models/pending_proxy_model.h"
#include "models/proxy_action.h"
#include "models/proxy_model_source_listener.h"

#include <QAbstractItemModelTester>
#include <QIdentityProxyModel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <gtest/gtest.h>

namespace {

// Collects the display text of column 0 for the top-level rows, so that one comparison covers row
// count, order and content.
QStringList shown(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows << model.index(r, 0).data().toString();
    return rows;
}

} // namespace

TEST(PendingProxyModelTest, PlaceholderWithoutSourceCarriesItsData)
{
    PendingProxyModel proxy;
    // The tester follows the model's signals and aborts on an inconsistency, so each change made
    // below also checks that rows are announced properly.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setPendingData(QStringLiteral("none"));
    ASSERT_EQ(proxy.rowCount(), 1);
    const QModelIndex placeholder = proxy.index(0, 0);
    EXPECT_EQ(placeholder.data().toString(), "Pending");
    EXPECT_EQ(placeholder.data(Qt::UserRole).toString(), "none");
    EXPECT_EQ(proxy.flags(placeholder), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // Comparing with an engaged optional separates "placeholder in row 0" from "no placeholder".
    EXPECT_EQ(proxy.pendingRow(), std::optional<int>(0));
}

TEST(PendingProxyModelTest, SourceChangesKeepThePlaceholderConsistent)
{
    QStringListModel source;
    PendingProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&source);
    // The spies are attached after setSourceModel, so a reset caused by setting the source is not
    // counted.
    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&proxy, &QAbstractItemModel::rowsInserted);

    // Empty to three rows in one insertion: one reset, then exactly the three rows.
    source.insertRows(0, 3);
    for (int r = 0; r < 3; ++r)
        source.setData(source.index(r), QStringLiteral("screen %1").arg(r));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(shown(proxy), (QStringList{"screen 0", "screen 1", "screen 2"}));
    EXPECT_FALSE(proxy.pendingRow());

    // Pending while rows exist: the placeholder comes in as row 0.
    proxy.setPending(true);
    EXPECT_EQ(shown(proxy), (QStringList{"Pending", "screen 0", "screen 1", "screen 2"}));
    // Insertions while pending are announced below the placeholder.
    inserted.clear();
    source.insertRows(0, 2);
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries parent, first and last. Source rows 0 and 1 arrive as 1 and 2, because
    // the placeholder takes row 0.
    EXPECT_EQ(inserted.first().at(1).toInt(), 1);
    EXPECT_EQ(inserted.first().at(2).toInt(), 2);
    EXPECT_EQ(proxy.index(0, 0).data().toString(), "Pending");
    // Three old rows, two new ones and the placeholder.
    EXPECT_EQ(proxy.rowCount(), 6);
    source.removeRows(0, 2);
    proxy.setPending(false);
    EXPECT_EQ(shown(proxy), (QStringList{"screen 0", "screen 1", "screen 2"}));

    // All rows removed while not pending: a reset to the placeholder alone.
    resets.clear();
    source.removeRows(0, 3);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(shown(proxy), QStringList{"Pending"});

    // Resets of the source: two rows, then none.
    source.setStringList({"a", "b"});
    EXPECT_EQ(shown(proxy), (QStringList{"a", "b"}));
    source.setStringList({});
    EXPECT_EQ(shown(proxy), QStringList{"Pending"});
    // With no source rows the placeholder has to survive every change of the pending state, since
    // it is then the only row.
    proxy.setPending(false); // unchanged, and an empty source keeps the placeholder
    proxy.setPending(true);
    proxy.setPending(false);
    EXPECT_EQ(shown(proxy), QStringList{"Pending"});
}

TEST(ProxyModelSourceListenerTest, FollowsTheSourceAndItsWatchedRole)
{
    auto proxy = std::make_shared<QIdentityProxyModel>();
    QStandardItemModel first, second;
    first.appendRow(new QStandardItem("x"));
    proxy->setSourceModel(&first);
    ProxyModelSourceListener listener(proxy);
    QSignalSpy changed(&listener, &ProxyModelSourceListener::sourceModelChanged);
    EXPECT_EQ(listener.rowCount(), 1);
    EXPECT_EQ(listener.data(0, 0).toString(), "x");

    // Only changes that touch this role count for data edits: the write to 257 raises the count to
    // 1 and the display text after it leaves it there.
    listener.role = 257;
    first.item(0)->setData(1, 257); // roles {257}
    EXPECT_EQ(changed.count(), 1);
    first.item(0)->setData(2, Qt::DisplayRole);
    EXPECT_EQ(changed.count(), 1);

    proxy->setSourceModel(&second);
    // Swapping the source is itself a change. After it a row added to the old source counts for
    // nothing, and one added to the new source does.
    EXPECT_EQ(changed.count(), 2);
    first.appendRow(new QStandardItem("old source"));
    EXPECT_EQ(changed.count(), 2);
    second.appendRow(new QStandardItem("y"));
    EXPECT_EQ(changed.count(), 3);
}

TEST(ProxyActionTest, MirrorsItsTargetAndPassesTriggersOn)
{
    ProxyAction proxy(QIcon(), "Zoom");
    EXPECT_FALSE(proxy.isEnabled());
    // Held by pointer so that the test can destroy the target while the proxy still refers to it.
    auto target = std::make_unique<QAction>("target");
    target->setCheckable(true);
    proxy.setTarget(target.get());
    EXPECT_TRUE(proxy.isEnabled());
    EXPECT_TRUE(proxy.isCheckable());
    // The proxy keeps its own text; enabled and checkable come from the target.
    EXPECT_EQ(proxy.text(), "Zoom");

    QSignalSpy triggered(target.get(), &QAction::triggered);
    proxy.trigger();
    // A single trigger of the proxy has to reach the target exactly once, which also toggles it
    // because it is checkable.
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_TRUE(target->isChecked());
    target->setEnabled(false);
    EXPECT_FALSE(proxy.isEnabled());

    // A new unchecked target unchecks the proxy without either target being set by it.
    QAction other("other");
    other.setCheckable(true);
    // The proxy goes from checked to unchecked in the swap. These spies show that this change is
    // passed on neither to the action it leaves nor to the one it joins.
    QSignalSpy oldToggled(target.get(), &QAction::toggled);
    QSignalSpy newToggled(&other, &QAction::toggled);
    proxy.setTarget(&other);
    EXPECT_FALSE(proxy.isChecked());
    EXPECT_EQ(oldToggled.count(), 0);
    EXPECT_EQ(newToggled.count(), 0);
    EXPECT_TRUE(target->isChecked());

    // Returns to the checked target first, so that destroying it has to clear both the enabled and
    // the checked state.
    proxy.setTarget(target.get());
    target.reset();
    EXPECT_FALSE(proxy.isEnabled());
    EXPECT_FALSE(proxy.isChecked());
}
