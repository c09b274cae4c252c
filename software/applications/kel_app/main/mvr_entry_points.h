#pragma once
// The program's MVR exchanges with the application's GDTF library and pinned specs: the
// main window's hub and the remote-control mode widget start them here.

class QWidget;

namespace MvrEntryPoints {

// Runs the MVR export; a failure is shown in a warning titled "MVR Export".
void exportMvr(QWidget *parent);
// Asks for the MVR file (starting in the folder last used) and runs the MVR import.
void importMvr(QWidget *parent);

} // namespace MvrEntryPoints
