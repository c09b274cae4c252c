/*
 * Drives the whole wizard through its pages and checks what ends up in the show. The usual path is
 * to put devices and cabling in place, open the wizard, choose the panel type, set the grid and
 * either finish there or go on to the chain page. There, clicks in the preview tie daisy chains to
 * start numbers. The fixture class supplies the wizard's services, all backed by one FakeNetwork
 * that the test keeps control of. Results are read from the fixture directory, the device numbers,
 * the test pattern state, the video mode and the undo stack.
 */
#include "layout_wizard.h"

#include "fixture_type_page.h"
#include "fixture_size_filter_widget.h"
#include "fixture_types_view.h"
#include "layout_page.h"
#include "layout_test_show.h"
#include "layout_wizard_plan_scene.h"
#include "topology_page.h"

#include "appengine/device_setup/device_test_patterns.h"
#include "archive_commands/archive_commands.h"
#include "main/geometry_cache.h"
#include "main/services/preferences_manager.h"
#include "main/show_values.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "events/style_events.h"
#include "theme/theme.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace LayoutTest;

namespace {

// The wizard owns its network; this one hands every question to the test's.
class ForwardingNetwork : public LayoutDeviceNetwork
{
public:
    explicit ForwardingNetwork(FakeNetwork *target) : m_target(target) {}
    std::shared_ptr<TopologyNode> buildTopology() const override { return m_target->buildTopology(); }
    int nodeObjectId(uint64_t address) const override { return m_target->nodeObjectId(address); }
    int32_t fixtureForNode(int32_t nodeId) const override { return m_target->fixtureForNode(nodeId); }
    void renumberNode(uint64_t address, uint16_t number) override { m_target->renumberNode(address, number); }

private:
    // Not owned. The target is a member of the test class and outlives the wizard, which deletes
    // this forwarder together with its services.
    FakeNetwork *m_target;
};

// Lets the test patterns find devices by address but accepts each write without storing it.
// Pattern checks therefore read the state that DeviceTestPatterns keeps, not anything on the
// device.
class NoWrites : public PatternDeviceNetwork
{
public:
    explicit NoWrites(FakeNetwork *target) : m_target(target) {}
    int nodeObjectId(NodeAddress address) const override { return m_target->nodeObjectId(address.value()); }
    bool writeFeature(NodeAddress, uint8_t, const QByteArray &, bool, bool, bool) override { return true; }

private:
    FakeNetwork *m_target;
};

// The test panel as the test patterns see it: with a pattern and an intensity feature.
FixtureTemplate patternPanel()
{
    // Shares its key with the panel that addDevice() uses by default, so the pattern code finds
    // this template for those devices. It goes into a library of its own and leaves the one the
    // wizard lists untouched.
    FixtureTemplate t;
    t.typeKey = SmallShow::kPanelKey;
    t.name = QStringLiteral("Test Panel");
    for (const uint8_t id : {uint8_t(40), uint8_t(41)}) {
        FixtureFeature f;
        f.id = id;
        f.name = QStringLiteral("F%1").arg(id);
        f.type = FixtureFeature::Type_RANGE;
        f.access = FixtureFeature::Access_READ_WRITE;
        f.encodeByteCount = 1;
        f.rangeMin = 0;
        f.rangeMax = 100;
        f.encodeMin = 0;
        f.encodeMax = 255;
        t.features.append(f);
    }
    auto &pattern = t.configurationOptions.testPattern;
    // Both ids have to name features added in the loop above, or the pattern options would point
    // at nothing.
    pattern.featureId = 40;
    pattern.intensityFeatureId = 41;
    return t;
}

class LayoutWizardTest : public LayoutShowTest
{
protected:
    void SetUp() override
    {
        LayoutShowTest::SetUp();
        // With a pitch of 10 the 16 x 8 pixel panel measures 160 x 80, the size the expectations
        // use.
        ShowValues::setCurrentPixelPitch(10);
        patternLibrary.addShowTemplate(patternPanel(), ShowObjects::CURRENT_SHOW_VERSION);
        patterns = std::make_unique<DeviceTestPatterns>(std::make_unique<NoWrites>(&network), &patternLibrary,
                                                        &preferences);
    }
    void TearDown() override
    {
        // The wizard holds a plain pointer to the patterns, so it must be gone before they are.
        // Both go before the show is taken down.
        wizard.reset();
        patterns.reset();
        LayoutShowTest::TearDown();
    }

    // Tests put devices, cabling and existing fixtures in place before calling this, so that the
    // first page starts from them. Only the network is handed over; the library, geometry and
    // patterns stay with the test. The ASSERT at the end leaves just this helper, not the test
    // that called it.
    void open()
    {
        LayoutWizard::Services services;
        services.library = &FixtureLibrary::instance();
        services.network = std::make_unique<ForwardingNetwork>(&network);
        services.geometry = &geometry;
        services.patterns = patterns.get();
        services.theme = Tessella::Theme::Dark;
        // The video mode is a plain member here, which lets a test see both the switch and its
        // return to the starting value of 2.
        services.videoMode = [this] { return videoMode; };
        services.setVideoMode = [this](int mode) { videoMode = mode; };
        wizard = std::make_unique<LayoutWizard>(std::move(services));
        wizard->show();
        ASSERT_EQ(wizard->currentId(), LayoutWizard::FixtureTypePageId);
    }

    // Page 0 with the test panel chosen, then on to the layout page.
    void choosePanelAndGoOn()
    {
        wizard->fixtureTypePage()->typesView()->selectFixtureType(SmallShow::kPanelKey);
        ASSERT_TRUE(wizard->fixtureTypePage()->isComplete());
        wizard->next();
        ASSERT_EQ(wizard->currentId(), LayoutWizard::LayoutPageId);
    }

    // Goes through the spin boxes as an operator would, so their maxima apply: a value above the
    // maximum is cut down to it.
    void setGrid(int width, int height)
    {
        wizard->layoutPage()->widthBox()->setValue(width);
        wizard->layoutPage()->heightBox()->setValue(height);
    }

    // Emits the scene's signal directly, so the number need not be visible or hit by a mouse
    // position.
    void clickFixture(int number) { emit wizard->previewScene()->fixtureClicked(number); }

    uint32_t patternOf(uint64_t address) const { return patterns->patternState(NodeAddress(address)).pattern; }

    // Gives the chains A to B and C to D. The inner cable() call runs first and its result becomes
    // the parent of the outer one.
    void cableTwoChains()
    {
        for (const uint64_t d : {A, B, C, D})
            addDevice(d);
        network.cable(B, network.cable(A));
        network.cable(D, network.cable(C));
    }

    GeometryCache geometry;
    FixtureLibrary patternLibrary;
    PreferencesManager preferences{nullptr};
    // Declared after the library and preferences it points to, so that it would be destroyed
    // before them.
    std::unique_ptr<DeviceTestPatterns> patterns;
    std::unique_ptr<LayoutWizard> wizard;
    int videoMode = 2;
};

TEST_F(LayoutWizardTest, LibraryLayoutFinishesOnTheLayoutPage)
{
    open();
    auto *page0 = wizard->fixtureTypePage();
    EXPECT_FALSE(page0->sourceButton(DiscoveredDevices)->isEnabled()) << "no devices were discovered";
    EXPECT_TRUE(page0->sourceButton(LibraryFixtures)->isChecked());
    EXPECT_FALSE(page0->setupButton(Layout::MatchingSize)->isEnabled());
    EXPECT_TRUE(page0->setupButton(Layout::SingleFixture)->isChecked());
    EXPECT_TRUE(page0->groupBox()->isChecked());
    choosePanelAndGoOn();

    auto *page1 = wizard->layoutPage();
    EXPECT_EQ(wizard->properties().dimensions, QSize(4, 4)) << "library default on an empty show";
    EXPECT_EQ(page1->startBox()->value(), 1);
    EXPECT_TRUE(page1->isFinalPage());
    EXPECT_EQ(wizard->nextId(), -1);
    // Set on the properties directly, past the page's controls. A 4 x 4 grid in chains of 2 rows
    // asks for two chains, which would lead on to the chain page if the source were discovered
    // devices.
    wizard->properties().multipleDaisyChains = true;
    wizard->properties().daisyChainSize = 2;
    EXPECT_EQ(wizard->nextId(), -1) << "library fixtures never reach the chain page";
    wizard->properties().multipleDaisyChains = false;
    setGrid(3, 2);
    EXPECT_EQ(wizard->previewScene()->items().size(), 6);

    wizard->accept();
    EXPECT_FALSE(wizard->isVisible());
    // All six fixtures form one command, so the single undo below removes them together.
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "Create Fixtures");
    EXPECT_EQ(fixtureCount(), 6);
    ArchiveCommands::undo();
    EXPECT_EQ(fixtureCount(), 0);
    EXPECT_EQ(videoMode, 2) << "library layouts leave the video mode alone";
}

TEST_F(LayoutWizardTest, LayoutPageDefaultsAndStartNumber)
{
    struct Case
    {
        const char *what;
        int devices;
        std::vector<double> existing;
        QSize expectedDefaults;
        int expectedStart;
    };
    // The start offered is the first free run long enough for the grid. With 1 to 5 and 10 taken,
    // 6 to 9 hold four fixtures, so 6 is offered. With 8 taken only 6 and 7 are free in between,
    // so the start moves on to 9. Ten devices give 3 x 3 with one left over, while twelve fill 3 x
    // 4.
    const Case cases[] = {
        {"1 to 5 and 10, grid of 4", 4, {1, 2, 3, 4, 5, 10}, {2, 2}, 6},
        {"1 to 5 and 8, grid of 4", 4, {1, 2, 3, 4, 5, 8}, {2, 2}, 9},
        {"10 devices", 10, {}, {3, 3}, 1},
        {"12 devices", 12, {}, {3, 4}, 1},
        // Numbers past 16 bits (an MVR import gives up to 2^32) are not folded onto 1 and 2.
        {"only 65537 and 65538, grid of 4", 4, {65537, 65538}, {2, 2}, 1},
    };
    for (const Case &c : cases) {
        for (int d = 0; d < c.devices; ++d)
            addDevice(0x100 + d);
        for (const double n : c.existing)
            addFixture(n, QPointF(2000 + 200 * n, 0));
        open();
        choosePanelAndGoOn();
        EXPECT_EQ(wizard->properties().dimensions, c.expectedDefaults) << c.what;
        EXPECT_EQ(wizard->layoutPage()->startBox()->value(), c.expectedStart) << c.what;
        EXPECT_TRUE(wizard->layoutPage()->isComplete()) << c.what;
        // Each case needs an empty show, since the devices and fixtures of one would change the
        // defaults of the next. The wizard has to be closed before the show is replaced.
        wizard.reset();
        TearDown();
        SetUp();
    }
}

// Numbers in use up to near the highest: the start offered stays within what the start box
// allows, and the preview numbers from the box's value without passing the highest number.
TEST_F(LayoutWizardTest, AStartNearTheHighestNumberStaysWithinTheStartBox)
{
    const QSize canvasBefore = ShowValues::currentCanvasSize();
    // Large enough for the full default grid: 10 x 10 panels need only 160 x 80 pixels, so the
    // workspace does not limit the grid here.
    ShowValues::setCurrentCanvasSize(QSize(4096, 2160));
    for (int d = 0; d < 100; ++d)
        addDevice(0x100 + d);
    {
        // Each number within one grid of 100 of the last: the first free run starts at 65502.
        Archive::ChangeContext context;
        auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId));
        // Only the directory is filled, with ids that have no fixture behind them here. The
        // numbers run 1, 101, 201 and so on to 65501, leaving gaps of 99, one too few for the
        // hundred fixtures.
        for (int n = 0; n < 656; ++n)
            directory->map[double(1 + 100 * n)] = 5000 + n;
        context.commit();
    }
    open();
    choosePanelAndGoOn();
    Layout::LayoutPage *page = wizard->layoutPage();
    ASSERT_EQ(wizard->properties().dimensions, QSize(10, 10));
    // The highest start is 65535 less the 100 fixtures, so the last fixture gets 65534. The free
    // run begins at 65502, above this maximum, and the box cuts the value down.
    EXPECT_EQ(page->startBox()->maximum(), 65435);
    EXPECT_EQ(page->startBox()->value(), 65435);
    EXPECT_EQ(wizard->properties().startNumber, 65435) << "the start used is the start shown";
    std::vector<double> numbers;
    for (const ShowObjects::FixtureCreateInfo &info : wizard->previewScene()->allCreateInfos())
        numbers.push_back(info.fixtureNumber);
    ASSERT_EQ(numbers.size(), 100u);
    EXPECT_EQ(*std::min_element(numbers.begin(), numbers.end()), 65435);
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), 65534);
    // 65501 lies in that run: the operator is told and picks another start.
    EXPECT_FALSE(page->isComplete());
    EXPECT_FALSE(page->warningLabel()->isHidden());
    ShowValues::setCurrentCanvasSize(canvasBefore);
}

// A workspace that fits fewer panels than the default grid: the boxes offer what fits, and the
// grid previewed and built is the one they show, whatever the default would have been.
TEST_F(LayoutWizardTest, WorkspaceLimitsTheGrid)
{
    const struct
    {
        const char *what;
        int devices;    // 0: library fixtures
        QSize canvas;   // pixels; the panel is 16 x 8
        QSize maximum;  // what the boxes offer
        QSize expected; // what they show, the grid previewed and the grid built
    } cases[] = {
        {"library fixtures, default 4 x 4", 0, {40, 20}, {2, 2}, {2, 2}},
        {"16 discovered devices, default 4 x 4", 16, {40, 20}, {2, 2}, {2, 2}},
        {"library fixtures, narrow and tall", 0, {20, 40}, {1, 5}, {1, 4}},
    };
    const QSize canvasBefore = ShowValues::currentCanvasSize();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ShowValues::setCurrentCanvasSize(c.canvas);
        TopologyNode *upstream = nullptr; // one daisy chain
        // Each device hangs below the one before it. A single chain keeps the layout page the last
        // one, so Finish is available there.
        for (int d = 0; d < c.devices; ++d) {
            addDevice(0x100 + d);
            upstream = network.cable(0x100 + d, upstream);
        }
        open();
        choosePanelAndGoOn();
        Layout::LayoutPage *page = wizard->layoutPage();
        // A canvas of 40 x 20 holds 40 / 16 = 2 panels across and 20 / 8 = 2 down, and one of 20 x
        // 40 holds 1 and 5. The default 4 x 4 is cut per side, so the tall canvas keeps the height
        // of 4 and shows 1 x 4.
        EXPECT_EQ(QSize(page->widthBox()->maximum(), page->heightBox()->maximum()), c.maximum);
        EXPECT_EQ(QSize(page->widthBox()->value(), page->heightBox()->value()), c.expected) << "shown";
        EXPECT_EQ(wizard->properties().dimensions, c.expected) << "the grid the wizard keeps";
        EXPECT_EQ(wizard->previewScene()->allCreateInfos().size(), c.expected.width() * c.expected.height());
        // Clicking the button, unlike calling accept(), does nothing while it is disabled, so this
        // also proves that the page allows finishing.
        wizard->button(QWizard::FinishButton)->click();
        EXPECT_EQ(fixtureCount(), c.expected.width() * c.expected.height()) << "built";
        wizard.reset();
        TearDown();
        SetUp();
    }
    ShowValues::setCurrentCanvasSize(canvasBefore);
}

TEST_F(LayoutWizardTest, TakenNumbersBlockTheLayoutPage)
{
    addFixture(3, QPointF(3000, 0));
    open();
    choosePanelAndGoOn();
    auto *page1 = wizard->layoutPage();
    setGrid(2, 1);
    // Two fixtures from 2 take 2 and 3, and 3 belongs to the show already. From 4 they take 4 and
    // 5.
    page1->startBox()->setValue(2);
    EXPECT_FALSE(page1->isComplete());
    EXPECT_FALSE(page1->warningLabel()->isHidden());
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());
    page1->startBox()->setValue(4);
    EXPECT_TRUE(page1->isComplete());
    EXPECT_TRUE(page1->warningLabel()->isHidden());
    EXPECT_TRUE(wizard->button(QWizard::FinishButton)->isEnabled());

    // The daisy-chain size comes back when the box is ticked again.
    setGrid(2, 4);
    page1->multipleChainsBox()->setChecked(true);
    page1->daisyChainBox()->setValue(3);
    // Unticking disables the size box but must not lose the 3 entered in it.
    page1->multipleChainsBox()->setChecked(false);
    EXPECT_FALSE(page1->daisyChainBox()->isEnabled());
    page1->multipleChainsBox()->setChecked(true);
    EXPECT_EQ(wizard->properties().daisyChainSize, 3);
    EXPECT_TRUE(wizard->properties().multipleDaisyChains);
}

TEST_F(LayoutWizardTest, NearlyFullShowLimitsTheGrid)
{
    {
        Archive::ChangeContext context;
        auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId));
        // With 1990 of 2000 numbers taken, ten fixtures are left, and the default becomes 3 x 3.
        for (int n = 0; n < 1990; ++n)
            directory->map[double(1000 + n)] = 5000 + n;
        context.commit();
    }
    EXPECT_TRUE(LayoutWizard::fixtureLimitAllows(nullptr));
    open();
    choosePanelAndGoOn();
    EXPECT_EQ(wizard->properties().dimensions, QSize(3, 3));
    EXPECT_LE(wizard->layoutPage()->widthBox()->maximum(), 10);
}

TEST_F(LayoutWizardTest, FullShowOpensNoWizard)
{
    {
        Archive::ChangeContext context;
        auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId));
        // Exactly at the limit, where not even one more fixture fits.
        for (int n = 0; n < 2000; ++n)
            directory->map[double(1000 + n)] = 5000 + n;
        context.commit();
    }
    // The answer is lined up before the call that raises the message, as in the other tests that
    // expect a prompt.
    prompts->press(QMessageBox::Ok);
    EXPECT_FALSE(LayoutWizard::fixtureLimitAllows(nullptr));
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages().front().title, "Layout Wizard Error");
}

TEST_F(LayoutWizardTest, FixtureTypePageListsWhatWasDiscovered)
{
    addDevice(A);
    addDevice(B, SmallShow::kWidePanelKey, QSize(124, 75));
    addDevice(C, SmallShow::kWidePanelKey, QSize(124, 75));
    open();
    auto *page0 = wizard->fixtureTypePage();
    FixtureTypesView *view = page0->typesView();
    // Watches the model for inconsistent rows and signals during the steps below; what it finds is
    // logged as a warning and does not fail the test.
    QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_TRUE(page0->sourceButton(DiscoveredDevices)->isChecked());
    EXPECT_TRUE(page0->setupButton(Layout::MatchingSize)->isEnabled());
    const std::set<FixtureTypeKey> both{SmallShow::kPanelKey, SmallShow::kWidePanelKey};
    EXPECT_EQ(view->model()->templateKeys(), both) << "the types found on the outputs";
    // With two types listed nothing is chosen in advance, unlike the case of a single type.
    EXPECT_FALSE(page0->isComplete());

    view->selectFixtureType(SmallShow::kWidePanelKey);
    EXPECT_EQ(wizard->properties().selectedTypeKeys, (std::set<FixtureTypeKey>{SmallShow::kWidePanelKey}));
    // 124 x 75 pixels at the show's pitch of 10.
    EXPECT_EQ(wizard->properties().fixtureSize, QSizeF(1240, 750));
    EXPECT_FALSE(wizard->properties().useCustomPixelSize);
    EXPECT_TRUE(page0->isComplete());

    // Matching Size takes every listed type of the chosen physical size.
    page0->setupButton(Layout::MatchingSize)->click();
    EXPECT_EQ(page0->setupMode(), Layout::MatchingSize);
    const QSizeF size = page0->sizeWidget()->selectedSize();
    ASSERT_TRUE(size.isValid());
    EXPECT_EQ(wizard->properties().fixtureSize, size);
    // The two listed types differ in size, so only one of them can match the chosen size.
    EXPECT_EQ(wizard->properties().selectedTypeKeys.size(), 1u);

    // Library fixtures never lay out by matching size.
    page0->sourceButton(LibraryFixtures)->click();
    EXPECT_EQ(wizard->properties().source, LibraryFixtures);
    // Changing the source also moves the setup back to a single fixture, without a click on that
    // button.
    EXPECT_EQ(page0->setupMode(), Layout::SingleFixture);
    EXPECT_FALSE(page0->setupButton(Layout::MatchingSize)->isEnabled());
    EXPECT_TRUE(page0->setupButton(Layout::SingleFixture)->isChecked());

    page0->groupBox()->setChecked(false);
    EXPECT_FALSE(wizard->properties().createGroup);
}

TEST_F(LayoutWizardTest, LibraryListFollowsTheShowsPitchAndLayers)
{
    const FixtureTypeKey fine{0x5A4C, 3, 1, 0};
    const FixtureTypeKey twoLayers{0x5A4C, 3, 2, 0};
    const auto layer = [](int w, int h, double pitch) {
        FixtureTemplate::Layer l;
        l.horizontalPixels = uint16_t(w);
        l.verticalPixels = uint16_t(h);
        l.horizontalPixelPitch = pitch;
        l.verticalPixelPitch = pitch;
        l.shape = FixtureTemplate::Shape_RECTANGLE;
        return l;
    };
    FixtureTemplate fineType;
    fineType.typeKey = fine;
    fineType.name = QStringLiteral("Fine");
    fineType.layers.push_back(layer(16, 8, 3));
    // Added to the shared library because that is the one open() hands to the wizard.
    FixtureLibrary::instance().addShowTemplate(fineType, ShowObjects::CURRENT_SHOW_VERSION);
    FixtureTemplate stacked;
    stacked.typeKey = twoLayers;
    stacked.name = QStringLiteral("Stacked");
    // Neither layer is the larger in both directions: they measure 100 x 40 and 300 x 20. Their
    // pitch equals the show's, so this type is listed in both modes.
    stacked.layers.push_back(layer(10, 4, 10));
    stacked.layers.push_back(layer(30, 2, 10));
    FixtureLibrary::instance().addShowTemplate(stacked, ShowObjects::CURRENT_SHOW_VERSION);

    // Free Scale comes last and stays set for the wizard opened after the loop.
    for (const bool freeScale : {false, true}) {
        {
            Archive::ChangeContext context;
            auto project = Archive::objectCast<ShowObjects::ProjectProperties>(
                Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId));
            project->interpolationMode = freeScale ? ShowObjects::FreeScale : ShowObjects::RealWorld;
            context.commit();
        }
        // The wizard is opened anew for each mode, after the change is committed, so its list is
        // built under that mode.
        open();
        const std::set<FixtureTypeKey> listed = wizard->fixtureTypePage()->typesView()->model()->templateKeys();
        EXPECT_EQ(listed.count(fine) != 0, freeScale) << "a finer pitch than the show's only in Free Scale";
        EXPECT_TRUE(listed.count(twoLayers));
        wizard.reset();
    }

    open();
    wizard->fixtureTypePage()->typesView()->selectFixtureType(twoLayers);
    EXPECT_EQ(wizard->properties().fixtureSize, FixtureLibrary::instance().findTemplate(twoLayers)->maximumPhysicalSize(std::nullopt))
        << "a type of several layers takes its largest size";
    EXPECT_FALSE(wizard->properties().useCustomPixelSize);
}

TEST_F(LayoutWizardTest, ASingleListedTypeIsChosenWithoutAClick)
{
    addDevice(A);
    addDevice(B);
    open();
    EXPECT_TRUE(wizard->fixtureTypePage()->isComplete());
    EXPECT_EQ(wizard->properties().selectedTypeKeys, (std::set<FixtureTypeKey>{SmallShow::kPanelKey}));
    EXPECT_EQ(wizard->properties().fixtureSize, QSizeF(160, 80));
}

TEST_F(LayoutWizardTest, VariableSizeDevicesOfferTheSizesTheyReport)
{
    const FixtureTypeKey strip{0x5A4C, 2, 1, 0};
    FixtureTemplate t;
    t.typeKey = strip;
    t.name = QStringLiteral("Strip");
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = 0; // the device tells
    layer.verticalPixels = 8;
    layer.horizontalPixelPitch = 10;
    layer.verticalPixelPitch = 10;
    layer.shape = FixtureTemplate::Shape_RECTANGLE;
    // 20 is also the feature under which addStrip() stores the width a device reports.
    layer.variableSize.widthDetails = {20, 4, 64, 4};
    t.layers.push_back(layer);
    FixtureLibrary::instance().addShowTemplate(t, ShowObjects::CURRENT_SHOW_VERSION);
    // Places the device first and then, in a second change, gives it the width as a feature value.
    // The value is a single byte, so widths up to 255 can be written this way.
    const auto addStrip = [&](uint64_t address, int width) {
        const int id = addDevice(address, strip, QSize(width, 8));
        Archive::ChangeContext context;
        auto node = Archive::objectCast<ShowObjects::Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, uint32_t(id)));
        node->widthFeatureIds = {20};
        node->currentFeatureValues[20] = QByteArray(1, char(width));
        context.commit();
    };
    addStrip(A, 24);
    addStrip(B, 20);
    addStrip(C, 24);
    addStrip(D, 0);   // reports no size
    addStrip(0xE0, 100); // beyond the type's range

    // This is the index class in the Layout namespace, not the source value of the same name used
    // with sourceButton().
    Layout::DiscoveredDevices index(1, &network, &FixtureLibrary::instance());
    std::vector<QSize> sizes;
    for (const Layout::DeviceTypeEntry &entry : index.variableSizeEntries())
        sizes.push_back(entry.pixelSize);
    // A and C both report 24 and share one entry. The widths 0 and 100 produce none.
    EXPECT_EQ(sizes, (std::vector<QSize>{{20, 8}, {24, 8}})) << "one entry per reported size, narrowest first";
    // All five devices sit on port 0, but the two without a usable size are left out here as well.
    EXPECT_EQ(index.devicesOnPort(0), (std::vector<uint64_t>{A, B, C}));

    open();
    wizard->fixtureTypePage()->typesView()->selectFixtureTypeOfSize(strip, QSize(24, 8));
    EXPECT_TRUE(wizard->properties().useCustomPixelSize);
    EXPECT_EQ(wizard->properties().customPixelSize, QSize(24, 8));
    EXPECT_EQ(wizard->properties().fixtureSize, QSizeF(240, 80));
    EXPECT_EQ(wizard->properties().maximumFixtureCount(), 2) << "the two devices of that size";
    wizard->next();
    // The grid is sized for the two devices of the chosen size, not for all the strips.
    EXPECT_EQ(wizard->properties().dimensions, QSize(1, 2));
    const auto records = wizard->previewScene()->allCreateInfos();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].layers.at(0).size, QSize(24, 8));
}

TEST_F(LayoutWizardTest, OneDiscoveredChainFinishesOnTheLayoutPage)
{
    for (const uint64_t d : {A, B, C})
        addDevice(d);
    // Read from the inside out: A is first in the chain, then B, then C.
    network.cable(C, network.cable(B, network.cable(A)));
    open();
    EXPECT_TRUE(wizard->fixtureTypePage()->sourceButton(DiscoveredDevices)->isChecked());
    choosePanelAndGoOn();
    // Going on to the layout page switches the video mode and outlines the devices; closing the
    // wizard has to undo both.
    EXPECT_EQ(videoMode, LayoutWizard::kDeviceNumberVideoMode);
    EXPECT_EQ(patternOf(A), uint32_t(TestPatternOutline));
    EXPECT_EQ(wizard->chains().chainCount(), 1);
    EXPECT_EQ(wizard->properties().dimensions, QSize(1, 3)) << "three matching devices";
    // One chain was found and one is asked for, so there is nothing to identify and the wizard can
    // end here.
    EXPECT_EQ(wizard->nextId(), -1);
    wizard->layoutPage()->multipleChainsBox()->setChecked(true);
    // Three rows in chains of 2 make two chains, the second one shorter.
    wizard->layoutPage()->daisyChainBox()->setValue(2);
    EXPECT_EQ(wizard->nextId(), int(LayoutWizard::TopologyPageId)) << "two requested chains need the chain page";
    wizard->layoutPage()->multipleChainsBox()->setChecked(false);

    wizard->accept();
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(fixtureCount(), 3);
    // Numbers follow the cabling: the first device gets 1 and the last one 3.
    EXPECT_EQ(deviceNumber(A), 1u);
    EXPECT_EQ(deviceNumber(C), 3u);
    wizard.reset();
    EXPECT_EQ(videoMode, 2) << "the previous video mode is back";
    EXPECT_EQ(patternOf(A), uint32_t(TestPatternNone));
}

// A cabling the wizard cannot follow is refused with what is wrong; the wizard stays open on
// the layout page with the operator's grid, and nothing is created.
TEST_F(LayoutWizardTest, UnusableTopologyIsRefusedAndKeepsTheWizardOpen)
{
    const struct {
        const char *what;
        std::function<void(FakeNetwork &)> cabling;
        const char *saying;
    } cases[] = {
        {"forked cabling", [](FakeNetwork &n) { auto *a = n.cable(A); n.cable(B, a); n.cable(C, a); }, "fork"},
        {"devices that report no topology", [](FakeNetwork &) {}, "no daisy chains"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The wizard must go before the cabling and the show it was opened on are replaced.
        wizard.reset();
        // The tree belongs to the test's network, which the show's TearDown() and SetUp() do not
        // touch, so it is replaced by hand.
        network.root = std::make_shared<TopologyNode>();
        SmallShowTest::TearDown();
        SmallShowTest::SetUp();
        // Calling the base class directly passes over the SetUp() that sets the pitch, so it is
        // set here. The pattern objects are left in place.
        ShowValues::setCurrentPixelPitch(10);
        for (const uint64_t d : {A, B, C})
            addDevice(d);
        c.cabling(network);
        open();
        choosePanelAndGoOn();
        setGrid(3, 1);
        // Bad cabling does not lead to the chain page. It is refused only when the operator
        // finishes.
        EXPECT_EQ(wizard->nextId(), -1);
        prompts->press(QMessageBox::Ok);
        wizard->accept();
        ASSERT_EQ(prompts->messages().size(), 1u);
        EXPECT_EQ(prompts->messages().front().title, "Error - Invalid Topology");
        EXPECT_TRUE(prompts->messages().front().text.contains(c.saying)) << prompts->messages().front().text.toStdString();
        EXPECT_TRUE(wizard->isVisible());
        EXPECT_EQ(wizard->currentId(), LayoutWizard::LayoutPageId);
        EXPECT_EQ(wizard->properties().dimensions, QSize(3, 1)) << "the layout is kept";
        EXPECT_EQ(fixtureCount(), 0);
        EXPECT_EQ(stack.count(), 0);
    }
}

TEST_F(LayoutWizardTest, TwoChainsAreIdentifiedOnTheChainPage)
{
    cableTwoChains();
    open();
    choosePanelAndGoOn();
    setGrid(2, 2);
    ASSERT_EQ(wizard->chains().chainCount(), 2);
    // Two chains in the cabling are enough to require the chain page, even before several are
    // asked for.
    EXPECT_FALSE(wizard->layoutPage()->isFinalPage());
    wizard->layoutPage()->multipleChainsBox()->setChecked(true);
    // One row of two fixtures per chain, which puts the start numbers at 1 and 3.
    wizard->layoutPage()->daisyChainBox()->setValue(1);
    wizard->next();
    ASSERT_EQ(wizard->currentId(), LayoutWizard::TopologyPageId);
    auto *page2 = wizard->topologyPage();
    EXPECT_EQ(page2->openStartNumbers(), (std::set<uint16_t>{1, 3}));
    EXPECT_EQ(patternOf(A), uint32_t(TestPatternWhite)) << "the current chain's first device is lit";
    EXPECT_EQ(patternOf(B), uint32_t(TestPatternOutline));
    EXPECT_TRUE(wizard->previewScene()->itemAt(0, 0)->isHighlighted());
    EXPECT_FALSE(wizard->previewScene()->itemAt(0, 1)->isHighlighted());
    EXPECT_TRUE(page2->skipButton()->isEnabled());
    EXPECT_FALSE(page2->undoButton()->isEnabled());

    prompts->press(QMessageBox::Ok);
    // 2 is the second fixture of the first row and no chain starts there, so the click is refused
    // and nothing is created.
    clickFixture(2);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages().back().title, "Invalid panel");
    EXPECT_EQ(fixtureCount(), 0);

    // The lit chain (A, B) is cabled to the second row: the other chain takes the first.
    clickFixture(3);
    EXPECT_TRUE(page2->openChains().empty());
    // One click creates all four: with a single chain and a single start left over, that pair is
    // joined without asking.
    EXPECT_EQ(fixtureCount(), 4);
    EXPECT_EQ(deviceNumber(A), 3u);
    EXPECT_EQ(deviceNumber(B), 4u);
    EXPECT_EQ(deviceNumber(C), 1u);
    EXPECT_EQ(deviceNumber(D), 2u);
    // A start number loses its highlight once a chain has taken it.
    EXPECT_FALSE(wizard->previewScene()->itemAt(0, 0)->isHighlighted());
    EXPECT_TRUE(page2->undoButton()->isEnabled());
    EXPECT_EQ(stack.count(), 0) << "the chain steps live on the wizard's own stack";

    // One Undo takes back the click and the association that followed it.
    page2->onUndo();
    EXPECT_EQ(fixtureCount(), 0);
    EXPECT_EQ(page2->openStartNumbers(), (std::set<uint16_t>{1, 3}));
    EXPECT_EQ(page2->openChains().size(), 2u);
    clickFixture(1);
    EXPECT_EQ(fixtureCount(), 4);

    wizard->accept();
    // The show's own stack is in charge again after accept(), and the steps made on the chain page
    // appear on it as one command.
    EXPECT_EQ(ArchiveCommands::undoStack(), &stack);
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "Layout Wizard");
    ArchiveCommands::undo();
    EXPECT_EQ(fixtureCount(), 0);
}

TEST_F(LayoutWizardTest, SkipCyclesAndBackOrCancelRevert)
{
    for (const uint64_t d : {A, B, C})
        addDevice(d);
    network.cable(A);
    network.cable(B);
    network.cable(C);
    open();
    choosePanelAndGoOn();
    // Three chains of one device each against a grid that asks for only one chain.
    setGrid(1, 3);
    wizard->next();
    ASSERT_EQ(wizard->currentId(), LayoutWizard::TopologyPageId);
    auto *page2 = wizard->topologyPage();
    EXPECT_EQ(page2->currentChain(), 0u);
    // Skipping goes through the chains in order and returns to the first after the last.
    for (const size_t expected : {1u, 2u, 0u}) {
        page2->onSkip();
        EXPECT_EQ(page2->currentChain(), expected);
    }
    EXPECT_EQ(page2->openStartNumbers(), (std::set<uint16_t>{1})) << "three chains, one requested";
    // With several chains turned off, the single band covers the whole column, so one click
    // creates all three fixtures.
    clickFixture(1);
    EXPECT_EQ(fixtureCount(), 3);

    wizard->back();
    EXPECT_EQ(wizard->currentId(), LayoutWizard::LayoutPageId);
    EXPECT_EQ(fixtureCount(), 0) << "going back undoes the chain page";
    EXPECT_EQ(ArchiveCommands::undoStack(), &stack);

    // The chain page is entered a second time to show that going back left it usable, and that
    // cancelling then reverts the new steps too.
    wizard->next();
    clickFixture(1);
    wizard->reject();
    wizard.reset();
    EXPECT_EQ(fixtureCount(), 0) << "cancel leaves the show as it was";
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(ArchiveCommands::undoStack(), &stack);
    EXPECT_EQ(videoMode, 2);
}

TEST_F(LayoutWizardTest, RefusedChainIsNoAssociation)
{
    for (const uint64_t d : {A, B, C})
        addDevice(d);
    network.cable(A);
    network.cable(B);
    network.cable(C);
    open();
    choosePanelAndGoOn();
    setGrid(1, 3);
    wizard->layoutPage()->multipleChainsBox()->setChecked(true);
    wizard->layoutPage()->daisyChainBox()->setValue(1);
    wizard->next();
    ASSERT_EQ(wizard->currentId(), LayoutWizard::TopologyPageId);
    auto *page2 = wizard->topologyPage();
    clickFixture(1);
    // Two chains and two starts are still open, so nothing is joined automatically yet.
    EXPECT_EQ(fixtureCount(), 1);
    // Added after the wizard has chosen its numbers, so the clash appears only when the chain for
    // number 2 is created.
    addFixture(2, QPointF(5000, 0)); // taken behind the wizard's back

    prompts->press(QMessageBox::Ok);
    clickFixture(2);
    // The count is the first chain's fixture plus the one just added by the test.
    EXPECT_EQ(fixtureCount(), 2) << "the chain's fixture was refused";
    EXPECT_EQ(page2->openStartNumbers(), (std::set<uint16_t>{2, 3}));
    EXPECT_EQ(page2->openChains(), (std::set<size_t>{1, 2}));
    EXPECT_EQ(page2->currentChain(), 1u) << "the refused chain stays lit";

    // The refused attempt must leave no step behind, or this Undo would be spent on it and chain 0
    // would stay joined. The fixture added by the test remains, hence a count of 1.
    page2->onUndo();
    EXPECT_EQ(page2->openStartNumbers(), (std::set<uint16_t>{1, 2, 3})) << "Undo takes back the association that exists";
    EXPECT_EQ(page2->currentChain(), 0u);
    EXPECT_EQ(fixtureCount(), 1);
}

TEST_F(LayoutWizardTest, ThemeChangeRecoloursThePreview)
{
    open();
    const QColor dark = wizard->previewScene()->backgroundBrush().color();
    Tessella::ThemeChangeEvent event(Tessella::Theme::Light);
    // Delivered at once rather than queued, so the new colour can be checked on the next line.
    QCoreApplication::sendEvent(wizard.get(), &event);
    EXPECT_EQ(wizard->previewScene()->backgroundBrush().color(),
              PlanColourScheme::light().colour(PlanColourScheme::PlanBackgroundRole));
    EXPECT_NE(wizard->previewScene()->backgroundBrush().color(), dark);
}

TEST_F(LayoutWizardTest, OneChainForTwoBandsCreatesTheRestWithoutDevices)
{
    for (const uint64_t d : {A, B, C, D})
        addDevice(d);
    // All four devices are in the show, but only A and B are cabled, so there is one chain for two
    // bands of two rows.
    network.cable(B, network.cable(A));
    open();
    choosePanelAndGoOn();
    setGrid(1, 4);
    wizard->layoutPage()->multipleChainsBox()->setChecked(true);
    wizard->layoutPage()->daisyChainBox()->setValue(2);
    wizard->next();
    ASSERT_EQ(wizard->currentId(), LayoutWizard::TopologyPageId);
    auto *page2 = wizard->topologyPage();
    // The only chain goes to the second band and takes 3 and 4. No chain remains for numbers 1 and
    // 2, so those fixtures are created without devices.
    clickFixture(3);
    EXPECT_EQ(fixtureCount(), 4) << "the remaining band is created at once";
    EXPECT_EQ(deviceNumber(A), 3u);
    page2->onUndo();
    EXPECT_EQ(fixtureCount(), 0) << "one Undo removes the automatic step and the association";
    EXPECT_EQ(page2->openStartNumbers(), (std::set<uint16_t>{1, 3}));
}

} // namespace
