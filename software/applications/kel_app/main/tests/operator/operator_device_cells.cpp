/*
 * Helpers for tests that drive emulated devices through the operator's window. One JSON unit
 * description, the address functions and the state query share a single unit address, so a test
 * can describe devices, find their nodes, select them for the properties panel, type into its
 * editors and then read back what a device holds. Failed lookups come back as -1 or as explanatory
 * text, which shows up in the caller's comparison.
 */
#include "operator_device_cells.h"

#include "operator_helpers.h"

#include "kel_selection_manager.h"
#include "network_comms/controller/node_controller.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

namespace Operator {
namespace DeviceCells {
namespace {

// Must stay equal to unitMac(1) and to the address written out in unitOf(), or featureOf() would
// ask about another unit.
const char kUnit[] = "02:00:00:00:0c:01";

} // namespace

MacAddress unitMac(uint8_t unit)
{
    return MacAddress{0x02, 0, 0, 0, 0x0c, unit};
}

int nodeIdOf(const MacAddress &unit, uint8_t device)
{
    NodeController *nodes = program().nodeController();
    return nodes ? nodes->nodeObjectId(NodeAddress(unit, device, device)) : -1;
}

QString featureOf(EmulatedDevices &devices, int device, int feature)
{
    QStringList output;
    if (!devices.command(QStringLiteral("state %1 %2").arg(QLatin1String(kUnit)).arg(device), &output))
        return QStringLiteral("no state");
    // The number must directly follow "features=" or a comma, so feature 1 in
    // "features=11:00,1:2a" yields "2a", not the value of 11.
    const QRegularExpression pattern(QStringLiteral("features=(?:\\S*,)?%1:([0-9a-f]+)").arg(feature));
    for (const QString &line : output) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            return match.captured(1);
    }
    return QStringLiteral("none in: ") + output.join(QLatin1Char('|'));
}

QByteArray unitOf(const QList<QByteArray> &devices)
{
    QByteArray json = "{\"units\": [{\"mac\": \"02:00:00:00:0c:01\", \"statusVersion\": \"1.0\", "
                      "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, \"devices\": [";
    for (int i = 0; i < devices.size(); ++i) {
        if (i)
            json += ", ";
        json += devices.at(i);
    }
    return json + "]}]}";
}

DevicePropertiesWidget *propertiesOf(const QList<int> &nodes)
{
    KELSelectionManager *selection = KELSelectionManager::instance();
    // Only the first node carries ClearFirst, so the later ones add to the selection; an empty
    // list leaves the selection as it was.
    for (int i = 0; i < nodes.size(); ++i)
        selection->selectNode(uint32_t(nodes.at(i)), i == 0 ? KELSelectionManager::ClearFirst | KELSelectionManager::Select
                                                            : KELSelectionManager::Select);
    return showSetupPanel<DevicePropertiesWidget>();
}

void focus(QWidget *editor)
{
    QWidget *top = editor->window();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    editor->setFocus(Qt::OtherFocusReason);
    settle(20);
}

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // ASCII letters get their key code, 'c' giving Key_A + 2; other characters go with key 0
        // and are carried by the text alone.
        QKeyEvent press(QEvent::KeyPress, c.isLetter() && c.unicode() < 0x80 ? Qt::Key_A + (c.toUpper().unicode() - 'A') : 0,
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void typeOver(QAbstractSpinBox *box, const QString &text)
{
    focus(box);
    // Selecting everything first makes the typed text replace the old value, and Return then
    // commits it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    settle(50);
}

} // namespace DeviceCells
} // namespace Operator
