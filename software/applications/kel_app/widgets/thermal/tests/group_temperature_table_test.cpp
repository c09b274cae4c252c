// One group's temperature table: the per-group filter, the spin-box editors and their
// "Default" values, and the warmest reading's colour as the table paints it.
#include "thermal_views_show.h"

#include "widgets/thermal/group_temperature_item_delegate.h"
#include "widgets/thermal/group_temperature_model.h"

#include "palette/palette.h"
#include "theme/apply_theme.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <map>

using namespace Thermal;
using namespace ThermalTest;
using namespace ShowObjects;

namespace {

// Runs the proxy and the delegate over the inherited model, so an edit made in a cell travels
// through the proxy into the settings and comes back as cell text. Fixtures and starting settings
// come before open(), a table after it.
class GroupTemperatureTableTest : public ThermalViewsTest {
protected:
    // A table as the page makes it, shown on the offscreen screen.
    std::unique_ptr<QTableView> table(int group)
    {
        auto view = std::make_unique<QTableView>();
        view->setEditTriggers(QAbstractItemView::AllEditTriggers);
        // setModel and setItemDelegate take no ownership, so the proxy and the delegate are made
        // children of the view and go when it goes.
        auto* proxy = new GroupTemperatureModel(group, view.get());
        proxy->setSourceModel(&model);
        view->setModel(proxy);
        view->setItemDelegate(new GroupTemperatureItemDelegate(view.get()));
        view->setSortingEnabled(true);
        view->sortByColumn(0, Qt::AscendingOrder);
        view->resize(1400, 200);
        view->show();
        // Waits for the window to be exposed, so that editors and key clicks meet a view that is
        // laid out and shown.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    // Null means that no editor opened, which is how a locked cell shows itself. The search covers
    // the whole view and not the one cell, so an earlier editor has to be gone before the next
    // call.
    QSpinBox* openEditor(QTableView& view, int row, int column)
    {
        const QModelIndex index = view.model()->index(row, column);
        view.setCurrentIndex(index);
        view.edit(index);
        return view.findChild<QSpinBox*>();
    }
};

TEST_F(GroupTemperatureTableTest, EachTabShowsOnlyItsGroupsRows)
{
    // Two fixture types in Left make two rows there. Right holds one of the fixtures as well, so
    // its row would turn up in leftRows if the filter let other groups through.
    const uint32_t a = addFixture(kPanel), b = addFixture(kStrip);
    const uint32_t left = addGroup(QStringLiteral("Left"), {a, b});
    addGroup(QStringLiteral("Right"), {a});
    editSettings([](UserThermalSettings& s) { s.mode = UserThermalSettings::GroupThrottling; });
    open();
    GroupTemperatureModel leftRows{int(left)}, globalRows{kGlobalGroup};
    leftRows.setSourceModel(&model);
    globalRows.setSourceModel(&model);
    // Stays attached across the switch of mode below and aborts the test on a badly signalled row
    // change.
    QAbstractItemModelTester tester(&leftRows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(leftRows.rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(leftRows.index(r, 0).data(DeviceTemperatureModel::ThermalKeyRole).value<ThermalKey>().group, left);
    EXPECT_EQ(globalRows.rowCount(), 0) << "group mode has no rows of the whole show";
    // Both proxies keep their source while the mode flips, so the rows have to swap sides through
    // the model's own change signals: two for the whole show, none for Left.
    editSettings([](UserThermalSettings& s) { s.mode = UserThermalSettings::GlobalThrottling; });
    EXPECT_EQ(globalRows.rowCount(), 2);
    EXPECT_EQ(leftRows.rowCount(), 0);
}

TEST_F(GroupTemperatureTableTest, EditorsAreBoundedByTheLimitsAndDefaultWritesTheUnsetValue)
{
    addFixture(kPanel); // shutdown 60, start 45
    // Two limits start away from the type's defaults, so that choosing Default has something to
    // undo; the third is still unset.
    editSettings([](UserThermalSettings& s) {
        s.setProperty(ThermalPropertyParams::EndLevel, ThermalKey{0xFFFFFFFF, kPanel}, 30, FixtureLibrary::instance());
        s.setProperty(ThermalPropertyParams::ThrottleStartTemp, ThermalKey{0xFFFFFFFF, kPanel}, 50,
                      FixtureLibrary::instance());
    });
    open();
    auto view = table(kGlobalGroup);
    const QString degrees = QString(QChar(0x00B0)) + QLatin1Char('C');
    // The lowest value of a range stands for Default. The start uses -1 for it and ends one degree
    // under the shutdown, 60 - 1 = 59; committing -1 over the stored 50 brings back the type's 45.
    // The ignore column is already at 0, so its commit writes the value it had.
    const struct {
        int column;
        int minimum, maximum;
        QString suffix;
        int shown;
        QString afterDefault; // the cell once "Default" is committed
    } cases[] = {
        {DeviceTemperatureModel::StartColumn, -1, 59, degrees, 50, QStringLiteral("45") + degrees},
        {DeviceTemperatureModel::EndLevelColumn, 0, 100, QStringLiteral("%"), 30, QStringLiteral("0%")},
        {DeviceTemperatureModel::IgnoreColumn, 0, 126, QString(), 0, QStringLiteral("0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        QSpinBox* spin = openEditor(*view, 0, c.column);
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), c.minimum);
        EXPECT_EQ(spin->maximum(), c.maximum);
        EXPECT_EQ(spin->suffix(), c.suffix);
        EXPECT_EQ(spin->value(), c.shown);
        // QSpinBox shows this text in place of the number while the value equals the minimum.
        EXPECT_EQ(spin->specialValueText(), "Default");
        spin->setValue(spin->minimum());
        QTest::keyClick(spin, Qt::Key_Return);
        QApplication::processEvents(); // the commit is queued behind the key
        // A closed editor is released with deleteLater, which processEvents alone does not carry
        // out here. Without this flush the check for a closed editor would fail, and the next
        // openEditor could return the old spin box.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(view->model()->index(0, c.column).data().toString(), c.afterDefault);
        EXPECT_EQ(view->findChild<QSpinBox*>(), nullptr) << "the editor closed";
    }
    // Going back to the default has to remove the entry, not store the default number; otherwise
    // the map would keep a key for the panel type.
    const auto settings = Archive::getObject<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
    EXPECT_TRUE(settings->userGroupSettingsMap.empty()) << "every value is the type's default again";
}

TEST_F(GroupTemperatureTableTest, WithoutAShutdownTemperatureTheStartRunsTo126AndLockedCellsDoNotEdit)
{
    // A bare item model carries no ShutdownRole data at first, which gives the upper bound for a
    // type without a shutdown. Setting 60 then moves that bound from 126 to 59.
    QStandardItemModel cells(1, DeviceTemperatureModel::ColumnCount);
    const QModelIndex start = cells.index(0, DeviceTemperatureModel::StartColumn);
    EXPECT_EQ(GroupTemperatureItemDelegate::editorRange(start).maximum, 126) << "no shutdown temperature";
    cells.setData(start, QVariant::fromValue<signed char>(60), DeviceTemperatureModel::ShutdownRole);
    EXPECT_EQ(GroupTemperatureItemDelegate::editorRange(start).maximum, 59);

    addFixture(kPanel);
    open();
    auto view = table(kGlobalGroup);
    // The passcode arrives after the table is built, so the flags have to follow the lock as it
    // stands when they are asked for.
    ASSERT_TRUE(ArchiveCommands::setThermalPasscode(QStringLiteral("2580")));
    EXPECT_FALSE(view->model()->flags(view->model()->index(0, DeviceTemperatureModel::StartColumn)) & Qt::ItemIsEditable);
    EXPECT_EQ(openEditor(*view, 0, DeviceTemperatureModel::StartColumn), nullptr);
}

// Answers two texts in another language.
class GermanTexts : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "GroupTemperatureItemDelegate" && QByteArray(source) == "Default")
            return QStringLiteral("Standard");
        if (QByteArray(context) == "ThermalThrottlingPage" && QByteArray(source) == "Global")
            return QStringLiteral("Gesamt");
        // A null string tells Qt that this translator has no such text, and the source text is
        // used.
        return QString();
    }
    // With no file loaded the base class reports itself empty, and installTranslator then sends no
    // language change.
    bool isEmpty() const override { return false; }
};

TEST_F(GroupTemperatureTableTest, AnOpenEditorFollowsALanguageChange)
{
    addFixture(kPanel);
    open();
    auto view = table(kGlobalGroup);
    QSpinBox* spin = openEditor(*view, 0, DeviceTemperatureModel::EndLevelColumn);
    ASSERT_NE(spin, nullptr);
    GermanTexts german;
    QCoreApplication::installTranslator(&german);
    // The application posts the language change to its top-level windows, so it reaches the spin
    // box during event processing. The editor stays open, and the same widget must take the new
    // text.
    QApplication::processEvents();
    EXPECT_EQ(spin->specialValueText(), "Standard");
    // Removing the translator sends a second language change, and ends Qt's use of this local
    // object before it goes out of scope.
    QCoreApplication::removeTranslator(&german);
    QApplication::processEvents();
    EXPECT_EQ(spin->specialValueText(), "Default");
}

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double contrastRatio(const QColor& a, const QColor& b)
{
    // Channels are made linear before they are weighted; a sum of the stored values would misjudge
    // dark colours.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, black and white 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The reading takes its level's colour and stays readable: the cell behind it contrasts with
// that colour (4.5:1, the guidelines' level for text) in both themes.
TEST_F(GroupTemperatureTableTest, TheWarmestReadingIsPaintedInTheColourOfItsLevel)
{
    const uint32_t f = addFixture(kPanel);
    const uint32_t sensor = addDevice(deviceAddress(1, 1, 1), 61);
    link(f, sensor);
    open();
    for (const Tessella::Theme theme : {Tessella::Theme::Light, Tessella::Theme::Dark}) {
        SCOPED_TRACE(theme == Tessella::Theme::Dark ? "dark" : "light");
        Tessella::applyTheme(theme); // the style's user palette colours the levels
        // Built after the theme is applied and dropped at the end of the pass, so each theme is
        // checked on a fresh view with the palette read from it.
        auto view = table(kGlobalGroup);
        // Glyph edges blend with the background and may match no palette colour exactly. A large,
        // heavy font leaves solid strokes, enough for more than ten exact pixels.
        view->setFont(QFont(view->font().family(), 28, QFont::Black));
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        const Tessella::UserPalette palette = Tessella::userPalette(view.get());
        const auto cellImage = [&](int column) {
            // visualRect answers in viewport coordinates, so the viewport is grabbed and not the
            // view with its headers.
            const QRect cell = view->visualRect(view->model()->index(0, column));
            return view->viewport()->grab(cell).toImage();
        };
        const auto countPixels = [](const QImage& image, const QColor& colour) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += QColor(image.pixel(x, y)).rgb() == colour.rgb();
            return n;
        };
        // The cell's own colour: what most of its pixels show.
        const auto fill = [](const QImage& image) {
            // A histogram finds the background without asking the delegate for it, as long as the
            // text covers less of the cell than the fill does.
            std::map<QRgb, int> counts;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    ++counts[image.pixel(x, y)];
            return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                          })->first);
        };
        // The panel starts to throttle at 45 and shuts down at 60, so 61 is past the shutdown, 50
        // lies between the two and 40 is below both.
        const struct {
            int8_t celsius;
            Tessella::UserPalette::ColourRole role;
        } cases[] = {{61, Tessella::UserPalette::Error}, {50, Tessella::UserPalette::Warning}, {40, Tessella::UserPalette::Success}};
        for (const auto& c : cases) {
            SCOPED_TRACE(int(c.celsius));
            setTemperature(sensor, c.celsius);
            // The new reading goes through the manager's timer pass first, so that the cell is
            // painted from it and not from the previous case.
            manager.onTimer(true);
            view->viewport()->repaint();
            const QImage warmest = cellImage(DeviceTemperatureModel::WarmestColumn);
            const QColor level = palette.color(c.role);
            EXPECT_GT(countPixels(warmest, level), 10);
            EXPECT_EQ(countPixels(cellImage(DeviceTemperatureModel::CoolestColumn), level), 0)
                << "only the warmest reading is coloured";
            EXPECT_GE(contrastRatio(level, fill(warmest)), 4.5)
                << qPrintable(level.name()) << " on " << qPrintable(fill(warmest).name());
        }
    }
}

} // namespace
