#pragma once

// The file system as the library dialog's trees show it: device types, firmware bundles and GDTF
// files enabled, other files shown disabled. Drops copy or move what was dragged.

#include <QFileSystemModel>

class LibraryFileSystemModel : public QFileSystemModel
{
    Q_OBJECT
public:
    explicit LibraryFileSystemModel(QObject *parent = nullptr);

    // Places every dropped local item into the target folder. Items that could not be placed
    // are named in one warning and keep both source and destination; false then.
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
};
