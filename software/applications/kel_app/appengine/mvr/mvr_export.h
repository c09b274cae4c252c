#pragma once
// The MVR export: collects the show's fixtures into rows, lets the operator choose GDTF
// files, modes and the mapping in the export wizard, writes the file and stores the
// mapping chosen as one undo step.

#include "kel_app/appengine/mvr/mvr_export_data.h"
#include "kel_app/appengine/mvr/mvr_file_bridge.h"

#include <QAbstractTableModel>

class PreferencesManager;
class QWidget;
namespace ShowObjects {
class MvrPreferences;
}

namespace MvrExport {

struct Exporter
{
    Gdtf::Library *library = nullptr;
    GdtfSpecResolver *resolver = nullptr;
    PreferencesManager *preferences = nullptr;
    // The installed library folder; head offsets come only from GDTF files below it.
    QString installedFolder;
    // The open show's file, whose name the file dialog proposes.
    QString showPath;
};

// The collection under a progress dialog; false when cancelled or the show lacks its
// fixture directory or project properties.
bool collectFixtures(const Exporter &exporter, ExportData &data, QWidget *parent);
// Places the exported fixtures in MVR space and writes the file; the show is not changed.
Mvr::WriteResult writeSceneFile(const ShowObjects::MvrPreferences &preferences, const QFileInfo &target,
                                const ExportData &data);
// writeSceneFile, then the mapping chosen is stored in the show as one undo step.
Mvr::WriteResult writeMvr(const ShowObjects::MvrPreferences &preferences, const QFileInfo &target,
                          const ExportData &data);
// The show's MVR settings, or the defaults when it has none; a stand-alone copy.
ShowObjects::MvrPreferences currentMvrPreferences();

// The export rows for the wizard: quantity, the show's type and mode, the MVR type and mode
// chosen, and whether the row is exported.
class FixtureTypeModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Quantity, ShowType, ShowMode, MvrType, MvrMode, Export, ColumnCount };

    FixtureTypeModel(ExportData *data, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    bool hasExportSelection() const;
    void resetHeader();
    ExportData *exportData() const { return m_data; }

private:
    ExportData *m_data;
};

} // namespace MvrExport
