#pragma once
// Shared by the MVR wizards: the comparison of their models' cell values, and the column
// widths of their type tables.

#include <QVector>

class QTableView;

namespace MvrWizardSupport {

// Registers the QVariant comparisons of the wizards' cell types once per process.
void registerComparators();
// Columns sized to their contents, then the width between the first and the last column
// shared out by the weights (one per middle column); first and last keep their widths.
void spreadColumns(QTableView *table, const QVector<int> &weights);

} // namespace MvrWizardSupport
