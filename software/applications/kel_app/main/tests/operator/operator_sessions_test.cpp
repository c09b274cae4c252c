// Long sessions as an operator has them: one run of the program opens show after show. A show
// opened after another starts from nothing of it: devices that left the wire with the first
// show are gone from the device network, its panel and the device actions, and whatever a
// show built is given back when it closes.

#include "composed_program.h"
#include "support/hang_deadline.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "network_comms/controller/node_controller.h"
#include "node_tree_model.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QAction>
#include <QApplication>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace Operator {
namespace {

uint32_t deviceCount()
{
    return Archive::objectCount(ShowObjects::NODE_ARRAY_ID);
}

// Every object of the program, the application's and those of its top-level windows, apart from
// single-shot timers still waiting to fire.
int objectCount()
{
    QObjectList all = qApp->findChildren<QObject *>();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        all.append(top);
        all.append(top->findChildren<QObject *>());
    }
    return int(std::count_if(all.cbegin(), all.cend(), [](const QObject *object) {
        return qstrcmp(object->metaObject()->className(), "QSingleShotTimer") != 0;
    }));
}

class OperatorSessionsTest : public OperatorTest
{
};

// A bridge and two panels found while the first show was open are switched off with it: the
// next show opened lists none of them and offers no highlighting.
TEST_F(OperatorSessionsTest, ASecondShowShowsNoDevicesOfTheFirst)
{
    OPERATOR_REQUIRE_NETWORK();
    QAction *highlight = program().application()->deviceActions()->highlightSelectedAction();
    NodeController *controller = program().nodeController();
    std::vector<int> firstShowDevices;
    {
        EmulatedDevices devices;
        ASSERT_TRUE(devices.start(tileUnits(1, 2))) << qPrintable(devices.error());
        ASSERT_TRUE(waitFor([] { return deviceCount() == 3; }, KelTest::kHangDeadlineMs)) << "the bridge and its panels were not found";
        ASSERT_TRUE(highlight->isEnabled());
        for (Archive::ArrayIterator<> it(Archive::iterate(ShowObjects::NODE_ARRAY_ID)); it.next();)
            firstShowDevices.push_back(int(it.current()->objectId()));
    }

    ASSERT_TRUE(program().openFreshShow());
    // Long enough for the new show's first poll to be answered by anything still on the wire.
    settle(1500);
    EXPECT_EQ(deviceCount(), 0u);
    EXPECT_EQ(controller->discoveredCount(), 0u);
    EXPECT_FALSE(highlight->isEnabled()) << "highlighting is offered for devices of the first show";
    for (int device : firstShowDevices) {
        EXPECT_FALSE(program().nodeTree()->indexForArchiveKey(ShowObjects::NODE_ARRAY_ID, uint32_t(device)).isValid())
            << "device object " << device << " of the first show is still listed";
    }
}

// Opening and closing shows leaves the program with the objects it had: nothing a show built,
// and nothing the window built around it, stays behind.
TEST_F(OperatorSessionsTest, OpeningShowsAgainLeavesNoObjectsBehind)
{
    auto cycle = [] {
        EXPECT_TRUE(program().openFreshShow());
        settle(100);
        program().closeShow();
        settle(100);
        return objectCount();
    };
    // The first show builds what the window keeps for every later one.
    cycle();
    const int afterTwo = cycle();
    const int afterThree = cycle();
    cycle();
    const int afterFive = cycle();
    EXPECT_EQ(afterThree, afterTwo);
    EXPECT_EQ(afterFive, afterTwo);
}

} // namespace
} // namespace Operator
