/*
 * Runs the export from the show's fixtures to the MVR file and presents its rows as a table.
 * collectFixtures fills an ExportData, FixtureTypeModel edits the file, mode and export tick of
 * its rows in place, and writeMvr turns the result into a scene, writes it and then stores the
 * preferences. Collection must come before the model and the writing, since both work on the same
 * ExportData. Writing reads that data without changing it.
 */
#include "kel_app/appengine/mvr/mvr_export.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/mvr_mapping.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/import_mvr_commands.h"

#include "remote_control/light_control_modes.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/progress/activity_hooks.h"
#include "pylon_core/progress/unasked_work_hold.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>

#include <limits>

namespace MvrExport {

ShowObjects::MvrPreferences currentMvrPreferences()
{
    // Starts from the defaults, which stand when the show has no stored preferences. Only the
    // setting values are copied, so changing the result leaves the stored object alone.
    ShowObjects::MvrPreferences copy;
    if (const auto stored = Archive::getObject<ShowObjects::MvrPreferences>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                           ShowObjects::MvrPreferencesId)) {
        copy.mappingMode = stored->mappingMode;
        copy.scalingMode = stored->scalingMode;
        copy.pixelPitchReference = stored->pixelPitchReference;
    }
    return copy;
}

// On false, `data` may already hold the fixtures read before the cancel and is not a complete
// export.
bool collectFixtures(const Exporter &exporter, ExportData &data, QWidget *parent)
{
    Q_UNUSED(exporter);
    // The progress dialog's loop runs while the fixtures are read: a console's recall there
    // would export half the fixtures from one placement and half from another.
    const Pylon::UnaskedWorkHold hold;
    // The maximum counts the objects in the fixture array, while the steps count the entries of
    // the fixture directory, empty ones included.
    QProgressDialog progress(QString(), QCoreApplication::translate("MvrExport", "Cancel"), 0, showFixtureCount(),
                             parent);
    progress.setWindowTitle(QCoreApplication::translate("MvrExport", "Preparing MVR Export"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(200);
    progress.setFixedWidth(500);
    // Lets the dialog's pending events run before the reading starts, without letting user input
    // in yet.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const bool done = collectShowFixtures(data, [&progress](int count) {
        progress.setValue(count);
        // Done at every step because the GUI thread stays inside this collection until it ends.
        Pylon::LivenessFlags::checkIn(Pylon::LivenessFlags::GuiThread);
        // User input is let through here, otherwise a click on Cancel would not be seen by the
        // test below.
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    // Moves the bar to its end even if the directory had fewer entries than the maximum. A
    // cancelled dialog is left as it is.
    if (done)
        progress.setValue(progress.maximum());
    return done;
}

// Fails before anything is written if an exported row's GDTF file is gone, for instance deleted
// after the row was filled.
Mvr::WriteResult writeSceneFile(const ShowObjects::MvrPreferences &preferences, const QFileInfo &target,
                                const ExportData &data)
{
    // An MVR file must hold every GDTF file its fixtures name.
    if (const std::optional<QString> missing = data.missingGdtfFile())
        return {false, QCoreApplication::translate("MvrExport", "The GDTF file \"%1\" is missing: nothing was exported.")
                           .arg(QDir::toNativeSeparators(*missing))};
    Mvr::SceneExport scene;
    scene.layerUuid = QUuid::createUuid();
    scene.layerName = Mvr::kExportLayerName;
    // A copy with the row's spec, mode and mapped rotation filled in, but still at plan positions.
    // The loop below needs that rotation to work out the position.
    scene.fixtures = data.sceneFixtures(preferences.mappingMode);
    // Starting at 0 means the scene is only ever raised. With heights of -2 and 1, lowest is -2
    // and the fixtures end at 0 and 3, keeping their distances.
    float lowest = 0.0f;
    for (Mvr::SceneFixture &f : scene.fixtures) {
        // The plan has no height, so only x and y go in; z comes from the mapping.
        const QVector3D mapped = scenePosition(QPointF(f.position.x(), f.position.y()), f.rotation,
                                               f.hasHeadOffset ? &f.headOffset : nullptr, preferences.mappingMode);
        f.position = mapped;
        lowest = std::min(lowest, mapped.z());
    }
    // Nothing stands below the floor.
    if (lowest < 0.0f)
        for (Mvr::SceneFixture &f : scene.fixtures)
            f.position.setZ(f.position.z() - lowest);
    scene.gdtfFiles = data.gdtfFiles();

    Mvr::FileHandle handle;
    return Mvr::writeMvrFile(handle, target, scene);
}

Mvr::WriteResult writeMvr(const ShowObjects::MvrPreferences &preferences, const QFileInfo &target,
                          const ExportData &data)
{
    // The file comes first, so a failed write leaves the show's preferences and its undo history
    // untouched. If storing the preferences fails afterwards, the result is false although the
    // file has been written.
    const Mvr::WriteResult written = writeSceneFile(preferences, target, data);
    if (!written.success)
        return written;
    // Preferences the show already holds make no step, and the export has still succeeded.
    if (!UpdateMvrPreferencesCommand::held(preferences)
        && !ArchiveCommands::execute(new UpdateMvrPreferencesCommand(preferences)))
        return {false, QCoreApplication::translate("MvrExport", "Failed to update MVR preferences")};
    return {true, QString()};
}

// --- FixtureTypeModel -------------------------------------------------------------------

FixtureTypeModel::FixtureTypeModel(ExportData *data, QObject *parent) : QAbstractTableModel(parent), m_data(data) {}

int FixtureTypeModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows; columnCount follows the
    // same rule.
    return parent.isValid() ? 0 : int(m_data->rows().size());
}

int FixtureTypeModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {

// The name of the patched mode, or an empty text for a row without a light control.
QString showModeText(const RowKey &key)
{
    if (!key.mode)
        return QString();
    RemoteControl::PlannedMode planned;
    planned.kind = key.mode->modeKind;
    planned.dmxModeValue = key.mode->dmxModeIndex;
    planned.segmentCountGiven = key.mode->segmentFlag == 1;
    planned.count = key.mode->segmentValue;
    planned.pixelFlip = key.mode->pixelFlip != 0;
    const FixtureTemplate *type = key.type.fixtureTemplate;
    // With a segment flag of 1 the stored value is the segment count itself. Otherwise the fixture
    // type works the count out from that value and its custom size, and without a type the raw
    // value is used.
    planned.segments = planned.segmentCountGiven || !type ? key.mode->segmentValue
                                                          : type->segmentCount(key.mode->segmentValue, key.type.customSize());
    return RemoteControl::exactModeName(type, planned);
}

} // namespace

QVariant FixtureTypeModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Table rows follow the order of the row map, and rowKey steps through the map from its start
    // to reach one.
    const RowKey &key = m_data->rowKey(index.row());
    const RowData &row = m_data->rows().at(key);
    switch (index.column()) {
    case Quantity:
        return role == Qt::DisplayRole ? QVariant(qulonglong(row.quantity)) : QVariant();
    case ShowType:
        return role == Qt::DisplayRole ? QVariant(key.type.text()) : QVariant();
    case ShowMode:
        return role == Qt::DisplayRole ? QVariant(showModeText(key)) : QVariant();
    case MvrType:
        // The display role shows the spec name, while the edit role carries the full path that
        // setData expects back.
        if (role == Qt::DisplayRole)
            return row.gdtfFile ? Gdtf::specNameOfFile(QFileInfo(*row.gdtfFile).fileName()) : QString();
        if (role == Qt::EditRole)
            return row.gdtfFile ? QVariant(*row.gdtfFile) : QVariant();
        return {};
    case MvrMode:
        if (role == Qt::DisplayRole)
            return row.gdtfMode.value_or(QString());
        if (role == Qt::EditRole)
            return row.gdtfMode ? QVariant(*row.gdtfMode) : QVariant();
        return {};
    case Export:
        return role == Qt::CheckStateRole ? QVariant(row.exportRow ? Qt::Checked : Qt::Unchecked) : QVariant();
    default:
        return {};
    }
}

// Texts are translated on each call rather than kept, so a view shows a new language once
// resetHeader makes it ask again.
QVariant FixtureTypeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Quantity:
        return tr("Quantity");
    case ShowType:
        return tr("T6 Fixture Type");
    case ShowMode:
        return tr("T6 DMX Mode");
    case MvrType:
        return tr("MVR Fixture Type");
    case MvrMode:
        return tr("MVR DMX Mode");
    case Export:
        return tr("Export");
    default:
        return {};
    }
}

Qt::ItemFlags FixtureTypeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The tick is the only thing made editable by flag; file and mode changes reach setData
    // without one.
    if (index.isValid() && index.column() == Export)
        f |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    return f;
}

bool FixtureTypeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // The key stays valid through the edits below: they change the row's data, not its key, so
    // rows neither move nor need a layout signal.
    const RowKey &key = m_data->rowKey(index.row());
    if (role == Qt::CheckStateRole && index.column() == Export) {
        // Qt::Unchecked is 0 and Qt::Checked is 2, so toBool gives the tick.
        m_data->setRowExport(key, value.toBool());
    } else if (role == Qt::EditRole && index.column() == MvrType) {
        // An empty path clears the file. The row's mode is dropped in either case, so a mode has
        // to be set after the file, not before.
        m_data->setRowFile(key, value.toString());
        // The row's mode goes with its file.
        emit dataChanged(index, index.siblingAtColumn(MvrMode), {role});
        return true;
    } else if (role == Qt::EditRole && index.column() == MvrMode) {
        m_data->setRowMode(key, value.toString());
    } else {
        // Other columns and roles are refused, and no change is signalled.
        return false;
    }
    emit dataChanged(index, index, {role});
    return true;
}

// A ticked row without a GDTF file does not count, because sceneFixtures leaves such a row out. A
// missing mode does not matter here.
bool FixtureTypeModel::hasExportSelection() const
{
    for (const auto &[key, row] : m_data->rows())
        if (row.exportRow && row.gdtfFile)
            return true;
    return false;
}

void FixtureTypeModel::resetHeader()
{
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    // Without rows the last index would be row -1. Only display texts are announced, as ticks and
    // file paths do not depend on the language.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::DisplayRole});
}

} // namespace MvrExport
