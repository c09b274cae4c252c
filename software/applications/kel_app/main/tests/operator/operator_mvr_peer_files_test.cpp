// MVR files as other tools write them, imported through the Import & Export hub and the
// import wizard onto a show of the shipped "Beam Bar" (GDTF file "Beam_Bar.gdtf", modes
// "Basic" of two channels and "Pixel"): patches in either address form and break order,
// fixtures held by trusses, scene objects and fixtures, and the program's own export written
// back so, judged by the fixtures, patches and messages the saved show ends with; and an update
// that would place a fixture outside the workspace; an export whose GDTF file is gone.

#include "composed_program.h"
#include "operator_beam_bar_show.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_export_wizard.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"
#include "kel_app/widgets/mvr/mvr_scale_and_mapping_page.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "tessella_style/widgets/card_button.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QUndoStack>

#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace Operator {
namespace {

using namespace ShowObjects;

class OperatorMvrPeerFilesTest : public BeamBarShowTest
{
protected:
    OperatorMvrPeerFilesTest()
        : BeamBarShowTest({QStringLiteral("Basic"), QStringLiteral("Pixel")})
    {
    }
};

// A light control as the import leaves it: protocol, universe, start address.
using PeerPatch = std::tuple<int32_t, uint16_t, uint16_t>;

// The saved show's fixtures by UUID, each with the light control that drives it, if any.
std::map<QUuid, std::optional<PeerPatch>> savedFixtures()
{
    std::map<QUuid, std::optional<PeerPatch>> fixtures;
    EXPECT_TRUE(readSavedShow([&fixtures](uint32_t database) {
        std::map<uint32_t, QUuid> uuids;
        for (auto it = Archive::iterate(FIXTURE_ARRAY_ID, database); it.next();) {
            const auto &fixture = static_cast<const Fixture &>(*it.current());
            uuids[uint32_t(fixture.objectId())] = fixture.uuid;
            fixtures[fixture.uuid];
        }
        for (auto it = Archive::iterate(COLOUR_CONTROL_ARRAY_ID, database); it.next();) {
            const auto &c = static_cast<const ColourControl &>(*it.current());
            if (c.controlledArray == FIXTURE_ARRAY_ID && uuids.count(c.controlledObject))
                fixtures[uuids[c.controlledObject]] = PeerPatch{c.inputProtocol, c.inputUniverse, c.startAddress};
        }
    }));
    return fixtures;
}

// The wizard's plan as its page of rows shows it: the rows (one per type and mode) of each box
// shown ("Add", "Update", "Remove", "Swap").
using Plan = std::map<QString, int>;

Plan shownPlan(QWizardPage *page)
{
    Plan plan;
    const auto *rows = qobject_cast<AddUpdateRemoveSwapPage *>(page);
    EXPECT_TRUE(rows) << "the wizard is not on its page of rows";
    const char *const kinds[] = {"Add", "Update", "Remove", "Swap"};
    for (int kind = 0; rows && kind < 4; ++kind) {
        const QTableView *table = rows->table(kind);
        if (table && table->model() && table->model()->rowCount() > 0)
            plan[QString::fromLatin1(kinds[kind])] = table->model()->rowCount();
    }
    return plan;
}

// Import & Export, Import MVR of `file`, Next through the wizard and Finish with its defaults
// (the scaling mode `scaling` clicked, unless -1); the messages shown on the way (each answered
// OK; `expected` of them are scripted). `plan`, when given, takes the plan the wizard showed.
std::vector<Pylon::MessagePrompt> importAnsweringMessages(const QString &file, int expected, Plan *plan = nullptr,
                                                          int scaling = -1, QString *placeNote = nullptr)
{
    KelTest::ScriptedPrompts prompts;
    prompts.choose(file);
    for (int i = 0; i < expected; ++i)
        prompts.press(QMessageBox::Ok);
    auto finished = whenShown<MvrImportWizard>([plan, scaling, placeNote](MvrImportWizard *wizard) {
        wizard->next();
        if (plan)
            *plan = shownPlan(wizard->currentPage());
        if (placeNote)
            ASSERT_TRUE(qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage()))
                << "the wizard is not on its page of rows";
        wizard->next();
        if (scaling >= 0) {
            auto *modes = wizard->currentPage()->findChild<MvrScalingModeWidget *>();
            ASSERT_TRUE(modes) << "the wizard is not on its page of scaling";
            const QList<QRadioButton *> buttons = modes->findChildren<QRadioButton *>();
            ASSERT_GT(buttons.size(), scaling);
            // On the button's mark: a click past its text is no click on it.
            QTest::mouseClick(buttons[scaling], Qt::LeftButton, {}, QPoint(6, buttons[scaling]->height() / 2));
            ASSERT_TRUE(buttons[scaling]->isChecked());
        }
        // What the Update does with places, as said under the scaling mode it runs with.
        if (placeNote) {
            const auto *page = qobject_cast<MvrScaleAndMappingPage *>(wizard->currentPage());
            ASSERT_TRUE(page) << "the wizard is not on its page of scaling";
            *placeNote = page->placeNote()->isVisibleTo(wizard) ? page->placeNote()->text() : QString();
        }
        wizard->button(QWizard::FinishButton)->click();
    });
    importThroughTheHub();
    EXPECT_TRUE(waitFor([&finished] { return *finished; }));
    settle(100);
    EXPECT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
    return prompts.messages();
}

QByteArray uuidOf(int n)
{
    return QByteArray("00000000-0000-0000-0000-") + QByteArray::number(n).rightJustified(12, '0');
}

// One fixture as another tool writes it: Beam_Bar.gdtf in "Basic", FixtureID 100 + n (clear of
// the show's numbers), at x = 600 n.
QByteArray peerFixture(int n, const QByteArray &addresses, const QByteArray &children = {}, int uuidN = 0)
{
    return "<Fixture name=\"bar " + QByteArray::number(n) + "\" uuid=\"" + uuidOf(uuidN ? uuidN : n) + "\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{"
        + QByteArray::number(600 * n) + ",0,0}</Matrix><GDTFSpec>Beam_Bar.gdtf</GDTFSpec><GDTFMode>Basic</GDTFMode>"
        "<FixtureID>" + QByteArray::number(100 + n) + "</FixtureID><UnitNumber>0</UnitNumber><Addresses>" + addresses
        + "</Addresses>" + (children.isEmpty() ? QByteArray() : "<ChildList>" + children + "</ChildList>")
        + "</Fixture>";
}

QByteArray addressXml(const QByteArray &text, int breakId = 0)
{
    return "<Address break=\"" + QByteArray::number(breakId) + "\">" + text + "</Address>";
}

QByteArray holder(const QByteArray &element, int n, const QByteArray &children, const QByteArray &matrix = {})
{
    return "<" + element + " name=\"holder\" uuid=\"" + uuidOf(n) + "\">"
        + (matrix.isEmpty() ? QByteArray() : "<Matrix>" + matrix + "</Matrix>") + "<Geometries/><ChildList>" + children
        + "</ChildList></" + element + ">";
}

// The scene description up to the layer's first child, and from after its last.
const QByteArray kSceneHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" "
                              "verMinor=\"6\"><Scene><Layers><Layer name=\"L\" uuid=\"" + uuidOf(999) + "\"><ChildList>";
const QByteArray kSceneTail = "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>";

QByteArray sceneFile(const QByteArray &scene)
{
    return MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}});
}

QByteArray peerFile(const QByteArray &children)
{
    return sceneFile(kSceneHead + children + kSceneTail);
}

// The open show's fixture numbers by fixture UUID.
std::map<QUuid, double> fixtureNumbers()
{
    std::map<QUuid, double> numbers;
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    if (!directory)
        return numbers;
    for (const auto &[id, number] : directory->reverseMap)
        if (const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, uint32_t(id)))
            numbers[fixture->uuid] = number;
    return numbers;
}

// A number the import chose itself: one no fixture can be refused for.
constexpr double kFreeNumber = -1;

// How a file written again changes the whole rig.
enum class Rig { AsIs, Shifted, Turned, Doubled };

// Hand-written files of other tools onto a show of one bar (which the file does not hold):
// every fixture of the file is added, with the patch its address gives it on sACN, and the
// fixtures the import changed on its own are named in one message after it.
TEST_F(OperatorMvrPeerFilesTest, FilesOfOtherToolsImportAsTheyWereWritten)
{
    const int32_t sacn = int32_t(Control::sACN);
    struct Case
    {
        const char *why;
        QByteArray children;
        std::map<int, std::optional<PeerPatch>> fixtures; // by the n of their UUID
        QStringList named;                            // in the one message; empty: no message
        int added = -1;                               // -1: one per entry of `fixtures`
        std::map<int, double> numbers = {};           // by the n of their UUID
        Plan plan = {};                               // as the wizard shows it; empty: not checked
        QString realFile = {};  // a file of the shared test data, its fixtures all bars in "Basic"
        int scaling = -1;       // the scaling mode clicked for every import; -1: as the show has it
        bool twoRows = false;   // the file's second four bars stand in a row 600 mm above the first four
        // Imports of the same file that follow, each changed as it says and undone before the
        // next: where each bar then lies, and what the page of rows and the closing box say.
        struct Again
        {
            const char *why;
            // By the n of a bar's UUID (its place in the file of `realFile`): how far the file
            // moves it along x and up, in millimetres (along x alone in `realFile`).
            std::map<int, QPointF> moves = {};
            Rig rig = Rig::AsIs;
            std::set<int> only = {};       // the bars the file holds; empty: all
            bool exportLayerName = false;  // its layer named as this program's export names its own
            std::map<int, double> dx = {}; // how far each bar moves along the plan's x (file mm); others stay
            QStringList held = {};         // named in the closing box as placed at the workspace's edge
            QStringList kept = {};         // named on the page of rows as keeping their places
            std::map<int, double> dy = {}; // how far each bar moves down the plan (file mm)
        };
        std::vector<Again> again = {};
    };
    // Consoles number rigs past the highest number a fixture can have.
    QByteArray eightOnePastTheNumbers;
    std::map<int, std::optional<PeerPatch>> eightNumbered;
    std::map<int, double> eightNumbers;
    for (int n = 40; n <= 47; ++n) {
        QByteArray bar = peerFixture(n, addressXml("2." + QByteArray::number(10 * (n - 39))));
        if (n == 44)
            bar.replace("<FixtureID>144</FixtureID>", "<FixtureID>70000</FixtureID>");
        eightOnePastTheNumbers += bar;
        eightNumbered[n] = PeerPatch{sacn, 2, uint16_t(10 * (n - 39))};
        eightNumbers[n] = n == 44 ? kFreeNumber : 100 + n;
    }
    const auto withNumber = [](QByteArray bar, int n, const QByteArray &numbering) {
        return bar.replace("<FixtureID>" + QByteArray::number(100 + n) + "</FixtureID>", numbering);
    };
    const auto withSpecAndMode = [](QByteArray bar, const QByteArray &spec, const QByteArray &mode) {
        return bar.replace("<GDTFSpec>Beam_Bar.gdtf</GDTFSpec>", "<GDTFSpec>" + spec + "</GDTFSpec>")
            .replace("<GDTFMode>Basic</GDTFMode>", "<GDTFMode>" + mode + "</GDTFMode>");
    };
    QByteArray eightThenOneOutOfRange;
    std::map<int, std::optional<PeerPatch>> eightPatched;
    for (int n = 21; n <= 27; ++n) {
        eightThenOneOutOfRange += peerFixture(n, addressXml("1." + QByteArray::number(10 * n)));
        eightPatched[n] = PeerPatch{sacn, 1, uint16_t(10 * n)};
    }
    // Basic takes two channels: at address 512 the second has no place.
    eightThenOneOutOfRange += peerFixture(28, addressXml("128.512")) + peerFixture(29, addressXml("70000.1"));
    eightPatched[28] = eightPatched[29] = std::nullopt;
    QByteArray fourBars;
    std::map<int, std::optional<PeerPatch>> fourPatched;
    for (int n = 81; n <= 84; ++n) {
        fourBars += peerFixture(n, addressXml("4." + QByteArray::number(10 * (n - 80))));
        fourPatched[n] = PeerPatch{sacn, 4, uint16_t(10 * (n - 80))};
    }
    QByteArray twoRows;
    std::map<int, std::optional<PeerPatch>> twoRowsPatched;
    QStringList allEight;
    for (int n = 85; n <= 92; ++n) {
        twoRows += peerFixture(n, addressXml("5." + QByteArray::number(10 * (n - 84))));
        twoRowsPatched[n] = PeerPatch{sacn, 5, uint16_t(10 * (n - 84))};
        allEight << QStringLiteral("\"bar %1\"").arg(n);
    }
    const Plan updated = {{QStringLiteral("Update"), 1}, {QStringLiteral("Remove"), 1}};
    const Plan added = {{QStringLiteral("Add"), 1}, {QStringLiteral("Remove"), 1}};
    // What the file does to the four bars 81 to 84 it added, each way and in each share: a bar the
    // file moved moves by as much (held at the workspace's edge and named where that leaves it: the
    // Add put the rig at the workspace's corner); where the file and the show cannot tell which
    // bars moved, all keep their places and the page of rows names them; the export's layer name
    // changes nothing. A scale of the whole rig is told where the mode fits one.
    const QStringList allFour = {QStringLiteral("\"bar 81\""), QStringLiteral("\"bar 82\""),
                                 QStringLiteral("\"bar 83\""), QStringLiteral("\"bar 84\"")};
    const QStringList bar82 = {QStringLiteral("\"bar 82\"")};
    // Stretched to the workspace, the row tells no scale up and down: a bar the file moved up or
    // down keeps its place and is named (never put where the layout's bounds would scale it).
    const auto fourBarsAgain = [&allFour, &bar82](int scaling) {
        const bool scaleFitted = scaling > 0, stretched = scaling == 1;
        return std::vector<Case::Again>{
            {"unchanged"},
            {"bar 82 moved in", {{82, {300, 0}}}, Rig::AsIs, {}, false, {{82, 300}}},
            {"bar 82 moved up", {{82, {0, 300}}}, Rig::AsIs, {}, false, {}, stretched ? QStringList() : bar82,
             stretched ? bar82 : QStringList()},
            {"bar 82 moved down", {{82, {0, -300}}}, Rig::AsIs, {}, false, {}, {}, stretched ? bar82 : QStringList(),
             stretched ? std::map<int, double>() : std::map<int, double>{{82, 300}}},
            {"the whole rig shifted, bar 82 moved down", {{82, {0, -300}}}, Rig::Shifted, {}, false, {}, {},
             stretched ? bar82 : QStringList(), stretched ? std::map<int, double>() : std::map<int, double>{{82, 300}}},
            {"bar 81 moved left", {{81, {-300, 0}}}, Rig::AsIs, {}, false, {}, {QStringLiteral("\"bar 81\"")}},
            {"bars 83 and 84 moved: half of them", {{83, {1000, 0}}, {84, {1000, 0}}}, Rig::AsIs, {}, false, {}, {},
             allFour},
            {"three moved by different amounts", {{82, {100, 0}}, {83, {300, 0}}, {84, {700, 0}}}, Rig::AsIs, {}, false,
             {}, {}, allFour},
            {"a lone bar, unchanged", {}, Rig::AsIs, {81}, false, {}, {}, {QStringLiteral("\"bar 81\"")}},
            {"the whole rig shifted", {}, Rig::Shifted},
            {"the whole rig shifted, in a layer named as the export names its own", {}, Rig::Shifted, {}, true},
            {"the whole rig turned", {}, Rig::Turned, {}, false, {}, {}, allFour},
            {"the whole rig turned, in a layer named as the export names its own", {}, Rig::Turned, {}, true, {}, {},
             allFour},
            {"the whole rig scaled by 2", {}, Rig::Doubled, {}, false, {}, {}, scaleFitted ? QStringList() : allFour},
        };
    };
    const QList<Case> cases = {
        {"four bars, then the same file changed, as they stand", fourBars, fourPatched, {}, -1, {}, added, {}, 0,
         false, fourBarsAgain(0)},
        {"the same stretched to the workspace", fourBars, fourPatched, {}, -1, {}, added, {}, 1, false, fourBarsAgain(1)},
        {"the same scaled to fit", fourBars, fourPatched, {}, -1, {}, added, {}, 2, false, fourBarsAgain(2)},
        // Two bars of the upper row moved down: as they stand they move; stretched, the rows fit a
        // frame where they moved and one where the rig was scaled up and down as well, and two
        // frames that fit as well decide nothing: every bar keeps its place and is named.
        {"two rows of four, then two bars of the upper row moved down, as they stand", twoRows, twoRowsPatched, {}, -1, {},
         added, {}, 0, true,
         {{"unchanged"},
          {"bars 89 and 90 moved down", {{89, {0, -400}}, {90, {0, -400}}}, Rig::AsIs, {}, false, {}, {}, {},
           {{89, 400}, {90, 400}}}}},
        {"the same stretched to the workspace", twoRows, twoRowsPatched, {}, -1, {}, added, {}, 1, true,
         {{"unchanged"},
          {"bars 89 and 90 moved down", {{89, {0, -400}}, {90, {0, -400}}}, Rig::AsIs, {}, false, {}, {}, allEight}}},
        {"a real file of another tool, then the same again and with one fixture moved", {}, {}, {}, 72, {}, added,
         QStringLiteral("mvr/scene_objects.mvr"), 0, false,
         {{"unchanged"}, {"one fixture moved", {{3, {500, 0}}}, Rig::AsIs, {}, false, {{3, 500}}}}},
        {"two addresses in either order: the patch is break 0",
         peerFixture(1, addressXml("1124") + addressXml("1537", 1)) + peerFixture(2, addressXml("1537", 1) + addressXml("1130")),
         {{1, PeerPatch{sacn, 3, 100}}, {2, PeerPatch{sacn, 3, 106}}},
         {}},
        {"the Universe.Address form",
         peerFixture(3, addressXml("3.100")) + peerFixture(4, "<Address>2.1</Address>"),
         {{3, PeerPatch{sacn, 3, 100}}, {4, PeerPatch{sacn, 2, 1}}},
         {}},
        {"an address text that names no address, and 0 for none",
         peerFixture(5, addressXml("3.600")) + peerFixture(6, addressXml("0")),
         {{5, std::nullopt}, {6, std::nullopt}},
         {QStringLiteral("\"bar 5\": \"3.600\" names address 600 of universe 3; addresses run from 1 to 512")}},
        {"fixtures held by a truss, a fixture and a scene object",
         peerFixture(7, addressXml("1.1"))
             + holder("Truss", 100,
                      peerFixture(8, addressXml("1.10")) + peerFixture(9, addressXml("1.20"), peerFixture(10, addressXml("1.30"))))
             + holder("SceneObject", 101, peerFixture(11, addressXml("1.40"))),
         {{7, PeerPatch{sacn, 1, 1}}, {8, PeerPatch{sacn, 1, 10}}, {9, PeerPatch{sacn, 1, 20}}, {10, PeerPatch{sacn, 1, 30}},
          {11, PeerPatch{sacn, 1, 40}}},
         {}},
        {"a UUID the file gives twice, and the show's given twice (the first updates the show's bar)",
         peerFixture(12, addressXml("1.1")) + peerFixture(13, addressXml("1.10"), {}, 12)
             + peerFixture(14, addressXml("1.20"), {}, -1) + peerFixture(15, addressXml("1.30"), {}, -1),
         {{12, PeerPatch{sacn, 1, 1}}},
         {QStringLiteral("\"bar 13\""), QStringLiteral("\"bar 15\"")},
         3},
        {"patches that do not fit: past the last address, past the last universe", eightThenOneOutOfRange,
         eightPatched, {QStringLiteral("\"bar 28\": universe 128, address 512"), QStringLiteral("\"bar 29\"")}},
        {"a truss whose transform takes the fixture it holds past any number: left out and named",
         peerFixture(16, addressXml("1.1"))
             + holder("Truss", 102, QByteArray(peerFixture(17, addressXml("1.10"))).replace("{10200,0,0}", "{1e200,0,0}"),
                      "{1e200,0,0}{0,1e200,0}{0,0,1e200}{0,0,0}"),
         {{16, PeerPatch{sacn, 1, 1}}},
         {QStringLiteral("no place that can be read:\n\"bar 17\"")}},
        {"eight bars, one numbered past the highest fixture number: all added, that one at a free number and named",
         eightOnePastTheNumbers, eightNumbered,
         {QStringLiteral("greater than the maximum allowed 65535"), QStringLiteral("\"bar 44\"")}, -1, eightNumbers,
         {{QStringLiteral("Add"), 1}, {QStringLiteral("Remove"), 1}}},
        {"the number given as FixtureIDNumeric, beside an empty FixtureID or alone",
         withNumber(peerFixture(48, addressXml("1.1")), 48, "<FixtureID></FixtureID><FixtureIDNumeric>42</FixtureIDNumeric>")
             + withNumber(peerFixture(49, addressXml("1.10")), 49, "<FixtureIDNumeric>43</FixtureIDNumeric>"),
         {{48, PeerPatch{sacn, 1, 1}}, {49, PeerPatch{sacn, 1, 10}}},
         {},
         -1,
         {{48, 42}, {49, 43}},
         {{QStringLiteral("Add"), 1}, {QStringLiteral("Remove"), 1}}},
        {"a FixtureID that gives no number beside the FixtureIDNumeric, and one padded across lines: the numbers",
         withNumber(peerFixture(54, addressXml("1.1")), 54, "<FixtureID>0</FixtureID><FixtureIDNumeric>43</FixtureIDNumeric>")
             + withNumber(peerFixture(55, addressXml("1.10")), 55, "<FixtureID>\n 44\n</FixtureID>")
             + withNumber(peerFixture(56, addressXml("1.20")), 56,
                          "<FixtureID>101.1</FixtureID><FixtureIDNumeric>\n 45 </FixtureIDNumeric>"),
         {{54, PeerPatch{sacn, 1, 1}}, {55, PeerPatch{sacn, 1, 10}}, {56, PeerPatch{sacn, 1, 20}}},
         {},
         -1,
         {{54, 43}, {55, 44}, {56, 45}}},
        {"ids that give no number, as a point number, signed, with letters, past 64 bits, 0 alone or beside a "
         "numeric id past the highest: free numbers, each named",
         withNumber(peerFixture(57, addressXml("1.1")), 57, "<FixtureID>101.1</FixtureID>")
             + withNumber(peerFixture(58, addressXml("1.10")), 58, "<FixtureID>-3</FixtureID>")
             + withNumber(peerFixture(59, addressXml("1.20")), 59, "<FixtureID>12abc</FixtureID>")
             + withNumber(peerFixture(60, addressXml("1.30")), 60, "<FixtureID>99999999999999999999</FixtureID>")
             + withNumber(peerFixture(61, addressXml("1.40")), 61, "<FixtureID>0</FixtureID>")
             + withNumber(peerFixture(62, addressXml("1.50")), 62,
                          "<FixtureID>0</FixtureID><FixtureIDNumeric>70000</FixtureIDNumeric>"),
         {{57, PeerPatch{sacn, 1, 1}}, {58, PeerPatch{sacn, 1, 10}}, {59, PeerPatch{sacn, 1, 20}},
          {60, PeerPatch{sacn, 1, 30}}, {61, PeerPatch{sacn, 1, 40}}, {62, PeerPatch{sacn, 1, 50}}},
         {QStringLiteral("give no fixture number"), QStringLiteral("\"bar 57\": \"101.1\""),
          QStringLiteral("\"bar 58\": \"-3\""), QStringLiteral("\"bar 59\": \"12abc\""),
          QStringLiteral("\"bar 60\": \"99999999999999999999\""), QStringLiteral("\"bar 61\": \"0\""),
          QStringLiteral("greater than the maximum allowed 65535"), QStringLiteral("\"bar 62\"")},
         -1,
         {{57, kFreeNumber}, {58, kFreeNumber}, {59, kFreeNumber}, {60, kFreeNumber}, {61, kFreeNumber},
          {62, kFreeNumber}}},
        {"a second address written as a multipatch of the bar it names: no bar of its own, and named",
         peerFixture(50, addressXml("1.50"))
             + QByteArray(peerFixture(51, addressXml("2.1"))).replace("<Fixture name", "<Fixture multipatch=\"" + uuidOf(50) + "\" name"),
         {{50, PeerPatch{sacn, 1, 50}}},
         {QStringLiteral("multipatch"), QStringLiteral("\"bar 51\"")},
         -1,
         {},
         {{QStringLiteral("Add"), 1}, {QStringLiteral("Remove"), 1}}},
        {"a multipatch of a multipatch: a further patch of the bar the first patches, named",
         peerFixture(67, addressXml("1.50"))
             + QByteArray(peerFixture(68, addressXml("2.1"))).replace("<Fixture name", "<Fixture multipatch=\"" + uuidOf(67) + "\" name")
             + QByteArray(peerFixture(69, addressXml("3.1"))).replace("<Fixture name", "<Fixture multipatch=\"" + uuidOf(68) + "\" name"),
         {{67, PeerPatch{sacn, 1, 50}}},
         {QStringLiteral("multipatch"), QStringLiteral("\"bar 68\""), QStringLiteral("\"bar 69\"")},
         -1,
         {},
         {{QStringLiteral("Add"), 1}, {QStringLiteral("Remove"), 1}}},
        {"two multipatches that name each other, and one naming a fixture the file does not hold: fixtures of "
         "their own, named",
         QByteArray(peerFixture(70, addressXml("1.50"))).replace("<Fixture name", "<Fixture multipatch=\"" + uuidOf(71) + "\" name")
             + QByteArray(peerFixture(71, addressXml("2.1"))).replace("<Fixture name", "<Fixture multipatch=\"" + uuidOf(70) + "\" name")
             + QByteArray(peerFixture(72, addressXml("3.1"))).replace("<Fixture name", "<Fixture multipatch=\"" + uuidOf(990) + "\" name"),
         {{70, PeerPatch{sacn, 1, 50}}, {71, PeerPatch{sacn, 2, 1}}, {72, PeerPatch{sacn, 3, 1}}},
         {QStringLiteral("multipatch) of no fixture it holds"),
          QStringLiteral("\"bar 70\": its multipatches name each other in a circle"),
          QStringLiteral("\"bar 71\": its multipatches name each other in a circle"),
          QStringLiteral("\"bar 72\": it names a fixture the MVR file does not hold")}},
        {"a name of 3000 characters: cut in the message, the rest of it seen",
         QByteArray(peerFixture(73, addressXml("3.600"))).replace("name=\"bar 73\"", "name=\"" + QByteArray(3000, 'x') + "\"")
             + peerFixture(74, addressXml("3.601")),
         {{73, std::nullopt}, {74, std::nullopt}},
         {QStringLiteral("\"") + QString(48, QLatin1Char('x')) + QStringLiteral("...\": \"3.600\" names address 600"),
          QStringLiteral("\"bar 74\": \"3.601\"")}},
        {"the show's bar and a new one asking the bar's number: the new one named as a duplicate",
         QByteArray(peerFixture(1, addressXml("1.1"), {}, -1)).replace("<FixtureID>101</FixtureID>", "<FixtureID>1</FixtureID>")
             + QByteArray(peerFixture(2, addressXml("1.10"))).replace("<FixtureID>102</FixtureID>", "<FixtureID>1</FixtureID>"),
         {{2, PeerPatch{sacn, 1, 10}}},
         {QStringLiteral("identical fixture IDs"), QStringLiteral("\"bar 2\": fixture ID 1")},
         1,
         {{2, kFreeNumber}}},
        {"a mode name with a trailing space, a spec name in another case",
         withSpecAndMode(peerFixture(52, addressXml("1.60")), "Beam_Bar.gdtf", "Basic ")
             + withSpecAndMode(peerFixture(53, addressXml("1.70")), "beam_bar.GDTF", "basic"),
         {{52, PeerPatch{sacn, 1, 60}}, {53, PeerPatch{sacn, 1, 70}}},
         {}},
        {"one type spelled four ways: one type entry, one row",
         withSpecAndMode(peerFixture(63, addressXml("1.80")), "Beam_Bar.gdtf", "Basic")
             + withSpecAndMode(peerFixture(64, addressXml("1.90")), "Beam_Bar.gdtf", "Basic ")
             + withSpecAndMode(peerFixture(65, addressXml("1.100")), "beam_bar.GDTF", "basic")
             + withSpecAndMode(peerFixture(66, addressXml("1.110")), "Beam_Bar", "Basic"),
         {{63, PeerPatch{sacn, 1, 80}}, {64, PeerPatch{sacn, 1, 90}}, {65, PeerPatch{sacn, 1, 100}},
          {66, PeerPatch{sacn, 1, 110}}},
         {},
         -1,
         {},
         {{QStringLiteral("Add"), 1}, {QStringLiteral("Remove"), 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_NO_FATAL_FAILURE(openBars(1));
        const std::map<QUuid, std::optional<PeerPatch>> before = savedFixtures();
        ASSERT_EQ(before.size(), 1u);
        // uuidN -1 stands for the UUID of the show's bar.
        QByteArray children = c.children;
        children.replace(uuidOf(-1), before.begin()->first.toString(QUuid::WithoutBraces).toLatin1());
        const QString file = QDir(program().showFolder()).filePath(QStringLiteral("peer.mvr"));
        const QString real = c.realFile.isEmpty() ? QString() : MvrTestFiles::testDataFile(c.realFile);
        if (!c.realFile.isEmpty() && real.isEmpty()) {
            std::cout << "[  SKIPPED ] " << c.why << ": the shared test data holds no " << qPrintable(c.realFile) << "\n";
            continue;
        }
        // The file as written again, changed as `again` says; the UUID of each bar by its n.
        const auto writeFile = [&](const Case::Again &again, std::map<int, QUuid> *uuids) {
            if (!real.isEmpty()) {
                const int moved = again.moves.empty() ? -1 : again.moves.begin()->first;
                QString uuid;
                const bool written = MvrTestFiles::retypeFixtures(real, file, "Beam_Bar.gdtf", "Basic", moved,
                                                                  moved < 0 ? 0.0 : again.moves.begin()->second.x(), &uuid);
                if (moved >= 0)
                    (*uuids)[moved] = QUuid(uuid);
                return written;
            }
            QByteArray bars = children;
            for (const auto &[n, patch] : c.fixtures) {
                (*uuids)[n] = QUuid(QString::fromLatin1(uuidOf(n)));
                const QByteArray matrix = "<Matrix>{1,0,0}{0,1,0}{0,0,1}{" + QByteArray::number(600 * n) + ",0,0}</Matrix>";
                const int at = bars.indexOf(matrix);
                if (at < 0)
                    continue; // a bar the case writes otherwise
                if (!again.only.empty() && !again.only.count(n)) {
                    const int from = bars.lastIndexOf("<Fixture ", at);
                    bars.remove(from, bars.indexOf("</Fixture>", at) + 10 - from);
                    continue;
                }
                double x = 600 * n, up = 0;
                if (c.twoRows && n >= c.fixtures.begin()->first + 4) {
                    x -= 2400;
                    up += 600;
                }
                QByteArray turn = "{1,0,0}{0,1,0}{0,0,1}";
                if (again.rig == Rig::Shifted)
                    x += 500;
                else if (again.rig == Rig::Doubled)
                    x *= 2;
                else if (again.rig == Rig::Turned) {
                    // A quarter turn about the axis the plan looks along: the row stands upright.
                    std::swap(x, up);
                    turn = "{0,0,1}{0,1,0}{-1,0,0}";
                }
                const auto move = again.moves.find(n);
                if (move != again.moves.end()) {
                    x += move->second.x();
                    up += move->second.y();
                }
                bars.replace(at, matrix.size(),
                             "<Matrix>" + turn + "{" + QByteArray::number(x, 'g', 17) + ",0," + QByteArray::number(up, 'g', 17)
                                 + "}</Matrix>");
            }
            QByteArray head = kSceneHead;
            if (again.exportLayerName)
                head.replace("<Layer name=\"L\"", "<Layer name=\"" + Mvr::kExportLayerName.toUtf8() + "\"");
            return MvrTestFiles::writeFile(file, sceneFile(head + bars + kSceneTail));
        };
        std::map<int, QUuid> none;
        ASSERT_TRUE(writeFile(Case::Again{"as written"}, &none));
        Plan plan;
        const std::vector<Pylon::MessagePrompt> messages =
            importAnsweringMessages(file, c.named.isEmpty() ? 0 : 1, &plan, c.scaling);
        if (!c.plan.empty())
            EXPECT_EQ(plan, c.plan);
        ASSERT_EQ(messages.size(), c.named.isEmpty() ? 0u : 1u);
        for (const QString &name : c.named)
            EXPECT_TRUE(messages.front().text.contains(name)) << qPrintable(messages.front().text);
        std::map<QUuid, std::optional<PeerPatch>> after = savedFixtures();
        EXPECT_EQ(after.size(), before.size() + (c.added < 0 ? c.fixtures.size() : size_t(c.added)));
        const std::map<QUuid, double> numbers = fixtureNumbers();
        for (const auto &[n, number] : c.numbers) {
            const auto found = numbers.find(QUuid(QString::fromLatin1(uuidOf(n))));
            ASSERT_TRUE(found != numbers.end()) << "bar " << n << " has no number";
            if (number == kFreeNumber)
                EXPECT_TRUE(found->second >= 1 && found->second <= 65535) << "bar " << n << ": " << found->second;
            else
                EXPECT_EQ(found->second, number) << "bar " << n;
        }
        if (!c.children.contains(uuidOf(-1)))
            EXPECT_EQ(after.at(before.begin()->first), before.begin()->second) << "the show's bar changed";
        for (const auto &[n, patch] : c.fixtures) {
            const auto found = after.find(QUuid(QString::fromLatin1(uuidOf(n))));
            ASSERT_TRUE(found != after.end()) << "bar " << n << " was not imported";
            EXPECT_EQ(found->second, patch) << "bar " << n;
        }
        // The file's places are the show's in the frame the first import put them in: along x,
        // the scale its first and fourth bars (1800 mm apart in the file) were put at.
        const DrawnLayers first = drawnLayers();
        double scale = 1.0;
        if (c.scaling > 0 && !c.again.empty()) {
            const int one = c.fixtures.begin()->first;
            const auto left = [&first](int n) { return first.at(QUuid(QString::fromLatin1(uuidOf(n)))).front().left(); };
            scale = (left(one + 3) - left(one)) / 1800.0;
        }
        QStringList allBars;
        for (const auto &fixture : c.fixtures)
            allBars << QStringLiteral("\"bar %1\"").arg(fixture.first);
        for (const auto &again : c.again) {
            SCOPED_TRACE(again.why);
            const DrawnLayers before = drawnLayers();
            std::map<int, QUuid> uuids;
            ASSERT_TRUE(writeFile(again, &uuids));
            Plan shown;
            QString placeNote;
            QUndoStack *history = window()->undoStack();
            const int steps = history->index();
            const std::vector<Pylon::MessagePrompt> told =
                importAnsweringMessages(file, again.held.isEmpty() ? 0 : 1, &shown, c.scaling, &placeNote);
            // Bars the file leaves out are Remove rows, apart from the show's own bar by their patch.
            const Plan leftOut = {{QStringLiteral("Update"), 1}, {QStringLiteral("Remove"), 2}};
            EXPECT_EQ(shown, again.only.empty() ? updated : leftOut);
            // The note says which bars keep their places, and names every bar the Update moves.
            const QStringList notes = placeNote.split(QStringLiteral("\n\n"));
            QString keptNote, movingNote;
            for (const QString &note : notes)
                (note.startsWith(QStringLiteral("The MVR file cannot say")) ? movingNote : keptNote) += note;
            for (const QString &name : allBars) {
                const int n = name.mid(5, name.size() - 6).toInt();
                EXPECT_EQ(keptNote.contains(name + QLatin1Char('\n')) || keptNote.endsWith(name), again.kept.contains(name))
                    << qPrintable(placeNote);
                const bool moves = (again.dx.count(n) && again.dx.at(n) != 0) || (again.dy.count(n) && again.dy.at(n) != 0);
                EXPECT_EQ(movingNote.contains(name + QStringLiteral(":")), moves) << qPrintable(placeNote);
            }
            if (again.held.isEmpty())
                EXPECT_TRUE(told.empty()) << qPrintable(told.empty() ? QString() : told.front().text);
            for (const QString &name : again.held) {
                if (told.size() != 1u) {
                    ADD_FAILURE() << "no closing box names " << qPrintable(name) << " as placed at the edge";
                    break;
                }
                EXPECT_TRUE(told.front().text.contains(QStringLiteral("outside the workspace"))
                            && told.front().text.contains(name))
                    << qPrintable(told.front().text);
            }
            DrawnLayers expected = before;
            for (const auto &[n, dx] : again.dx) {
                ASSERT_TRUE(uuids.count(n) && expected.count(uuids[n])) << "bar " << n;
                for (QRectF &layer : expected[uuids[n]])
                    layer.translate(scale * dx, 0);
            }
            for (const auto &[n, dy] : again.dy) {
                ASSERT_TRUE(uuids.count(n) && expected.count(uuids[n])) << "bar " << n;
                for (QRectF &layer : expected[uuids[n]])
                    layer.translate(0, scale * dy);
            }
            expectLayersWhereTheyWere(expected, drawnLayers(), "imported again");
            // Undone, the next change starts from the rig as the first import placed it.
            if (history->index() > steps) {
                ASSERT_TRUE(trigger(toolBarShortcut(window(), QKeySequence(Qt::CTRL | Qt::Key_Z))));
                ASSERT_TRUE(waitFor([&] { return history->index() == steps; }));
            }
            expectLayersWhereTheyWere(before, drawnLayers(), "undone");
        }
    }
}

// A show of four bars and a file of another tool that holds all four (by their UUIDs, moved and
// patched), broken off after the second bar as a cut transfer, stray markup or a wrong end tag
// leave it, nested past what the reader follows, or holding bars more holders deep than the
// walk follows: the import is refused before the wizard with the reason, and the show keeps its
// four bars as they were. The whole file still updates all four, removing none.
TEST_F(OperatorMvrPeerFilesTest, ADamagedSceneIsRefusedWithItsReasonAndPlansNothing)
{
    ASSERT_NO_FATAL_FAILURE(openBars(4));
    const std::map<QUuid, std::optional<PeerPatch>> before = savedFixtures();
    ASSERT_EQ(before.size(), 4u);
    QByteArray bars[4];
    int n = 0;
    for (const auto &[uuid, patch] : before) {
        bars[n] = peerFixture(n + 1, addressXml("1." + QByteArray::number(10 * (n + 1))));
        bars[n].replace(uuidOf(n + 1), uuid.toString(QUuid::WithoutBraces).toLatin1());
        ++n;
    }
    const QByteArray firstTwo = bars[0] + bars[1], lastTwo = bars[2] + bars[3];
    QByteArray pastTheDepth, manyHolders;
    for (int i = 0; i < 300; ++i)
        pastTheDepth = holder("GroupObject", 500, pastTheDepth);
    manyHolders = lastTwo;
    for (int i = 0; i < 70; ++i)
        manyHolders = holder("GroupObject", 600 + i, manyHolders);
    QByteArray pastTheObjects;
    for (int i = 0; i < 50001; ++i)
        pastTheObjects += holder("GroupObject", 1000 + i, {});
    const QString cannotBeRead = QStringLiteral("cannot be read to its end");
    const struct
    {
        const char *why;
        QByteArray scene;
        QString reason; // in the one message
    } cases[] = {
        {"cut off after the second bar", kSceneHead + firstTwo, cannotBeRead},
        {"stray markup after the second bar", kSceneHead + firstTwo + "<#garbage>" + lastTwo + kSceneTail, cannotBeRead},
        {"a wrong end tag", kSceneHead + QByteArray(firstTwo).replace("</Fixture>", "</Fixtur>") + lastTwo + kSceneTail,
         cannotBeRead},
        {"nested past the reader's depth", kSceneHead + firstTwo + pastTheDepth + lastTwo + kSceneTail,
         QStringLiteral("elements nested more than 512 deep")},
        {"bars held more holders deep than the walk follows", kSceneHead + firstTwo + manyHolders + kSceneTail,
         QStringLiteral("\"bar 3\" more than 64 objects deep")},
        {"more objects than the reader makes", kSceneHead + firstTwo + pastTheObjects + lastTwo + kSceneTail,
         QStringLiteral("more than 50000 objects")},
    };
    const QString file = QDir(program().showFolder()).filePath(QStringLiteral("damaged.mvr"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(MvrTestFiles::writeFile(file, sceneFile(c.scene)));
        KelTest::ScriptedPrompts prompts;
        prompts.choose(file).press(QMessageBox::Ok);
        ImportWizardGuard wizard;
        importThroughTheHub();
        EXPECT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        settle(50);
        EXPECT_FALSE(wizard.shown()) << "the import wizard planned from the part read";
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_TRUE(prompts.messages().front().text.contains(c.reason)) << qPrintable(prompts.messages().front().text);
        EXPECT_EQ(savedFixtures(), before);
    }
    // The same file whole: four updates, no removal.
    ASSERT_TRUE(MvrTestFiles::writeFile(file, peerFile(firstTwo + lastTwo)));
    ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(file));
    const std::map<QUuid, std::optional<PeerPatch>> after = savedFixtures();
    ASSERT_EQ(after.size(), before.size());
    for (const auto &[uuid, patch] : before)
        EXPECT_EQ(after.count(uuid), 1u) << qPrintable(uuid.toString());
}

// The Matrix of a fixture as another tool writes it, its groups laid out with white space or a
// line each, its offset in a fourth column or a fourth row, scaled, or held by a scaled truss:
// an Update of the show's bar and an Add of a new one place and turn both as the same matrix
// written plainly does, and nothing is named. A matrix with a group of two numbers, or an
// offset in both its fourth row and column, leaves the new bar out, named, and the show's bar
// where the show has it. Each turn is judged against its first, plain, row.
TEST_F(OperatorMvrPeerFilesTest, MatricesLaidOutWithWhiteSpaceArePlacedAsWritten)
{
    const QList<QByteArray> turned = {"{0,1,0}", "{-1,0,0}", "{0,0,1}"};
    // Turned about y as well (m02 = -1), as the program's own export turns a fixture.
    const QList<QByteArray> tipped = {"{0,0,-1}", "{-1,0,0}", "{0,1,0}"};
    enum Form { Plain, FourthColumn, FourthRow, BothFourths, InTruss, OwnScaled };
    const struct
    {
        const char *why;
        QList<QByteArray> turn;
        Form form;
        QByteArray space = {};      // around and between the groups
        QByteArray firstGroup = {}; // in place of the turn's first
        double scale = 1.0;         // of the truss, or of the fixture's own matrix
        bool readable = true;
    } cases[] = {
        {"written without space", turned, Plain},
        {"a space between the groups", turned, Plain, " "},
        {"a line each", turned, Plain, "\n"},
        {"a group of two numbers", turned, Plain, "", "{0,1}", 1.0, false},
        {"tipped, written plainly", tipped, Plain},
        {"tipped, the offset in the fourth column", tipped, FourthColumn},
        {"tipped, the offset in the fourth row", tipped, FourthRow},
        {"tipped, an offset in both the fourth row and column", tipped, BothFourths, "", "", 1.0, false},
        {"tipped, in a truss scaled by 0.5", tipped, InTruss, "", "", 0.5},
        {"tipped, in a truss scaled by 0.9", tipped, InTruss, "", "", 0.9},
        {"tipped, in a truss scaled by 2", tipped, InTruss, "", "", 2.0},
        {"tipped, its own matrix scaled by 0.001", tipped, OwnScaled, "", "", 0.001},
    };
    const auto withMatrix = [](QByteArray fixture, const QByteArray &matrix) {
        const int from = fixture.indexOf("<Matrix>") + 8;
        return fixture.replace(from, fixture.indexOf("</Matrix>") - from, matrix);
    };
    const auto number = [](double v) { return QByteArray::number(v, 'g', 17); };
    std::map<QByteArray, std::pair<DrawnLayers, QUuid>> asWritten; // by the turn's first group
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_NO_FATAL_FAILURE(openBars(1));
        const DrawnLayers before = drawnLayers();
        ASSERT_EQ(before.size(), 1u);
        const QUuid shown = before.begin()->first;
        QList<QByteArray> groups = c.turn;
        if (!c.firstGroup.isEmpty())
            groups[0] = c.firstGroup;
        // The world place x, as the form writes it.
        const auto matrix = [&](int x) -> QByteArray {
            QList<QByteArray> rows = groups;
            const auto scaled = [&rows, &number](double by) {
                for (QByteArray &row : rows) {
                    QList<QByteArray> values = row.mid(1, row.size() - 2).split(',');
                    for (QByteArray &v : values)
                        v = number(v.toDouble() * by);
                    row = "{" + values.join(',') + "}";
                }
            };
            const auto fourth = [&rows](const QList<QByteArray> &column) {
                for (int i = 0; i < 3; ++i)
                    rows[i].insert(rows[i].size() - 1, "," + column[i]);
            };
            const QByteArray offset = number(c.form == InTruss ? x / c.scale : x);
            switch (c.form) {
            case FourthColumn:
                fourth({offset, "0", "0"});
                return rows.join("") + "{0,0,0,1}";
            case FourthRow:
                fourth({"0", "0", "0"});
                return rows.join("") + "{" + offset + ",0,0,1}";
            case BothFourths:
                fourth({offset, "0", "0"});
                return rows.join("") + "{" + offset + ",0,0,1}";
            case OwnScaled:
                scaled(c.scale);
                break;
            default:
                break;
            }
            return c.space + rows.join(c.space) + c.space + "{" + offset + ",0,0}" + c.space;
        };
        QByteArray children = withMatrix(peerFixture(1, addressXml("1.1"), {}, -1), matrix(1200))
                                  .replace(uuidOf(-1), shown.toString(QUuid::WithoutBraces).toLatin1())
            + withMatrix(peerFixture(4, addressXml("1.10")), matrix(2400));
        if (c.form == InTruss)
            children = holder("Truss", 100, children,
                              "{" + number(c.scale) + ",0,0}{0," + number(c.scale) + ",0}{0,0," + number(c.scale) + "}{0,0,0}");
        const QString file = QDir(program().showFolder()).filePath(QStringLiteral("spaced.mvr"));
        ASSERT_TRUE(MvrTestFiles::writeFile(file, peerFile(children)));
        const std::vector<Pylon::MessagePrompt> messages = importAnsweringMessages(file, c.readable ? 0 : 1);
        const DrawnLayers after = drawnLayers();
        if (!c.readable) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages.front().text.contains(QStringLiteral("no place that can be read:\n\"bar 4\"")))
                << qPrintable(messages.front().text);
            ASSERT_EQ(after.size(), 1u) << "the bar without a place was added";
            ASSERT_EQ(after.at(shown).size(), before.at(shown).size());
            EXPECT_EQ(after.at(shown).front().topLeft(), before.at(shown).front().topLeft()) << "the show's bar moved";
            continue;
        }
        EXPECT_TRUE(messages.empty()) << qPrintable(messages.front().text);
        ASSERT_EQ(after.size(), 2u);
        const auto reference = asWritten.find(c.turn.front());
        if (reference == asWritten.end()) {
            asWritten[c.turn.front()] = {after, shown};
            // The file holds the show's bar alone: whether it moved the bar cannot be told, so the
            // bar keeps its place, whatever the form; the new bar is placed as written.
            EXPECT_EQ(after.at(shown).front().topLeft(), before.at(shown).front().topLeft()) << "the update moved a lone bar";
            continue;
        }
        // The show's bar has another UUID in each show opened; the new bar has the file's.
        const QUuid added(QString::fromLatin1(uuidOf(4)));
        const std::map<QUuid, QUuid> sameBar = {{added, added}, {reference->second.second, shown}};
        for (const auto &[uuid, layers] : reference->second.first) {
            SCOPED_TRACE(qPrintable(uuid.toString()));
            ASSERT_EQ(after.count(sameBar.at(uuid)), 1u);
            const QVector<QRectF> &now = after.at(sameBar.at(uuid));
            ASSERT_EQ(now.size(), layers.size());
            for (int i = 0; i < now.size(); ++i) {
                EXPECT_NEAR(now[i].left(), layers[i].left(), 0.01);
                EXPECT_NEAR(now[i].top(), layers[i].top(), 0.01);
                EXPECT_NEAR(now[i].width(), layers[i].width(), 0.01);
                EXPECT_NEAR(now[i].height(), layers[i].height(), 0.01);
            }
        }
    }
}

// The show's bar patched on Art-Net 2 / 10, updated from a file that gives it a patch its mode
// cannot take, another mode its address does not fit, or a mode the GDTF file lacks: the bar
// keeps Art-Net 2 / 10 and the one message says so; a new bar in a mode the GDTF file lacks
// comes in unpatched and is named as such.
TEST_F(OperatorMvrPeerFilesTest, AnUpdateWhosePatchCannotBeUsedKeepsTheShowsAndSaysSo)
{
    const QString kept = QStringLiteral("kept the patch they have in the show");
    const QString unpatched = QStringLiteral("imported without a patch");
    const QString noSuchMode =
        QStringLiteral("as the fixture type chosen for them has no DMX mode of the name the MVR file gives:\n");
    const auto inMode = [](QByteArray fixture, const QByteArray &mode) {
        return fixture.replace("<GDTFMode>Basic</GDTFMode>", "<GDTFMode>" + mode + "</GDTFMode>");
    };
    const struct
    {
        const char *why;
        QByteArray children;
        QString paragraph; // the message's paragraph that names the fixture
        QString line;
        Plan plan = {};    // as the wizard shows it; empty: not checked
        QString reason = QStringLiteral("as the DMX address the MVR file gives them cannot be used:\n");
    } cases[] = {
        {"an address past the two channels of its mode", peerFixture(1, addressXml("2.512"), {}, -1), kept,
         QStringLiteral("\"bar 1\": universe 2, address 512")},
        {"another mode, which its address does not fit", inMode(peerFixture(1, addressXml("2.500"), {}, -1), "Pixel"),
         kept, QStringLiteral("\"bar 1\": universe 2, address 500")},
        {"a mode the GDTF file lacks", inMode(peerFixture(1, addressXml("2.20"), {}, -1), "Mode 3"), kept,
         QStringLiteral("\"bar 1\": mode \"Mode 3\""), {}, noSuchMode},
        {"a new bar in a mode the GDTF file lacks", inMode(peerFixture(4, addressXml("1.1")), ""), unpatched,
         QStringLiteral("\"bar 4\": mode \"\""), {}, noSuchMode},
        {"no address, as the program's own export writes an unpatched fixture",
         QByteArray(peerFixture(1, {}, {}, -1)).replace("<Addresses></Addresses>", "<Addresses/>"), kept,
         QStringLiteral("\"bar 1\": the MVR file gives it no address"), {{QStringLiteral("Update"), 1}}},
        {"address 0, as other tools write an unpatched fixture", peerFixture(1, addressXml("0"), {}, -1), kept,
         QStringLiteral("\"bar 1\": the MVR file gives it no address"), {{QStringLiteral("Update"), 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_NO_FATAL_FAILURE(openBars(1));
        std::vector<uint32_t> ids;
        for (auto it = Archive::iterate(FIXTURE_ARRAY_ID); it.next();)
            ids.push_back(uint32_t(it.current()->objectId()));
        ASSERT_EQ(ids.size(), 1u);
        {
            Archive::ChangeContext context;
            Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                               Archive::ObjectPtr(std::make_unique<ColourControl>(
                                   int32_t(Control::ArtNet), 2, 10, FIXTURE_ARRAY_ID, ids.front(),
                                   Control::Colour::FixtureDmxMode, 2, 1, 0, false)));
            context.commit();
        }
        const std::map<QUuid, std::optional<PeerPatch>> before = savedFixtures();
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(before.begin()->second, (PeerPatch{int32_t(Control::ArtNet), 2, 10}));
        QByteArray children = c.children;
        children.replace(uuidOf(-1), before.begin()->first.toString(QUuid::WithoutBraces).toLatin1());
        const QString file = QDir(program().showFolder()).filePath(QStringLiteral("repatched.mvr"));
        ASSERT_TRUE(MvrTestFiles::writeFile(file, peerFile(children)));
        Plan plan;
        const std::vector<Pylon::MessagePrompt> messages = importAnsweringMessages(file, 1, &plan);
        if (!c.plan.empty())
            EXPECT_EQ(plan, c.plan);
        ASSERT_EQ(messages.size(), 1u);
        const QString &text = messages.front().text;
        const int at = text.indexOf(c.paragraph);
        EXPECT_GE(at, 0) << qPrintable(text);
        const QString paragraph = text.mid(at).section(QStringLiteral("\n\n"), 0, 0);
        EXPECT_TRUE(paragraph.contains(c.line)) << qPrintable(text);
        EXPECT_TRUE(paragraph.section(QLatin1Char('\n'), 0, 0).endsWith(c.reason.trimmed())) << qPrintable(text);
        EXPECT_EQ(text.contains(unpatched), c.paragraph == unpatched) << qPrintable(text);
        const std::map<QUuid, std::optional<PeerPatch>> after = savedFixtures();
        EXPECT_EQ(after.at(before.begin()->first), before.begin()->second) << "the show's patch changed";
        if (c.paragraph == unpatched) {
            const auto added = after.find(QUuid(QString::fromLatin1(uuidOf(4))));
            ASSERT_TRUE(added != after.end());
            EXPECT_EQ(added->second, std::nullopt);
        }
    }
}

// The show's bar patched on Art-Net 2 / 10 by an earlier import, and a file that writes it
// unpatched (as the program's own export writes a fixture without a patch) beside two new bars,
// one numbered 70000 as consoles number their rigs: imported through the program's own file
// dialog and wizard, Next and Finish clicked. Every bar comes in, the show's keeps its patch,
// the one numbered 70000 takes a free number, and the boxes the import closes with say both;
// Ctrl+Z takes the whole import back.
TEST_F(OperatorMvrPeerFilesTest, AnUnpatchingUpdateAndANumberPastTheHighestAreSaidAfterTheWizard)
{
    ASSERT_NO_FATAL_FAILURE(openBars(1));
    std::vector<uint32_t> ids;
    for (auto it = Archive::iterate(FIXTURE_ARRAY_ID); it.next();)
        ids.push_back(uint32_t(it.current()->objectId()));
    ASSERT_EQ(ids.size(), 1u);
    {
        Archive::ChangeContext context;
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(
                               int32_t(Control::ArtNet), 2, 10, FIXTURE_ARRAY_ID, ids.front(),
                               Control::Colour::FixtureDmxMode, 2, 1, 0, false)));
        context.commit();
    }
    const std::map<QUuid, std::optional<PeerPatch>> before = savedFixtures();
    ASSERT_EQ(before.size(), 1u);
    const QUuid shown = before.begin()->first;
    QByteArray unpatched = QByteArray(peerFixture(1, {}, {}, -1)).replace("<Addresses></Addresses>", "<Addresses/>");
    unpatched.replace(uuidOf(-1), shown.toString(QUuid::WithoutBraces).toLatin1());
    const QByteArray numbered = QByteArray(peerFixture(5, addressXml("1.1"))).replace("<FixtureID>105</FixtureID>",
                                                                                     "<FixtureID>70000</FixtureID>");
    const QString file = QDir(program().showFolder()).filePath(QStringLiteral("unpatched.mvr"));
    ASSERT_TRUE(MvrTestFiles::writeFile(file, peerFile(unpatched + numbered + peerFixture(6, addressXml("1.10")))));

    const QString told = importClickingThrough(file);
    EXPECT_TRUE(told.contains(QStringLiteral("greater than the maximum allowed 65535"))) << qPrintable(told);
    EXPECT_TRUE(told.contains(QStringLiteral("\"bar 5\""))) << qPrintable(told);
    EXPECT_TRUE(told.contains(QStringLiteral("kept the patch they have in the show, as the DMX address the MVR file "
                                             "gives them cannot be used:\n\"bar 1\": the MVR file gives it no address")))
        << qPrintable(told);
    const std::map<QUuid, std::optional<PeerPatch>> after = savedFixtures();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.at(shown), before.at(shown)) << "the show's patch changed";
    const int32_t sacn = int32_t(Control::sACN);
    EXPECT_EQ(after.at(QUuid(QString::fromLatin1(uuidOf(5)))), (PeerPatch{sacn, 1, 1}));
    EXPECT_EQ(after.at(QUuid(QString::fromLatin1(uuidOf(6)))), (PeerPatch{sacn, 1, 10}));
    const std::map<QUuid, double> numbers = fixtureNumbers();
    ASSERT_EQ(numbers.count(QUuid(QString::fromLatin1(uuidOf(5)))), 1u);
    const double taken = numbers.at(QUuid(QString::fromLatin1(uuidOf(5))));
    EXPECT_TRUE(taken >= 1 && taken <= 65535) << taken;
    EXPECT_EQ(numbers.at(QUuid(QString::fromLatin1(uuidOf(6)))), 106.0);

    QApplication::setActiveWindow(program().mainWindow());
    setupView(program().mainWindow())->setFocus();
    sendKeys(program().mainWindow(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    settle(100);
    EXPECT_EQ(fixtureNumbers().size(), 1u) << "Ctrl+Z left the imported bars";
}

// A show of three bars numbered 1 to 3 and a file of another tool that re-orders their numbers
// (a visualiser's re-numbering): imported through the program's own file dialog and wizard with
// its defaults ("Update Fixture Number" ticked), Next and Finish clicked. Each bar ends with the
// number the file gives it, and nothing is said.
TEST_F(OperatorMvrPeerFilesTest, NumbersTheFileOnlyReordersAreGivenAsItSays)
{
    const struct
    {
        const char *why;
        std::vector<int> numbers; // the file's number for the bars numbered 1, 2 and 3
    } cases[] = {
        {"bars 1 and 2 swap their numbers", {2, 1, 3}},
        {"all three turn round", {2, 3, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_NO_FATAL_FAILURE(openBars(3));
        std::map<double, QUuid> byNumber;
        for (const auto &[uuid, number] : fixtureNumbers())
            byNumber[number] = uuid;
        ASSERT_EQ(byNumber.size(), 3u);
        QByteArray children;
        for (int n = 1; n <= 3; ++n) {
            ASSERT_EQ(byNumber.count(n), 1u) << "no bar " << n;
            QByteArray bar = peerFixture(n, addressXml("1." + QByteArray::number(10 * n)), {}, -1);
            bar.replace(uuidOf(-1), byNumber.at(n).toString(QUuid::WithoutBraces).toLatin1());
            bar.replace("<FixtureID>" + QByteArray::number(100 + n) + "</FixtureID>",
                        "<FixtureID>" + QByteArray::number(c.numbers[size_t(n - 1)]) + "</FixtureID>");
            children += bar;
        }
        const QString file = QDir(program().showFolder()).filePath(QStringLiteral("reordered.mvr"));
        ASSERT_TRUE(MvrTestFiles::writeFile(file, peerFile(children)));
        const QString told = importClickingThrough(file);
        EXPECT_TRUE(told.isEmpty()) << qPrintable(told);
        const std::map<QUuid, double> after = fixtureNumbers();
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(after.at(byNumber.at(n)), c.numbers[size_t(n - 1)]) << "the bar numbered " << n;
    }
}

// A show of four bars, two patched in "Basic" and two in "Pixel" by a first file, then a file
// that names all four in "Basic": the wizard's Update box shows two rows, and the one of the
// bars it switches says so ("Pixel → Basic"); after the import all four are in "Basic".
TEST_F(OperatorMvrPeerFilesTest, AnUpdateRowThatSwitchesTheModeShowsBoth)
{
    ASSERT_NO_FATAL_FAILURE(openBars(4));
    std::map<double, QUuid> byNumber;
    for (const auto &[uuid, number] : fixtureNumbers())
        byNumber[number] = uuid;
    ASSERT_EQ(byNumber.size(), 4u);
    const auto barsIn = [&byNumber](const std::vector<QByteArray> &modes) {
        QByteArray children;
        for (int n = 1; n <= 4; ++n) {
            QByteArray bar = peerFixture(n, addressXml("1." + QByteArray::number(100 * n)), {}, -1);
            bar.replace(uuidOf(-1), byNumber.at(n).toString(QUuid::WithoutBraces).toLatin1());
            bar.replace("<FixtureID>" + QByteArray::number(100 + n) + "</FixtureID>",
                        "<FixtureID>" + QByteArray::number(n) + "</FixtureID>");
            children += bar.replace("<GDTFMode>Basic</GDTFMode>", "<GDTFMode>" + modes[size_t(n - 1)] + "</GDTFMode>");
        }
        return peerFile(children);
    };
    const QString file = QDir(program().showFolder()).filePath(QStringLiteral("modes.mvr"));
    ASSERT_TRUE(MvrTestFiles::writeFile(file, barsIn({"Basic", "Basic", "Pixel", "Pixel"})));
    ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(file));
    ASSERT_TRUE(MvrTestFiles::writeFile(file, barsIn({"Basic", "Basic", "Basic", "Basic"})));

    // The Update box's rows: quantity, fixture type and DMX mode as shown.
    std::set<QStringList> rows;
    KelTest::ScriptedPrompts prompts;
    prompts.choose(file);
    auto finished = whenShown<MvrImportWizard>([&rows](MvrImportWizard *wizard) {
        wizard->next();
        const auto *page = qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage());
        ASSERT_TRUE(page) << "the wizard is not on its page of rows";
        const QTableView *updates = page->table(MvrImport::Update);
        auto *proxy = qobject_cast<const MvrImport::RowTypeFilterProxyModel *>(updates->model());
        ASSERT_TRUE(proxy);
        for (int row = 0; row < proxy->rowCount(); ++row) {
            QStringList cells;
            for (const int column : {MvrImport::FixtureModel::Quantity, MvrImport::FixtureModel::FixtureType,
                                     MvrImport::FixtureModel::DmxMode})
                cells << proxy->index(row, proxy->sourceColumnIndex(column)).data().toString();
            rows.insert(cells);
        }
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    importThroughTheHub();
    ASSERT_TRUE(waitFor([&finished] { return *finished; }));
    settle(100);
    ASSERT_EQ(rows.size(), 2u);
    // The mode names as the type names them ("Beam Bar - Basic").
    const QString type = rows.begin()->at(1), basic = rows.begin()->at(2);
    const QString pixel = QString(basic).replace(QStringLiteral("Basic"), QStringLiteral("Pixel"));
    EXPECT_TRUE(basic.endsWith(QStringLiteral("Basic"))) << qPrintable(basic);
    EXPECT_EQ(rows, (std::set<QStringList>{{QStringLiteral("2"), type, basic},
                                           {QStringLiteral("2"), type, pixel + QStringLiteral(" \u2192 ") + basic}}));
    EXPECT_FALSE(type.contains(QChar(0x2192))) << "the type is not changed: " << qPrintable(type);
}

// A show of one bar and a file of another tool that holds it beside 200 new bars, all named
// "Beam Bar" as such tools name them, placed far above the workspace: imported through the
// program's own dialogs with the mouse. The box the import closes with fits the screen with its
// OK on it (clicked with the mouse), and tells the bars apart by their numbers.
TEST_F(OperatorMvrPeerFilesTest, TheClosingBoxOfAnImportOfManyFixturesOffTheWorkspaceFitsTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(openBars(1));
    const QUuid shown = fixtureNumbers().begin()->first;
    QByteArray children = peerFixture(1, {}, {}, -1);
    children.replace(uuidOf(-1), shown.toString(QUuid::WithoutBraces).toLatin1());
    for (int n = 2; n <= 201; ++n) {
        QByteArray bar = peerFixture(n, {});
        bar.replace("name=\"bar " + QByteArray::number(n) + "\"", "name=\"Beam Bar\"");
        children += bar.replace("{" + QByteArray::number(600 * n) + ",0,0}", "{" + QByteArray::number(600 * n) + ",0,100000}");
    }
    const QString file = QDir(program().showFolder()).filePath(QStringLiteral("many_outside.mvr"));
    ASSERT_TRUE(MvrTestFiles::writeFile(file, peerFile(children)));
    const QString told = importClickingThrough(file);
    EXPECT_TRUE(told.contains(QStringLiteral("outside the workspace"))) << qPrintable(told);
    EXPECT_TRUE(told.contains(QStringLiteral("\"Beam Bar\" (fixture ID 102)"))) << qPrintable(told);
    EXPECT_TRUE(told.contains(QStringLiteral("and 192 more"))) << qPrintable(told);
    EXPECT_EQ(fixtureNumbers().size(), 201u);
}

// A show of five bars numbered 1 to 5 and a file that replaces them with 2000 new bars numbered
// from 1, five past what the show can take: the wizard's page of rows says how many fit and how
// many are over, and follows the Add row's tick (Space on its cell); with the Remove row ticked
// it says that removing the five first is the way. Finish is refused in one box, with the reason,
// the word that nothing was imported and the way; nothing is said of numbers the import never
// gave. The wizard stays open on its last page with the operator's choices, Cancel closes it,
// and the show keeps its five bars.
TEST_F(OperatorMvrPeerFilesTest, AnImportPastTheFixtureLimitIsSaidBeforeFinish)
{
    ASSERT_NO_FATAL_FAILURE(openBars(5));
    QByteArray children;
    for (int n = 1; n <= 2000; ++n)
        children += QByteArray(peerFixture(n, {}))
                        .replace("<FixtureID>" + QByteArray::number(100 + n) + "</FixtureID>",
                                 "<FixtureID>" + QByteArray::number(n) + "</FixtureID>");
    const QString file = QDir(program().showFolder()).filePath(QStringLiteral("past_the_limit.mvr"));
    ASSERT_TRUE(MvrTestFiles::writeFile(file, peerFile(children)));
    KelTest::ScriptedPrompts prompts;
    prompts.choose(file).press(QMessageBox::Ok);
    QStringList notes; // as the Add row comes, unticked, ticked again, with the Remove row ticked
    bool openAfterRefusal = false, onLastPage = false, removeStillTicked = false;
    auto finished = whenShown<MvrImportWizard>([&](MvrImportWizard *wizard) {
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        settle(50);
        const auto *rows = qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage());
        ASSERT_TRUE(rows) << "the wizard is not on its page of rows";
        const auto tick = [](QTableView *table, int column) {
            auto *proxy = qobject_cast<MvrImport::RowTypeFilterProxyModel *>(table->model());
            ASSERT_TRUE(proxy && proxy->rowCount() == 1);
            table->setFocus();
            table->setCurrentIndex(proxy->index(0, proxy->sourceColumnIndex(column)));
            QTest::keyClick(table, Qt::Key_Space);
            settle(50);
        };
        QTableView *adds = rows->table(MvrImport::Add);
        QTableView *removes = rows->table(MvrImport::Remove);
        const auto note = [&] { notes << (rows->limitNote()->isVisibleTo(wizard) ? rows->limitNote()->text() : QString()); };
        note();
        tick(adds, MvrImport::FixtureModel::ImportPosition);
        note();
        tick(adds, MvrImport::FixtureModel::ImportPosition);
        note();
        tick(removes, MvrImport::FixtureModel::RemoveFromShow);
        note();
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        settle(50);
        QWizardPage *last = wizard->currentPage();
        QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
        settle(50);
        openAfterRefusal = wizard->isVisible();
        onLastPage = wizard->currentPage() == last;
        const QAbstractItemModel *removeRows = removes->model();
        const auto *proxy = qobject_cast<const MvrImport::RowTypeFilterProxyModel *>(removeRows);
        removeStillTicked = proxy
            && proxy->index(0, proxy->sourceColumnIndex(MvrImport::FixtureModel::RemoveFromShow)).data(Qt::CheckStateRole)
                == Qt::Checked;
        QTest::mouseClick(wizard->button(QWizard::CancelButton), Qt::LeftButton);
    });
    importThroughTheHub();
    ASSERT_TRUE(waitFor([&finished] { return *finished; }));
    EXPECT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
    settle(100);
    ASSERT_EQ(notes.size(), 4);
    const QString over = QStringLiteral("can take 1995 more fixtures (the fixture limit is 2000): the 2000 new fixtures are 5 "
                                        "too many");
    const QString removeFirst = QStringLiteral("The 5 fixtures this import removes still count against the limit while "
                                               "it runs: delete them from the show first");
    EXPECT_TRUE(notes[0].contains(over)) << qPrintable(notes[0]);
    EXPECT_FALSE(notes[0].contains(removeFirst)) << qPrintable(notes[0]);
    EXPECT_TRUE(notes[1].isEmpty()) << "with the Add row unticked: " << qPrintable(notes[1]);
    EXPECT_TRUE(notes[2].contains(over)) << qPrintable(notes[2]);
    EXPECT_TRUE(notes[3].contains(over) && notes[3].contains(removeFirst)) << qPrintable(notes[3]);
    // Every box the operator saw, in order: the refusal alone.
    const std::vector<Pylon::MessagePrompt> boxes = prompts.messages();
    ASSERT_EQ(boxes.size(), 1u) << qPrintable(boxes.front().title) << ": " << qPrintable(boxes.front().text);
    EXPECT_EQ(boxes.front().title, QStringLiteral("Add Fixture Error"));
    for (const QString &part : {QStringLiteral("fixture limit has been reached"),
                                QStringLiteral("Nothing was imported from the MVR file"), removeFirst})
        EXPECT_TRUE(boxes.front().text.contains(part)) << qPrintable(boxes.front().text);
    EXPECT_TRUE(openAfterRefusal) << "the refusal closed the wizard";
    EXPECT_TRUE(onLastPage);
    EXPECT_TRUE(removeStillTicked) << "the operator's choice was lost";
    EXPECT_EQ(fixtureNumbers().size(), 5u);
}

// A show of 1021 bars whose light controls are at the limit: bars 1 to 1019 each with its own,
// 981 more on bar 1020, bar 1021 none. A file of another tool updates bars 1 to 1001 on other
// addresses and gives bar 1021 one: an Update's patch takes the place of the bar's own control,
// so only bar 1021's is one too many, and the page of rows says so before Finish; Finish is
// refused in one box, the wizard stays open and Cancel leaves the show as it was. The same file
// without bar 1021 says nothing on the page and goes through: bars 1 to 1001 listen where the
// file says, the others as they did.
TEST_F(OperatorMvrPeerFilesTest, AnUpdateOfAShowAtTheControlLimitCountsReplacedControlsOnce)
{
    ASSERT_NO_FATAL_FAILURE(openBars(1021));
    std::map<double, std::pair<uint32_t, QUuid>> bars; // by number
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    ASSERT_TRUE(directory);
    for (const auto &[id, number] : directory->reverseMap)
        if (const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, uint32_t(id)))
            bars[number] = {uint32_t(id), fixture->uuid};
    ASSERT_EQ(bars.size(), 1021u);
    {
        Archive::ChangeContext context;
        for (int n = 1; n <= 2000; ++n)
            Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                               Archive::ObjectPtr(std::make_unique<ColourControl>(
                                   int32_t(Control::sACN), 1, 1, FIXTURE_ARRAY_ID, bars.at(std::min(n, 1020)).first,
                                   Control::Colour::FixtureDmxMode, 0, 1, 0, false)));
        context.commit();
    }
    const auto barsOnNewAddresses = [&bars](bool withBar1021) {
        QByteArray children;
        for (int n = 1; n <= 1021; ++n) {
            if (n > 1001 && !(withBar1021 && n == 1021))
                continue;
            QByteArray bar = peerFixture(n, addressXml(QByteArray::number(2 + n / 200) + "." + QByteArray::number(1 + 2 * (n % 200))));
            bar.replace("<FixtureID>" + QByteArray::number(100 + n) + "</FixtureID>",
                        "<FixtureID>" + QByteArray::number(n) + "</FixtureID>");
            children += bar.replace(uuidOf(n), bars.at(n).second.toString(QUuid::WithoutBraces).toLatin1());
        }
        return peerFile(children);
    };
    const QString file = QDir(program().showFolder()).filePath(QStringLiteral("at_the_limit.mvr"));
    ASSERT_TRUE(MvrTestFiles::writeFile(file, barsOnNewAddresses(true)));
    {
        KelTest::ScriptedPrompts prompts;
        prompts.choose(file).press(QMessageBox::Ok);
        QString note;
        bool openAfterRefusal = false;
        auto finished = whenShown<MvrImportWizard>([&](MvrImportWizard *wizard) {
            QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
            settle(50);
            const auto *rows = qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage());
            ASSERT_TRUE(rows) << "the wizard is not on its page of rows";
            note = rows->limitNote()->isVisibleTo(wizard) ? rows->limitNote()->text() : QString();
            QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
            settle(50);
            QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
            settle(50);
            openAfterRefusal = wizard->isVisible();
            QTest::mouseClick(wizard->button(QWizard::CancelButton), Qt::LeftButton);
        });
        importThroughTheHub();
        ASSERT_TRUE(waitFor([&finished] { return *finished; }));
        EXPECT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        settle(100);
        EXPECT_TRUE(note.contains(QStringLiteral("can take 0 more light controls (the limit is 2000;")))
            << qPrintable(note);
        EXPECT_TRUE(note.contains(QStringLiteral("this import makes 1, 1 too many"))) << qPrintable(note);
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_TRUE(prompts.messages().front().text.contains(QStringLiteral("Maximum number of colour controls")))
            << qPrintable(prompts.messages().front().text);
        EXPECT_TRUE(openAfterRefusal) << "the refusal closed the wizard";
    }
    const std::map<QUuid, std::optional<PeerPatch>> before = savedFixtures();
    EXPECT_EQ(before.at(bars.at(1).second), (PeerPatch{int32_t(Control::sACN), 1, 1}));

    ASSERT_TRUE(MvrTestFiles::writeFile(file, barsOnNewAddresses(false)));
    QString note;
    Plan plan;
    KelTest::ScriptedPrompts prompts;
    prompts.choose(file);
    auto finished = whenShown<MvrImportWizard>([&](MvrImportWizard *wizard) {
        wizard->next();
        const auto *rows = qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage());
        ASSERT_TRUE(rows) << "the wizard is not on its page of rows";
        note = rows->limitNote()->isVisibleTo(wizard) ? rows->limitNote()->text() : QString();
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    importThroughTheHub();
    ASSERT_TRUE(waitFor([&finished] { return *finished; }));
    EXPECT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
    settle(100);
    EXPECT_TRUE(note.isEmpty()) << qPrintable(note);
    const std::vector<Pylon::MessagePrompt> boxes = prompts.messages();
    EXPECT_TRUE(boxes.empty()) << qPrintable(boxes.front().text);
    const std::map<QUuid, std::optional<PeerPatch>> after = savedFixtures();
    for (const int n : {1, 500, 1001})
        EXPECT_EQ(after.at(bars.at(n).second),
                  (PeerPatch{int32_t(Control::sACN), uint16_t(2 + n / 200), uint16_t(1 + 2 * (n % 200))}))
            << "bar " << n;
    EXPECT_EQ(after.at(bars.at(1002).second), (PeerPatch{int32_t(Control::sACN), 1, 1}));
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 2000u);
}

// The program's own export of four patched bars, written back by another tool with a second
// address after break 0 on bar 1, "1.100" for bar 3 and bar 4 held by a Truss: its Update
// import keeps every bar and every light control as the show had them.
TEST_F(OperatorMvrPeerFilesTest, OwnExportWrittenBackByAnotherToolUpdatesAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(openBars(4));
    std::vector<uint32_t> bars;
    for (auto it = Archive::iterate(FIXTURE_ARRAY_ID); it.next();)
        bars.push_back(uint32_t(it.current()->objectId()));
    ASSERT_EQ(bars.size(), 4u);
    const PeerPatch patches[4] = {{int32_t(Control::ArtNet), 2, 10},
                              {int32_t(Control::sACN), 3, 1},
                              {int32_t(Control::DMX), 0, 100},
                              {int32_t(Control::sACN), 5, 1}};
    {
        Archive::ChangeContext context;
        for (int i = 0; i < 4; ++i)
            Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                               Archive::ObjectPtr(std::make_unique<ColourControl>(
                                   std::get<0>(patches[i]), std::get<1>(patches[i]), std::get<2>(patches[i]),
                                   FIXTURE_ARRAY_ID, bars[i], Control::Colour::FixtureDmxMode, 2, 1, 0, false)));
        context.commit();
    }
    const std::map<QUuid, std::optional<PeerPatch>> before = savedFixtures();
    ASSERT_EQ(before.size(), 4u);

    const QString file = QDir(program().showFolder()).filePath(QStringLiteral("rewritten.mvr"));
    QFile::remove(file);
    ASSERT_NO_FATAL_FAILURE(exportThroughTheHub(file));
    ASSERT_TRUE(MvrTestFiles::rewriteAsPeer(
        file, {{1, {}, "1537"}, {3, "1.100", {}}, {4, {}, {}, true}}));
    ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(file));
    EXPECT_EQ(savedFixtures(), before);
}

// A wall of two bars exported, bar 1 moved far up in another tool, imported with its Update
// rows: bar 1 is held at the workspace's top edge, where a drag would hold it, and named in one
// message after the import; bar 2 stays where it was.
TEST_F(OperatorMvrPeerFilesTest, AnUpdateHoldsAFixtureMovedOutsideAtTheWorkspaceEdge)
{
    ASSERT_NO_FATAL_FAILURE(openBars(2));
    const DrawnLayers before = drawnLayers();
    ASSERT_EQ(before.size(), 2u);
    const QString file = QDir(program().showFolder()).filePath(QStringLiteral("moved_up.mvr"));
    QFile::remove(file);
    ASSERT_NO_FATAL_FAILURE(exportThroughTheHub(file));
    QUuid moved;
    QString name;
    {
        Mvr::FileHandle handle;
        for (const Mvr::SceneFixture &f : Mvr::readMvrFile(handle, QFileInfo(file)))
            if (f.fixtureId == std::optional<uint64_t>(1)) {
                moved = f.uuid;
                name = f.name;
            }
    }
    ASSERT_FALSE(moved.isNull());
    ASSERT_TRUE(MvrTestFiles::rewriteAsPeer(file, {{1, {}, {}, false, 100000.0}}));

    const std::vector<Pylon::MessagePrompt> messages = importAnsweringMessages(file, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages.front().text.contains(QStringLiteral("\"%1\"").arg(name))) << qPrintable(messages.front().text);
    EXPECT_TRUE(messages.front().text.contains(QStringLiteral("outside the workspace")))
        << qPrintable(messages.front().text);
    const DrawnLayers after = drawnLayers();
    ASSERT_EQ(after.size(), 2u);
    for (const auto &[uuid, layers] : before) {
        SCOPED_TRACE(qPrintable(uuid.toString()));
        const QVector<QRectF> &now = after.at(uuid);
        ASSERT_EQ(now.size(), layers.size());
        EXPECT_NEAR(now.front().left(), layers.front().left(), 0.01);
        EXPECT_NEAR(now.front().top(), uuid == moved ? 0.0 : layers.front().top(), 0.01);
    }
}

// The export wizard open on a wall of bars without light controls, their GDTF file moved away
// before Finish: the export stops with a message that names the file, and no MVR file is made.
TEST_F(OperatorMvrPeerFilesTest, AnExportWhoseGdtfFileIsGoneNamesItAndWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(openBars(2));
    const QString target = QDir(program().showFolder()).filePath(QStringLiteral("gone.mvr"));
    QFile::remove(target);
    const QString away = QDir(program().showFolder()).filePath(QStringLiteral("Beam_Bar.gdtf"));
    KelTest::ScriptedPrompts prompts;
    prompts.choose(target).press(QMessageBox::Ok);
    ModalScript script;
    script.when<ImportExportDialog>([](ImportExportDialog *hub) { hub->card(ImportExportDialog::ExportMvr)->click(); })
        .when<MvrExportWizard>([&](MvrExportWizard *wizard) {
            settle(50);
            EXPECT_TRUE(QFile::rename(m_gdtf, away));
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
    settle(100);
    QFile::rename(away, m_gdtf);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages().front().title, QStringLiteral("MVR Export"));
    EXPECT_TRUE(prompts.messages().front().text.contains(m_gdtf)) << qPrintable(prompts.messages().front().text);
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
} // namespace Operator
