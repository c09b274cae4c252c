/*
 * Makes custom cell types comparable inside QVariant and lays out table columns by weight. Both
 * are free functions that keep no state apart from the once flag.
 */
#include "kel_app/widgets/mvr/mvr_wizard_support.h"

#include "show_objects/fixture_library/exact_fixture_type.h"
#include "show_objects/objects/colour_controls/colour_control.h"

#include <QHeaderView>
#include <QMetaType>
#include <QTableView>

#include <mutex>

namespace MvrWizardSupport {

void registerComparators()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QMetaType::registerComparators<ShowObjects::Control::Colour::ExactMode>();
        QMetaType::registerComparators<ExactFixtureType>();
        QMetaType::registerComparators<ExactFixtureTypeKey>();
    });
}

void spreadColumns(QTableView *table, const QVector<int> &weights)
{
    QHeaderView *header = table->horizontalHeader();
    const int columns = header->count();
    // The weights describe the middle columns only; a table with another column count is left
    // untouched.
    if (columns != weights.size() + 2)
        return;
    table->resizeColumnsToContents();
    // Stretching first makes the sections fill the view, so their sum below is the width to share
    // out.
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(columns - 1, QHeaderView::Fixed);
    int total = 0;
    for (int c = 0; c < columns; ++c)
        total += header->sectionSize(c);
    int weightSum = 0;
    for (int w : weights)
        weightSum += w;
    const int first = header->sectionSize(0), last = header->sectionSize(columns - 1);
    // With total 500, first 40, last 60 and weights 1 and 2, unit is 133: the middle gets 133 and
    // 266, and the remainder 1 widens the last column to 61.
    const int unit = (total - first - last) / weightSum;
    const int remainder = (total - first - last) - unit * weightSum;
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 1; c < columns - 1; ++c)
        header->resizeSection(c, unit * weights[c - 1]);
    header->resizeSection(columns - 1, last + remainder);
}

} // namespace MvrWizardSupport
