#pragma once
// Light-control and motion-control configurations as comma-separated text files.

#include "remote_control/control_specs.h"

#include "archive_commands/operations/motion_control_operations.h"

#include "show_objects/objects/controls/control_universe.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class FixtureLibrary;
class QWidget;

namespace RemoteControl {

enum class ControlTab { Light = 0, Motion = 1 };

QStringList lightHeader();
QStringList k2MotionHeader();
QStringList dmxMotionHeader();

// The committed show's controls as file contents (UTF-8, no byte-order mark).
QByteArray writeLightControls(const FixtureLibrary& library);
QByteArray writeMotionControls();

struct GlobalControlRow {
    ShowObjects::Control::Universe input;
    uint16_t startAddress = 0;
};

// A line of a file that was not read, from 1, and why.
struct RefusedLine {
    int line = 0;
    QString why;
};

struct LightControlFile {
    QList<ColourControlSpec> rows;
    std::optional<GlobalControlRow> global;
    bool rowError = false;   // some line could not be read; the others were
    bool wrongFile = false;  // a motion-control file; reading stopped there
    QString refusal;         // the whole file was refused (size, encoding); nothing read
    QList<RefusedLine> refusedLines;  // every row not read, in file order
};
LightControlFile readLightControls(const QByteArray& bytes, const FixtureLibrary& library);

struct MotionControlFile {
    QList<MotionControlSpecification> rows;
    ShowObjects::Control::Universe input;
    bool inputError = false;  // no readable input line before the header: nothing is created
    bool rowError = false;
    bool wrongFile = false;
    QString refusal;
    QList<RefusedLine> refusedLines;
};
// With `showInput`, the rows of a file on another input are refused: their addresses, and their
// axes or ranges, mean something else on the show's input, which an import does not change.
MotionControlFile readMotionControls(const QByteArray& bytes,
                                     const std::optional<ShowObjects::Control::Universe>& showInput = std::nullopt);

// Reads one name field against the committed show: an exact fixture number or a group by its
// whole name. Empty when nothing matches, and when both do (`ambiguous` then says so).
struct ControlTarget {
    int32_t array = -1;
    int32_t object = -1;
};
std::optional<ControlTarget> parseControlTarget(const QString& field, bool* ambiguous = nullptr);
// "DMX", "K2", or "Art-Net"/"sACN" and a universe in the protocol's range; case does not matter.
std::optional<ShowObjects::Control::Universe> parseControlInput(const QString& field);

// Writes the tab's file; a box names the file and the reason when it cannot be written,
// and the file on disk is then left as it was. True when written.
bool exportControlConfiguration(ControlTab tab, const QString& path, const FixtureLibrary& library, QWidget* parent);
// Reads the file, reports what could not be read and creates what could as one undoable step.
void importControlConfiguration(ControlTab tab, const QString& path, const FixtureLibrary& library, QWidget* parent);

// The same behind the file dialogs: the export proposes the show's name (up to its first
// ".") with the tab's suffix in the documents folder. Cancelling does nothing.
void exportControlConfigurationAs(ControlTab tab, const QString& showFilePath, const QString& documentsFolder,
                                  const FixtureLibrary& library, QWidget* parent);
void importControlConfigurationFrom(ControlTab tab, const QString& documentsFolder, const FixtureLibrary& library,
                                    QWidget* parent);

}  // namespace RemoteControl
