// Show Options confirmed with OK keeps what its tabs cannot show: the stored EDID modes the
// capture device does not offer.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/widgets/dialogs/project_options_dialog.h"
#include "kel_app/widgets/video_input/edid_widget.h"

#include "api/video.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <set>

namespace Operator {
namespace {

using ShowObjects::EdidResolution;

QVector<EdidResolution> storedEdidModes()
{
    const auto project = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                           ShowObjects::ProjectPropertiesId);
    return project ? project->edidResolutions : QVector<EdidResolution>();
}

// The modes as an older show stored them, committed as the show's own.
void storeEdidModes(const QVector<EdidResolution> &modes)
{
    Archive::ChangeContext context;
    auto project = Archive::objectCast<ShowObjects::ProjectProperties>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId));
    ASSERT_TRUE(project);
    project->edidResolutions = modes;
    context.commit();
}

bool sameModes(const QVector<EdidResolution> &a, const QVector<EdidResolution> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const EdidResolution &x, const EdidResolution &y) { return x.sameIncludingFlag(y); });
}

std::string modesText(const QVector<EdidResolution> &modes)
{
    QStringList text;
    for (const EdidResolution &m : modes)
        text << QStringLiteral("%1x%2@%3%4").arg(m.hRes).arg(m.vRes).arg(double(m.rate)).arg(m.preferred ? "*" : "");
    return text.join(QStringLiteral(", ")).toStdString();
}

using OperatorShowOptionsTest = OperatorTest;

// Settings > Show Options, OK pressed with the EDID tab never opened: the modes of an older show
// that the capture device does not offer (720x480@60, 720x576@50) stay stored with their
// preferred flags beside the offered ones. A mode the device offers and the operator unticks
// on the EDID tab still goes.
TEST_F(OperatorShowOptionsTest, ShowOptionsKeepsStoredEdidModesTheDeviceDoesNotOffer)
{
    ASSERT_TRUE(program().openFreshShow());
    bool valid = false;
    const std::set<EdidResolution> offered = Video::supportedEdidResolutions(valid);
    ASSERT_TRUE(valid) << "the program set up no capture device";
    const EdidResolution ntsc{720, 480, 60, true};
    const EdidResolution pal{720, 576, 50, false};
    const EdidResolution hd{1920, 1080, 60, false};
    const EdidResolution hd50{1920, 1080, 50, false};
    ASSERT_FALSE(offered.count(ntsc) || offered.count(pal)) << "the device offers the older modes";
    ASSERT_TRUE(offered.count(hd) && offered.count(hd50));
    const QVector<EdidResolution> stored{ntsc, pal, hd50, hd};
    ASSERT_NO_FATAL_FAILURE(storeEdidModes(stored));

    struct Case
    {
        const char *what;
        bool untickHd50;
        QVector<EdidResolution> expected;
    };
    const Case cases[] = {
        {"OK with the EDID tab never opened", false, stored},
        {"HD at 50 Hz unticked on the EDID tab", true, {ntsc, pal, hd}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool pressed = false;
        auto ran = whenShown<ProjectOptionsDialog>([&](ProjectOptionsDialog *dialog) {
            if (c.untickHd50) {
                auto *edid = dialog->findChild<EdidWidget *>();
                auto *table = dialog->findChild<EdidResolutionsWidget *>();
                ASSERT_TRUE(edid && table);
                dialog->tabs()->setCurrentWidget(edid);
                const auto box = table->boxes().find(hd50);
                ASSERT_TRUE(box != table->boxes().end()) << "no box for 1920x1080 at 50 Hz";
                ASSERT_TRUE(box->second->isChecked());
                QTest::mouseClick(box->second, Qt::LeftButton);
                ASSERT_FALSE(box->second->isChecked());
            }
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            ASSERT_TRUE(buttons);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            pressed = true;
        });
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Show Options"))));
        ASSERT_TRUE(waitFor([&] { return *ran; }));
        ASSERT_TRUE(pressed);
        settle(50);
        const QVector<EdidResolution> now = storedEdidModes();
        EXPECT_TRUE(sameModes(now, c.expected)) << modesText(now);
    }
}

} // namespace
} // namespace Operator
