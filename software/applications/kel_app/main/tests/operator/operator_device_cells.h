#pragma once

// The cells of Device Properties as the operator tests reach them: one emulated unit at
// 02:00:00:00:0c:01 of devices numbered from 101, those devices selected as a click in the device
// tree selects them, the editor in a feature's Value cell, and the feature's value as the
// emulated device holds it. Keys typed into an editor as a keyboard sends them.

#include "composed_program.h"

#include "kel_app/widgets/devices/device_properties_widget.h"
#include "edmx/edmx_common/platform/network_adapters.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTableView>

#include <cstdint>

class QAbstractSpinBox;
class QWidget;

namespace Operator {
// Named apart: other cases keep helpers of these names for units of their own.
namespace DeviceCells {

MacAddress unitMac(uint8_t unit);
// The node id of a device of a unit; -1 while the program does not know it.
int nodeIdOf(const MacAddress &unit, uint8_t device);
// One unit at 02:00:00:00:0c:01 of devices numbered from 101 (no fixture of the show takes
// them); each entry gives a device's type key and its features as the emulator's JSON.
QByteArray unitOf(const QList<QByteArray> &devices);
// A feature's value as the emulated device (1..) of that unit holds it, in hex.
QString featureOf(EmulatedDevices &devices, int device, int feature);
// Selects the devices as a click in the device tree does and shows Device Properties.
DevicePropertiesWidget *propertiesOf(const QList<int> &nodes);

// The editor standing in the Value cell of the feature named `name`; null while there is none.
template <class T>
T *featureEditor(DevicePropertiesWidget *panel, const QString &name)
{
    QTableView *table = panel->featureTable();
    QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == name)
            return qobject_cast<T *>(table->indexWidget(model->index(row, 1)));
    }
    return nullptr;
}

// Gives the editor the keyboard focus in an active window.
void focus(QWidget *editor);
// Key presses that carry the characters of `text`, as a keyboard layout with them sends
// (QTest's own key clicks know ASCII only).
void typeText(QWidget *widget, const QString &text);
// Types `text` over what a spin box holds and presses Return.
void typeOver(QAbstractSpinBox *box, const QString &text);

} // namespace DeviceCells
} // namespace Operator
