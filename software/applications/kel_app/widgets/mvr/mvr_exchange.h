#pragma once
// The two MVR entry points of the program: the whole export (collection, wizard, file) and
// the whole import (file, wizard, one undo step). The main window's hub and the remote
// control mode widget call them with the application's GDTF library and resolver.

#include "kel_app/appengine/mvr/mvr_export.h"

#include <QFileInfo>

class QWidget;

namespace MvrExport {
// Cancelling is a success with an empty message.
Mvr::WriteResult exportMvr(const Exporter &exporter, QWidget *parent);
} // namespace MvrExport

namespace MvrImport {
// Reads the file, runs the import wizard and applies the choices as one undo step. A file
// the reader refuses opens no wizard: the result carries the reader's error. Cancelling is
// a success.
Mvr::WriteResult importMvr(const QFileInfo &file, const MvrExport::Exporter &services, QWidget *parent);
} // namespace MvrImport
