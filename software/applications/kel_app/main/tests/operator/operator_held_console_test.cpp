// A lighting desk recalls a preset while a step the operator asked for runs a loop of its own:
// the MVR export reading the show's fixtures, the MVR import preparing its fixture types. The
// recall does not run inside the step (the export's file holds the show as it was when the
// export began, no box opens); it lands once the step is over, as one step of the show's
// history. The operator's own Cancel on the step's progress dialog still stops it.

#include "composed_program.h"
#include "operator_beam_bar_show.h"
#include "operator_helpers.h"
#include "operator_mouse.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"

#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/main_window.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QVector3D>

#include <functional>
#include <map>

namespace Operator {
// Other files of the test program have a global universe of their own.
namespace HeldConsole {
namespace {

using namespace ShowObjects;

// The show's Global Control listens on Art-Net 2 (port-address 1); channel 2 of it recalls
// presets, 51 to 54 preset 1.
constexpr int kGlobalUniverse = 2;
constexpr uint16_t kPortAddress = kGlobalUniverse - 1;

QByteArray recallOfPresetOne()
{
    QByteArray channels(4, '\0');
    channels[1] = char(51);
    return channels;
}

// How long a recall the program takes at once needs from the desk to the show: it comes
// within a frame or two. Only a broken hold lets one land within this time inside a step.
constexpr int kRecallMs = 2000;

// Runs the desk once, from inside a step: at the first event `marks` names, which comes only
// from within the step; the waits here turn the event loop as the step's own loop does.
// `changed` says whether the show changed meanwhile; `then`, where given, is what the operator
// does next, given the object the event went to.
class DeskInsideTheStep : public QObject
{
public:
    DeskInsideTheStep(std::function<bool(QObject *, QEvent *)> marks, std::function<bool()> changed,
                      std::function<void(QObject *)> then = {})
        : m_marks(std::move(marks)), m_changed(std::move(changed)), m_then(std::move(then))
    {
        qApp->installEventFilter(this);
    }
    ~DeskInsideTheStep() override { qApp->removeEventFilter(this); }

    bool ran() const { return m_ran; }
    const QString &sendError() const { return m_sendError; }
    bool changedInside() const { return m_changedInside; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_ran || !m_marks(watched, event))
            return false;
        m_ran = true;
        // The step's loop goes on while the desk sends and the program would take the recall.
        if (sendArtDmx(kPortAddress, recallOfPresetOne(), 12, &m_sendError))
            m_changedInside = waitFor(m_changed, kRecallMs);
        if (m_then)
            m_then(watched);
        return false;
    }

private:
    std::function<bool(QObject *, QEvent *)> m_marks;
    std::function<bool()> m_changed;
    std::function<void(QObject *)> m_then;
    bool m_ran = false;
    bool m_changedInside = false;
    QString m_sendError;
};

// The progress dialog of a step, as its title is set: the step has begun.
std::function<bool(QObject *, QEvent *)> progressTitled(const QString &title)
{
    return [title](QObject *watched, QEvent *event) {
        auto *progress = qobject_cast<QProgressDialog *>(watched);
        return event->type() == QEvent::WindowTitleChange && progress && progress->windowTitle() == title;
    };
}

QString lastStep()
{
    const QUndoStack *stack = program().mainWindow()->undoStack();
    return stack->count() ? stack->text(stack->count() - 1) : QString();
}

// The first layer's offset of each fixture in the edit preset, by fixture id.
std::map<uint32_t, QPointF> placement()
{
    std::map<uint32_t, QPointF> offsets;
    const auto working = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    if (working && working->getSetupProperties())
        for (const auto &[id, list] : working->getSetupProperties()->fixtureTransformations)
            if (!list.layers.isEmpty())
                offsets[id] = list.layers.first().offset;
    return offsets;
}

// Preset 1 of a hand-edited show: the placement alone, every fixture 40 px to the right of
// where the edit preset has it. The placement preset 1 recalls.
std::map<uint32_t, QPointF> putMovedPlacementInPresetOne()
{
    Archive::ChangeContext context;
    const auto working = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 1));
    if (!working || !working->getSetupProperties() || !preset)
        return {};
    SetupCaptureProperties setup = *working->getSetupProperties();
    std::map<uint32_t, QPointF> moved;
    for (auto &[id, list] : setup.fixtureTransformations) {
        for (LayerTransformation &layer : list.layers)
            layer.offset += QPointF(40.0, 0.0);
        if (!list.layers.isEmpty())
            moved[id] = list.layers.first().offset;
    }
    preset->setName(QStringLiteral("Moved"));
    preset->clearGlobalProperties();
    preset->clearVideoProperties();
    preset->clearFeatureProperties();
    preset->setSetupProperties(setup);
    context.commit();
    return moved;
}

// Where an MVR file places each fixture, by UUID.
std::map<QUuid, QVector3D> filePositions(const QString &file)
{
    Mvr::FileHandle handle;
    QString error;
    std::map<QUuid, QVector3D> positions;
    for (const Mvr::SceneFixture &f : Mvr::readMvrFile(handle, QFileInfo(file), &error))
        positions[f.uuid] = f.position;
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    return positions;
}

enum class MvrStep { ExportCollection, ImportPreparation };

struct HeldConsoleRow
{
    const char *name;
    MvrStep step;
    const char *progressTitle;
};

void PrintTo(const HeldConsoleRow &row, std::ostream *out)
{
    *out << row.name;
}

class OperatorHeldConsoleMvrTest : public BeamBarShowTest, public ::testing::WithParamInterface<HeldConsoleRow>
{
protected:
    OperatorHeldConsoleMvrTest() : BeamBarShowTest({QStringLiteral("Pixel")}) {}

    // Eight Beam Bars in a row, numbered 1.., Global Control on Art-Net 2.
    void openBarsWithGlobalControl()
    {
        WallShow bars;
        bars.type = QStringLiteral("2.3.7");
        bars.grid = QStringLiteral("8x1");
        bars.globalArtNetUniverse = kGlobalUniverse;
        QString error;
        const QString path = program().writeShow(bars, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
    }
};

// The operator's click on the progress dialog's Cancel, queued as the window system queues it
// once the dialog is laid out: it lands when the step's loop next takes input.
void cancelTheProgress(QObject *watched)
{
    const QPointer<QProgressDialog> progress = qobject_cast<QProgressDialog *>(watched);
    QTimer::singleShot(0, progress, [progress] {
        progress->show();
        if (auto *cancel = progress->findChild<QPushButton *>())
            queueClick(cancel, cancel->rect().center());
    });
}

// Import & Export, Import MVR of `file`: Next clicked on the wizard's type page (the
// preparation runs), then the wizard's Cancel clicked. Whether Next left the type page.
bool importUpToThePreparation(const QString &file)
{
    KelTest::ScriptedPrompts prompts;
    prompts.choose(file);
    bool prepared = false;
    auto ran = whenShown<MvrImportWizard>([&prepared](MvrImportWizard *wizard) {
        const int typePage = wizard->currentId();
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        prepared = wizard->currentId() != typePage;
        QTest::mouseClick(wizard->button(QWizard::CancelButton), Qt::LeftButton);
    });
    importThroughTheHub();
    EXPECT_TRUE(waitFor([&ran] { return *ran; })) << "no import wizard";
    settle(100);
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
    return prepared;
}

TEST_P(OperatorHeldConsoleMvrTest, ADesksRecallLandsOnceTheStepIsOver)
{
    OPERATOR_REQUIRE_NETWORK();
    const HeldConsoleRow &row = GetParam();
    ASSERT_NO_FATAL_FAILURE(openBarsWithGlobalControl());
    const std::map<uint32_t, QPointF> before = placement();
    const std::map<uint32_t, QPointF> moved = putMovedPlacementInPresetOne();
    ASSERT_EQ(before.size(), 8u);
    ASSERT_EQ(moved.size(), 8u);

    // The show's file as the desk leaves it alone.
    const QDir folder(program().showFolder());
    const QString quiet = folder.filePath(QStringLiteral("quiet.mvr"));
    ASSERT_NO_FATAL_FAILURE(exportThroughTheHub(quiet));
    const std::map<QUuid, QVector3D> asBegun = filePositions(quiet);
    ASSERT_EQ(asBegun.size(), 8u);

    // The import's operator then cancels the preparation on its progress dialog.
    DeskInsideTheStep desk(progressTitled(QString::fromLatin1(row.progressTitle)),
                           [&before] { return placement() != before; },
                           row.step == MvrStep::ImportPreparation ? cancelTheProgress : std::function<void(QObject *)>());
    const QString during = folder.filePath(QStringLiteral("during.mvr"));
    if (row.step == MvrStep::ExportCollection)
        ASSERT_NO_FATAL_FAILURE(exportThroughTheHub(during));
    else
        EXPECT_FALSE(importUpToThePreparation(quiet)) << "the progress dialog's Cancel did not stop the preparation";

    ASSERT_TRUE(desk.ran()) << "the step was never seen running";
    ASSERT_TRUE(desk.sendError().isEmpty()) << qPrintable(desk.sendError());
    EXPECT_FALSE(desk.changedInside()) << "the desk's recall ran inside the step";
    if (row.step == MvrStep::ExportCollection)
        EXPECT_EQ(filePositions(during), asBegun) << "the file does not hold the show as it was when the export began";
    EXPECT_TRUE(waitFor([&moved] { return placement() == moved; })) << "the desk's recall never landed";
    EXPECT_NE(lastStep(), QStringLiteral("Recall preset")) << "the desk's recall went into the operator's history";
}

const HeldConsoleRow kRows[] = {
    {"ExportCollection", MvrStep::ExportCollection, "Preparing MVR Export"},
    {"ImportPreparation", MvrStep::ImportPreparation, "Preparing Import Fixtures"},
};

INSTANTIATE_TEST_SUITE_P(Rows, OperatorHeldConsoleMvrTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<HeldConsoleRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace HeldConsole
} // namespace Operator
