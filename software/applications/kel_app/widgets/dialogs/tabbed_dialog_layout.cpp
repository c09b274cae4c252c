/*
 * Moves a new layout's default margins from the dialog to its button box, leaving the tabs without
 * any.
 */
#include "tabbed_dialog_layout.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

void layOutTabsAboveButtons(QDialog *dialog, QTabWidget *tabs, QDialogButtonBox *buttons)
{
    auto *layout = new QVBoxLayout(dialog);
    // Must be read before the layout's margins are zeroed.
    QMargins margins = layout->contentsMargins();
    margins.setTop(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs, 1);
    layout->addWidget(buttons);
    buttons->setContentsMargins(margins);
}
