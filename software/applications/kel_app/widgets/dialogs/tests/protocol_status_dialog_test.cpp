/*
 * Checks the dialog that lists received universes, with one tab for each protocol. The tests fill
 * an EdmxUniverseData, build the dialog on it, and look at the tab that opens, at whether a page
 * shows its table or its note, and at the rows and columns. Universes added before the dialog is
 * built decide the first tab and the page's view, while later ones only add rows.
 */
#include "edmx_status_widget.h"
#include "protocol_status_dialog.h"

#include "kel_app/appengine/edmx_status/edmx_type_filter_model.h"
#include "kel_app/appengine/edmx_status/edmx_universe_data.h"

#include "icon_registry.h"

#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

using Universe = ShowObjects::Control::Universe;

// The column titles a page's table shows.
QStringList shownColumns(const EdmxStatusWidget &page)
{
    QStringList out;
    const QAbstractItemModel *model = page.table()->model();
    for (int c = 0; c < model->columnCount(); ++c)
        if (!page.table()->isColumnHidden(c))
            out << model->headerData(c, Qt::Horizontal).toString();
    return out;
}

// m_data is a member, so it outlives the dialogs, which the tests create as locals on top of it.
class ProtocolStatusDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { Icons::registerResources(); }
    EdmxUniverseData m_data;
};

TEST_F(ProtocolStatusDialogTest, EmptyPagesKeepTheirNote)
{
    ProtocolStatusDialog dialog(&m_data);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Received Protocols Status"));
    const QStringList tabs{QStringLiteral("DMX"), QStringLiteral("Art-Net"), QStringLiteral("sACN"), QStringLiteral("K2")};
    // Stops the test on a wrong count, since the loop below goes through pages by index.
    ASSERT_EQ(dialog.tabs()->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(dialog.tabs()->tabText(i), tabs[i]);
        EXPECT_NE(dialog.page(i)->currentWidget(), dialog.page(i)->table()) << i;
        EXPECT_EQ(dialog.page(i)->emptyLabel()->text(), QStringLiteral("No %1 universes patched").arg(tabs[i]));
    }
    EXPECT_EQ(dialog.tabs()->currentIndex(), 0);

    // Universes arriving later do not replace the note.
    m_data.addUniverse(Universe::sacn(7));
    // The new universe does reach the filter model, so the note stays although there is now a row
    // to show.
    EXPECT_EQ(dialog.page(2)->filterModel()->rowCount(), 1);
    EXPECT_NE(dialog.page(2)->currentWidget(), dialog.page(2)->table());
}

TEST_F(ProtocolStatusDialogTest, BusiestProtocolOpensAndTablesFollow)
{
    m_data.addUniverse(Universe::dmx());
    m_data.addUniverse(Universe::artNet(1));
    m_data.addUniverse(Universe::artNet(2));
    m_data.addUniverse(Universe::sacn(1));
    m_data.addUniverse(Universe::sacn(2));
    m_data.addUniverse(Universe::k2());
    ProtocolStatusDialog dialog(&m_data);
    dialog.show();
    // DMX and K2 have one universe each, Art-Net and sACN two, so the tie is between tabs 1 and 2
    // and tab 1 wins.
    EXPECT_EQ(dialog.tabs()->currentIndex(), 1) << "a tie goes to the earlier tab";

    struct Case {
        int tab;
        int rows;
        QStringList columns;
    };
    // DMX and K2 hide the universe column, and the sync address appears for sACN alone.
    const Case cases[] = {
        {0, 1, {QStringLiteral("Status")}},
        {1, 2, {QStringLiteral("Universe"), QStringLiteral("Status")}},
        {2, 2, {QStringLiteral("Universe"), QStringLiteral("Status"), QStringLiteral("Sync address")}},
        {3, 1, {QStringLiteral("Status")}},
    };
    for (const Case &c : cases) {
        EdmxStatusWidget *page = dialog.page(c.tab);
        EXPECT_EQ(page->currentWidget(), page->table()) << c.tab;
        EXPECT_EQ(page->filterModel()->rowCount(), c.rows) << c.tab;
        EXPECT_EQ(shownColumns(*page), c.columns) << c.tab;
    }

    // A table that is already on show keeps following the data: sACN goes from two rows to three.
    m_data.addUniverse(Universe::sacn(3));
    EXPECT_EQ(dialog.page(2)->table()->model()->rowCount(), 3);
}

} // namespace
