#pragma once

class QDialog;
class QDialogButtonBox;
class QTabWidget;

// Lays out a dialog whose tabs reach the window's edges while its buttons keep their usual
// distance from them.
void layOutTabsAboveButtons(QDialog *dialog, QTabWidget *tabs, QDialogButtonBox *buttons);
