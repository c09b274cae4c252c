// The colour profile list: rows, stored link groups, the link and unlink sequence and the
// row widgets driven with the mouse.

#include "colour_target_test_support.h"

#include "colour_profile_delegate.h"
#include "colour_profile_model.h"
#include "colour_profile_widget.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace ColourTargetTest;
using ShowObjects::ColourTargetKey;
using Keys = std::vector<ColourTargetKey>;

namespace {

class ColourProfileModelTest : public ColourShowTest
{
protected:
    Video::ColourProfileMap profiles(std::initializer_list<ColourTargetKey> keys)
    {
        Video::ColourProfileMap map;
        for (const ColourTargetKey &key : keys)
            map[key] = {srgbGamut(), srgbGamut()};
        return map;
    }

    void storeLinks(const QList<std::set<ColourTargetKey>> &links)
    {
        Archive::ChangeContext context;
        Archive::objectCast<ShowObjects::ColourStatus>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ColourStatusId))
            ->setLinkedKeys(links);
        context.commit();
    }

    static ColourTypeData row(const ColourProfileModel &model, int r)
    {
        return model.data(model.index(r, 0)).value<ColourTypeData>();
    }

    // What the row widget sends back: its selected and link state.
    static void edit(ColourProfileModel &model, int r, bool selected, bool link)
    {
        ColourTypeData d = row(model, r);
        d.selected = selected;
        d.link = link;
        model.setData(model.index(r, 0), QVariant::fromValue(d), Qt::EditRole);
    }

    static int rowOf(const ColourProfileModel &model, const ColourTargetKey &key)
    {
        for (int r = 0; r < model.rowCount(); ++r)
            if (row(model, r).colourKey == key)
                return r;
        return -1;
    }

    // The model in a list whose rows are the program's row widgets, shown.
    struct ProfileList {
        explicit ProfileList(ColourProfileModel &m) : model(m)
        {
            view.setModel(&model);
            view.setItemDelegateForColumn(0, &delegate);
            for (int r = 0; r < model.rowCount(); ++r)
                view.openPersistentEditor(model.index(r, 0));
            view.resize(300, 200);
            view.show();
        }
        ColourProfileWidget *widget(const ColourTargetKey &key) const
        {
            return qobject_cast<ColourProfileWidget *>(view.indexWidget(model.index(rowOf(model, key), 0)));
        }
        ColourProfileModel &model;
        ColourProfileDelegate delegate;
        QListView view;
    };
};

} // namespace

TEST_F(ColourProfileModelTest, StoredGroupsDropUnknownKeysAndNumberOnlyRealGroups)
{
    const ColourTargetKey unknown{0x99, 0};
    storeLinks({{unknown}, {kKeyB}, {kKeyA, kKeyC, unknown}});
    ColourProfileModel model(profiles({kKeyA, kKeyB, kKeyC, kKeyA1}));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 4);
    // Groups first in id order, each in its order, then the unlinked keys.
    EXPECT_EQ(row(model, 0).colourKey, kKeyB);
    EXPECT_EQ(row(model, 0).groupId, 1) << "a set of one known key is a group of one";
    EXPECT_EQ(row(model, 1).groupId, 2);
    EXPECT_EQ(row(model, 2).groupId, 2);
    EXPECT_EQ(row(model, 3).colourKey, kKeyA1);
    EXPECT_EQ(row(model, 3).groupId, 0);
    EXPECT_EQ(model.linkedGroups(), (QList<std::set<ColourTargetKey>>{{kKeyB}, {kKeyA, kKeyC}}));
    EXPECT_FALSE(model.index(4, 0).isValid());
    EXPECT_FALSE(model.index(0, 1).isValid());
}

TEST_F(ColourProfileModelTest, LinkAndUnlinkSequence)
{
    ColourProfileModel model(profiles({kKeyA, kKeyB, kKeyC}));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy before(&model, &ColourProfileModel::selectionAboutToChange);
    QSignalSpy after(&model, &ColourProfileModel::selectionChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    auto lastAfter = [&] { return after.last().at(0).value<Keys>(); };

    edit(model, rowOf(model, kKeyA), true, false);  // press on A
    EXPECT_EQ(lastAfter(), Keys{kKeyA});
    EXPECT_TRUE(row(model, rowOf(model, kKeyB)).linkable);

    edit(model, rowOf(model, kKeyB), true, true);  // Link on B
    EXPECT_EQ(model.selectedGroup(), 1);
    EXPECT_EQ(lastAfter(), (Keys{kKeyA, kKeyB}));
    EXPECT_TRUE(row(model, rowOf(model, kKeyC)).linkable);

    edit(model, rowOf(model, kKeyC), true, true);  // Link on C
    EXPECT_EQ(lastAfter(), (Keys{kKeyA, kKeyB, kKeyC}));

    edit(model, rowOf(model, kKeyB), true, false);  // Unlink on B
    EXPECT_EQ(before.last().at(0).value<Keys>(), (Keys{kKeyA, kKeyB, kKeyC}));
    EXPECT_EQ(lastAfter(), (Keys{kKeyA, kKeyC}));
    EXPECT_EQ(row(model, rowOf(model, kKeyB)).groupId, 0);

    edit(model, rowOf(model, kKeyC), true, false);  // Unlink on C: the group dissolves
    EXPECT_EQ(lastAfter(), Keys{kKeyA});
    EXPECT_EQ(model.selectedGroup(), 0);
    EXPECT_TRUE(model.linkedGroups().isEmpty());

    edit(model, rowOf(model, kKeyA), false, false);  // press again: nothing selected
    EXPECT_EQ(lastAfter(), Keys{});
    EXPECT_EQ(before.count(), after.count());
    EXPECT_EQ(changed.count(), after.count()) << "every edit redraws every row";
    EXPECT_EQ(changed.last().at(1).toModelIndex().row(), model.rowCount() - 1);

    // Group ids are never renumbered: a new group takes the smallest free id.
    edit(model, rowOf(model, kKeyA), true, false);
    edit(model, rowOf(model, kKeyB), true, true);
    EXPECT_EQ(model.selectedGroup(), 1);
}

TEST_F(ColourProfileModelTest, UnusableProfilesCannotBeLinked)
{
    Video::ColourProfileMap map = profiles({kKeyA, kKeyB, kKeyC});
    map[kKeyB].native.luminance = 0xFFFFFFFFu;
    map[kKeyC].native.redX = std::nan("");
    ColourProfileModel model(map);
    edit(model, rowOf(model, kKeyA), true, false);
    EXPECT_FALSE(row(model, rowOf(model, kKeyB)).linkable);
    EXPECT_FALSE(row(model, rowOf(model, kKeyC)).linkable);
    // A Link edit that reaches the model anyway links nothing.
    edit(model, rowOf(model, kKeyB), true, true);
    EXPECT_TRUE(model.linkedGroups().isEmpty());
    EXPECT_EQ(model.selectedKeys(), Keys{kKeyB});
    // With an unusable profile selected, no row offers Link.
    EXPECT_FALSE(row(model, rowOf(model, kKeyA)).linkable);
}

TEST_F(ColourProfileModelTest, RowWidgetsSelectAndLinkWithTheMouse)
{
    ColourProfileModel model(profiles({kKeyA, kKeyB}));
    ProfileList list(model);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.view));
    auto widget = [&](const ColourTargetKey &key) { return list.widget(key); };
    ASSERT_TRUE(widget(kKeyA));
    EXPECT_EQ(widget(kKeyA)->name(), QStringLiteral("Unknown")) << "a type the library does not hold";

    QTest::mouseClick(widget(kKeyA)->nameLabel(), Qt::LeftButton);
    EXPECT_EQ(model.selectedKeys(), Keys{kKeyA});
    EXPECT_TRUE(widget(kKeyA)->isSelected());
    EXPECT_FALSE(widget(kKeyA)->linkButton()->isVisible());
    ASSERT_TRUE(widget(kKeyB)->linkButton()->isVisible());

    QTest::mouseClick(widget(kKeyB)->linkButton(), Qt::LeftButton);
    EXPECT_EQ(model.selectedKeys(), (Keys{kKeyA, kKeyB}));
    EXPECT_TRUE(widget(kKeyB)->unlinkButton()->isVisible());
    EXPECT_TRUE(widget(kKeyB)->unlinkButton()->isEnabled());

    QTest::mouseClick(widget(kKeyB)->unlinkButton(), Qt::LeftButton);
    EXPECT_TRUE(model.linkedGroups().isEmpty());
    EXPECT_EQ(model.selectedKeys(), Keys{kKeyA});
}

// The row widget's label is the only text of a row: the view under it draws the row's
// background or selection and nothing else, so no second text shows through the label.
TEST_F(ColourProfileModelTest, OnlyTheRowWidgetDrawsTheName)
{
    ColourProfileModel model(profiles({kKeyA, kKeyB}));
    ProfileList list(model);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.view));
    QListView &view = list.view;
    auto widget = [&](const ColourTargetKey &key) { return list.widget(key); };
    ASSERT_TRUE(widget(kKeyA) && widget(kKeyB));
    QTest::mouseClick(widget(kKeyA)->nameLabel(), Qt::LeftButton);
    ASSERT_EQ(model.selectedKeys(), Keys{kKeyA});

    // What the view alone paints where the label shows its text. A style may shade the
    // selection from top to bottom, but text is the only thing that varies along a line.
    auto colourUnderLabel = [&](const ColourTargetKey &key, QColor &colour) {
        ColourProfileWidget *row = widget(key);
        const QLabel *label = row->nameLabel();
        const QRect area(label->mapTo(view.viewport(), label->contentsRect().topLeft()),
                         label->contentsRect().size());
        row->hide();
        const QImage image = view.viewport()->grab().toImage();
        row->show();
        const QRect inside = area.intersected(image.rect());
        if (inside.width() < 20 || inside.height() < 5)
            return ::testing::AssertionFailure() << "label area too small: " << inside.width() << "x" << inside.height();
        colour = image.pixelColor(inside.center());
        int differing = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                differing += image.pixelColor(x, y) != image.pixelColor(inside.left(), y);
        if (differing)
            return ::testing::AssertionFailure() << differing << " pixels of something drawn under the name";
        return ::testing::AssertionSuccess();
    };
    QColor selected, plain;
    EXPECT_TRUE(colourUnderLabel(kKeyA, selected)) << "selected row";
    EXPECT_TRUE(colourUnderLabel(kKeyB, plain)) << "unselected row";
    EXPECT_NE(selected, plain) << "the selection is still drawn behind the row widget";
    EXPECT_FALSE(widget(kKeyA)->name().isEmpty());
}
