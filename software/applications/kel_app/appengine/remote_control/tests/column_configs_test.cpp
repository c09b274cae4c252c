/*
 * Checks the column configs that fill a table's context menu and give its tool tips. Real actions
 * and tables stand behind them, since the configs hold guarded pointers to both and write the
 * table into each action's data. The last test compares the generated HTML with literal strings.
 */
#include "remote_control/remote_control_column_configs.h"

#include "remote_control/channel_layouts.h"

#include <QAction>
#include <QMenu>
#include <QTableView>
#include <gtest/gtest.h>
#include <memory>

using namespace RemoteControl;

TEST(RemoteControlColumnConfigs, ActionsCarryTheirTable)
{
    QTableView patchTable, liveTable;
    QAction remove("Delete"), repatch("Re-patch");
    RemoteControlColumnConfig patch(&patchTable, {&remove, &repatch});
    PresetModeColumnConfig live(&liveTable, {&remove});

    QMenu menu;
    patch.addContextActions(0, 1, &menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions().at(0), &remove);
    EXPECT_EQ(remove.data().value<QWidget*>(), &patchTable);
    EXPECT_EQ(repatch.data().value<QWidget*>(), &patchTable);

    // The shared action now answers the table its menu was opened from.
    QMenu other;
    // Opening a menu rewrites the data of the one shared action, so its handler must read the
    // table while that menu is the latest one.
    live.addContextActions(3, 2, &other);
    EXPECT_EQ(remove.data().value<QWidget*>(), &liveTable);
    EXPECT_EQ(patch.toolTip(0, 1), QString());
    EXPECT_EQ(live.toolTip(0, 1), presetRecallText());
}

TEST(RemoteControlColumnConfigs, DeletedActionIsSkipped)
{
    QTableView table;
    auto gone = std::make_unique<QAction>("Gone");
    QAction kept("Kept");
    ScreenModeColumnConfig config(&table, {gone.get(), &kept});
    // The config still lists the deleted action; its QPointer turns null, and the menu gets only
    // the other one.
    gone.reset();
    QMenu menu;
    config.addContextActions(0, 0, &menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().first(), &kept);
    EXPECT_EQ(config.toolTip(0, 0), screenModeValueText());
}

TEST(RemoteControlColumnConfigs, HtmlTableRunsDownColumns)
{
    // Five lines in two columns need three rows: a, b, c fill the first column and d, e the
    // second, which leaves the third row one cell short. No lines or zero columns give an empty
    // string.
    const QString cell = "<TD style='padding-right: 10px'> %1 </TD>";
    const struct {
        QStringList lines;
        unsigned columns;
        QString html;
    } cases[] = {
        {{}, 2, QString()},
        {{"a"}, 3, "<TABLE><TR>" + cell.arg("a") + "</TR></TABLE>"},
        {{"a", "b", "c", "d", "e"}, 2,
         "<TABLE><TR>" + cell.arg("a") + cell.arg("d") + "</TR><TR>" + cell.arg("b") + cell.arg("e") + "</TR><TR>" + cell.arg("c")
             + "</TR></TABLE>"},
        {{"a", "b"}, 0, QString()},
        // A channel named in a user's device type shows as written, not as markup.
        {{"Dim <b>BOLD</b> & <hr>"}, 1,
         "<TABLE><TR>" + cell.arg("Dim &lt;b&gt;BOLD&lt;/b&gt; &amp; &lt;hr&gt;") + "</TR></TABLE>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.join(',').toStdString());
        EXPECT_EQ(RemoteControlColumnConfig::htmlTable(c.lines, c.columns), c.html);
    }
}
