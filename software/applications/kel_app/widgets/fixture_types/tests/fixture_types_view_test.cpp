/*
 * Exercises the type picker and the series and size filters as live widgets over small libraries.
 * The picker tests use the program's shared library, because the view asks that instance for
 * custom sizes; the series tests load a library of their own from temporary files. Signal spies
 * check what listeners hear, and the proxy models' row counts show whether a filter took effect.
 * Tests that open a dialog or menu queue the answer first, because the opening call blocks until
 * it closes.
 */
#include "fixture_series_filter_widget.h"
#include "fixture_size_filter_widget.h"
#include "fixture_types_view.h"
#include "variable_size_dialog.h"

#include "appengine/tests/model_test_support.h"
#include "kel_app/appengine/fixture_type_filters.h"
#include "kel_app/appengine/fixture_types_model.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace ModelTest;

namespace {

// In this mode a broken model rule aborts the test program at once.
constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

// Reads the first argument of record i, so the spy must already hold more than i records.
FixtureTypeKey emitted(const QSignalSpy &spy, int i) { return spy.at(i).at(0).value<FixtureTypeKey>(); }

// Answers the next modal dialog or pop-up menu once the event loop runs it.
void answerNextModal(std::function<void(QWidget *)> answer)
{
    // Must be queued before the call that opens the window: the zero timer fires inside that
    // window's own event loop. A menu is a pop-up and not a modal widget, so pop-ups are looked
    // for first.
    QTimer::singleShot(0, [answer] {
        QWidget *modal = QApplication::activePopupWidget();
        if (!modal)
            modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        answer(modal);
    });
}

QRect rowRect(const FixtureTypesView &view, int row)
{
    // The result is in viewport coordinates, as both the mouse events and the menu signal expect.
    return view.listView()->visualRect(view.model()->index(row, 0));
}

// A view over the program's library with a variable-size type and a fixed one.
class TypesViewTest : public ShowModelTest
{
protected:
    void SetUp() override
    {
        ShowModelTest::SetUp();
        // The library is shared by the whole program, so templates left by earlier tests are
        // removed first.
        FixtureLibrary::instance().removeShowTemplates();
        // Strip yields two rows, one for its standard size 8x4 and one for "Strip custom". With
        // Tile below, the list starts with three rows.
        ASSERT_TRUE(FixtureLibrary::instance().addShowTemplate(variableType(kVariable, "Strip", {QSize(8, 4)}), 280));
        ASSERT_TRUE(FixtureLibrary::instance().addShowTemplate(makeType({kFixed, "Tile"}), 280));
        model = std::make_unique<FixtureTypesModel>(FixtureLibrary::instance());
        chain = std::make_shared<FixtureTypeSortModel>();
        chain->setSourceModel(model.get());
        chain->sort(0);
        view.resize(300, 400);
        view.setModel(chain);
        view.show();
        // Row rectangles and clicks need a shown, laid-out window. A failed ASSERT in SetUp keeps
        // the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    void TearDown() override
    {
        // Leaves the shared library empty of show templates for the next test.
        FixtureLibrary::instance().removeShowTemplates();
        ShowModelTest::TearDown();
    }

    int rowOfText(const QString &text) const
    {
        for (int r = 0; r < chain->rowCount(); ++r)
            if (chain->index(r, 0).data().toString() == text)
                return r;
        // -1 doubles as the proof that an entry is absent.
        return -1;
    }
    void click(int row, Qt::MouseButton button = Qt::LeftButton)
    {
        // Events go to the viewport, because that is the widget that receives the mouse in a
        // scrolling view.
        QTest::mouseClick(view.listView()->viewport(), button, {}, rowRect(view, row).center());
    }

    const FixtureTypeKey kVariable{7, 1, 1, 0};
    const FixtureTypeKey kFixed{7, 1, 2, 0};
    // The declaration order matters: members are destroyed in reverse, so the view goes first,
    // then the chain, and the source model last.
    std::unique_ptr<FixtureTypesModel> model;
    std::shared_ptr<FixtureTypeSortModel> chain;
    FixtureTypesView view;
};

// Checks both halves of the click rule: a press on an unchosen entry chooses it, and a press on
// the chosen one empties the picker with one signal carrying the empty key.
TEST_F(TypesViewTest, ClickChoosesAndSecondClickDeselects)
{
    QAbstractItemModelTester tester(chain.get(), kFatal);
    QSignalSpy selected(&view, &FixtureTypesView::fixtureSelected);
    const int tile = rowOfText("Tile");
    click(tile);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(emitted(selected, 0), kFixed);
    // Tile is made without a size here, so 4 x 2 is what makeType() gives by default.
    EXPECT_EQ(view.selectedSize(), QSize(4, 2));
    EXPECT_EQ(view.selectedFixtureType(), kFixed);

    click(tile);
    ASSERT_EQ(selected.count(), 2);
    EXPECT_TRUE(emitted(selected, 1).isNull());
    EXPECT_FALSE(view.hasSelection());
    EXPECT_FALSE(view.selectedSize().isValid());

    // Installing the same model again changes nothing.
    click(tile);
    selected.clear();
    // setModel() returns early for the model it already holds, so the choice made above survives.
    view.setModel(chain);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_TRUE(view.hasSelection());
}

// The style under the list, noting each label it is asked to draw, with its flags.
class LabelRecorder : public QProxyStyle
{
public:
    // A named base style keeps the drawing independent of the platform's default. The base style
    // draws through its proxy, so button labels arrive in drawItemText() below.
    LabelRecorder() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole role) const override
    {
        drawn.push_back({text, flags});
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
    // Mutable because the style's drawing functions are const.
    mutable std::vector<std::pair<QString, int>> drawn;
};

// What a label drawn with these flags shows: a shortcut mark is not drawn, "&&" is one "&".
QString shownText(const QString &text, int flags)
{
    if (!(flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic)))
        return text;
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        // Skips the mark and takes the character after it, so "R&&D" gives "R&D", while an
        // unescaped "R&D" would give "RD". A mark at the very end is dropped.
        if (text[i] == QLatin1Char('&') && ++i >= text.size())
            break;
        shown += text[i];
    }
    return shown;
}

// Type names read from outside files are shown on their buttons as written, "&" included.
TEST_F(TypesViewTest, ButtonsShowTheTypeNameAsWritten)
{
    // Covers a mark followed by a space, one followed by a letter, and a doubled one. "A && B"
    // must reach the style as "A &&&& B" to be shown as written.
    const QStringList names{QStringLiteral("Rock & Roll"), QStringLiteral("R&D Tile"), QStringLiteral("A && B")};
    for (int i = 0; i < names.size(); ++i)
        ASSERT_TRUE(FixtureLibrary::instance().addShowTemplate(
            makeType({FixtureTypeKey{7, 2, uint16_t(i + 1), 0}, names[i]}), 280));
    // The types were added straight to the library, so the model is told to read it again.
    model->reset();
    LabelRecorder recorder;
    // Set on the list itself, since the delegate draws with the style of the widget in its paint
    // option.
    view.listView()->setStyle(&recorder);
    // repaint() draws at once, while the recorder is still installed; a queued update would come
    // too late.
    view.listView()->viewport()->repaint();
    // A widget does not own its style, and the recorder is a local variable, so it is taken off
    // before the scope ends.
    view.listView()->setStyle(nullptr);
    QStringList shown;
    for (const auto &label : recorder.drawn)
        shown << shownText(label.first, label.second);
    // Only membership is tested, because the fixture's own Strip and Tile buttons are recorded
    // too.
    for (const QString &name : names)
        EXPECT_TRUE(shown.contains(name)) << "shown: " << qPrintable(shown.join(QStringLiteral(" | ")));
}

// Replacing the model must report the lost choice exactly once, through the clearSelection() call
// in setModel().
TEST_F(TypesViewTest, SwitchingModelsClearsTheChoice)
{
    click(rowOfText("Tile"));
    auto other = std::make_shared<FixtureSeriesFilterModel>();
    other->setSourceModel(model.get());
    QSignalSpy selected(&view, &FixtureTypesView::fixtureSelected);
    view.setModel(other);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_TRUE(emitted(selected, 0).isNull());
    EXPECT_FALSE(view.hasSelection());
    // The old model no longer drives the view.
    QSignalSpy later(&view, &FixtureTypesView::fixtureSelected);
    // Reordering the replaced chain must not reach listeners, as its selection connection was cut.
    chain->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(later.count(), 0);
}

// Rejecting the dialog goes through clearSelection(), so the custom row does not stay lit although
// the click had selected it.
TEST_F(TypesViewTest, CancelledCustomSizeLeavesNothingChosen)
{
    QSignalSpy selected(&view, &FixtureTypesView::fixtureSelected);
    // Queued before the click, because the dialog opens from within the mouse press and blocks
    // there.
    answerNextModal([](QWidget *dialog) {
        ASSERT_NE(qobject_cast<VariableSizeDialog *>(dialog), nullptr);
        static_cast<QDialog *>(dialog)->reject();
    });
    click(rowOfText("Strip custom"));
    ASSERT_GE(selected.count(), 1);
    // Only the last signal is checked: what counts is the state listeners are left with.
    EXPECT_TRUE(emitted(selected, selected.count() - 1).isNull());
    EXPECT_FALSE(view.hasSelection());
    // The three rows are Strip's standard size, its custom option and Tile.
    EXPECT_EQ(chain->rowCount(), 3) << "no entry added";
}

// Follows a custom size through its whole life: entered in the dialog, stored, selected as a row
// of its own, and removed through that row's menu.
TEST_F(TypesViewTest, SavedCustomSizeIsChosenAndItsMenuRemovesIt)
{
    QSignalSpy selected(&view, &FixtureTypesView::fixtureSelected);
    answerNextModal([](QWidget *widget) {
        auto *dialog = qobject_cast<VariableSizeDialog *>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->widthBox()->setValue(20);
        dialog->heightBox()->setValue(12);
        // This box decides whether the size is stored, which storedSizes() confirms below.
        dialog->addToLibraryBox()->setChecked(true);
        dialog->accept();
    });
    click(rowOfText("Strip custom"));
    const int saved = rowOfText("Strip 20x12");
    ASSERT_GE(saved, 0);
    EXPECT_EQ(storedSizes(kVariable), QVector<QSize>{QSize(20, 12)});
    EXPECT_EQ(view.selectedSize(), QSize(20, 12));
    // The signal carries the template key without the size; listeners get 20 x 12 from
    // selectedSize().
    EXPECT_EQ(emitted(selected, selected.count() - 1), kVariable);
    EXPECT_TRUE(view.listView()->selectionModel()->isSelected(chain->index(saved, 0)));

    // A plain entry has no menu; the saved size offers "Remove from Library".
    bool menuShown = false;
    // answerNextModal() fails when no window appears, and here none should, so this timer only
    // notes and closes a menu if there is one.
    QTimer::singleShot(0, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    emit view.listView()->customContextMenuRequested(rowRect(view, rowOfText("Tile")).center());
    // No menu loop has run the timer, so the events are processed by hand before the flag is read.
    QApplication::processEvents();
    EXPECT_FALSE(menuShown);

    answerNextModal([](QWidget *popup) {
        auto *menu = qobject_cast<QMenu *>(popup);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        // Triggered while the menu is still open, because the view forgets the entry's key once
        // the menu has closed.
        menu->actions().first()->trigger();
        menu->close();
    });
    emit view.listView()->customContextMenuRequested(rowRect(view, saved).center());
    // The removal must show both as a missing row and as an empty store.
    EXPECT_EQ(rowOfText("Strip 20x12"), -1);
    EXPECT_TRUE(storedSizes(kVariable).isEmpty());
}

// The question asked when placing a fixture returns its size to the caller and, unlike the
// picker's custom entry, offers no way to store it.
TEST_F(TypesViewTest, PlacementSizeQuestionKeepsNothing)
{
    answerNextModal([](QWidget *widget) {
        auto *dialog = qobject_cast<VariableSizeDialog *>(widget);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->addToLibraryBox()->isHidden());
        dialog->widthBox()->setValue(6);
        dialog->heightBox()->setValue(8);
        dialog->accept();
    });
    EXPECT_EQ(askPlacementSize(kVariable, &view), std::optional<QSize>(QSize(6, 8)));
    EXPECT_TRUE(storedSizes(kVariable).isEmpty());
    // No answer is queued for the fixed type: the call has to return without opening a dialog.
    EXPECT_FALSE(askPlacementSize(kFixed, &view).has_value()) << "a fixed type has no size question";
}

// Only a dimension with a feature to set it is asked for: a fixed one keeps the layer's own
// count, whatever range its details name, and a type with nothing to ask is offered no custom
// entry. The 100 x 8 layer's custom entry gives what the dialog's rows ask and the layer's own
// count for the rest.
TEST_F(TypesViewTest, CustomSizeAsksOnlyTheDimensionsAFeatureSets)
{
    using Details = VariableSizeInfo::Details;
    const Details freeWidth{10, 1, 200, 1};
    const Details freeHeight{11, 1, 16, 1};
    // Differs from freeHeight in the first value alone, so a result that changes between the two
    // does not come from the range.
    const Details fixedRange{255, 1, 16, 1}; // a range, but nothing sets it
    const Details setWithoutRange{10, 0, 0, 0};
    const Details none{};
    // NotAsked skips the placement question, NoQuestion expects it to return empty without a
    // dialog, and Asked expects a dialog and answers it.
    enum Question { NotAsked, NoQuestion, Asked };
    const struct
    {
        const char *name;
        Details width, height;
        bool offered;
        Question question;
        bool widthRow, heightRow;
        // For free width and fixed height the dialog gives 3 and the 100 x 8 layer gives 8, hence
        // 3 x 8; with the roles swapped it is 100 x 3.
        QSize placed; // with 3 in every row shown
    } cases[] = {
        {"free width, height fixed with a range", freeWidth, fixedRange, true, Asked, true, false, QSize(3, 8)},
        {"width fixed with a range, free height", fixedRange, freeHeight, true, Asked, false, true, QSize(100, 3)},
        {"both free", freeWidth, freeHeight, true, Asked, true, true, QSize(3, 3)},
        {"free width, height without details", freeWidth, none, true, Asked, true, false, QSize(3, 8)},
        {"nothing to ask: width without a range, height fixed", setWithoutRange, fixedRange, false, NotAsked, false,
         false, QSize()},
        {"both fixed with ranges", fixedRange, fixedRange, false, NoQuestion, false, false, QSize()},
    };
    const FixtureTypeKey key{7, 2, 1, 0};
    for (const auto &c : cases) {
        // Adds the case name to each failure, since all cases share the same checks.
        SCOPED_TRACE(c.name);
        FixtureTemplate type = makeType({key, "Bar", FixtureTemplate::Category_FIXTURE, FixtureTemplate::Shape_RECTANGLE,
                                         10.0, QSize(100, 8)});
        type.layers[0].variableSize.widthDetails = c.width;
        type.layers[0].variableSize.heightDetails = c.height;
        type.layers[0].variableSize.standardSizes = {{QSize(50, 8), std::nullopt}};
        // Every case uses the same key, so the previous case's template has to go before the new
        // one is added.
        FixtureLibrary::instance().removeShowTemplates();
        ASSERT_TRUE(FixtureLibrary::instance().addShowTemplate(type, 280));
        model->reset();
        const int custom = rowOfText("Bar custom");
        EXPECT_EQ(custom >= 0, c.offered);
        // In the custom row a height that will be asked for reads 1, while one that is not keeps
        // the layer's 8.
        if (custom >= 0)
            EXPECT_EQ(chain->index(custom, 0).data(FixtureTypesModel::PixelSizeRole).toSize().height(),
                      c.heightRow ? 1 : 8) << "a fixed height is the layer's own";

        if (c.question == NoQuestion)
            EXPECT_FALSE(askPlacementSize(key, &view).has_value());
        // The remaining checks need an open dialog, so the other kinds of case end here.
        if (c.question != Asked)
            continue;
        // Set inside the answer, so the check after the call proves that a dialog really opened.
        bool asked = false;
        answerNextModal([&](QWidget *widget) {
            auto *dialog = qobject_cast<VariableSizeDialog *>(widget);
            ASSERT_NE(dialog, nullptr);
            asked = true;
            // A dimension that is not asked for has no box at all: its accessor returns null.
            EXPECT_EQ(dialog->widthBox() != nullptr, c.widthRow);
            EXPECT_EQ(dialog->heightBox() != nullptr, c.heightRow);
            // Goes over both boxes and skips a missing one, so each row shown gets 3.
            for (QSpinBox *box : {dialog->widthBox(), dialog->heightBox()})
                if (box)
                    box->setValue(3);
            dialog->accept();
        });
        const std::optional<QSize> placed = askPlacementSize(key, &view);
        EXPECT_TRUE(asked);
        // An empty result becomes an invalid size, which equals none of the sizes expected in the
        // cases that get here.
        EXPECT_EQ(placed.value_or(QSize()), c.placed);
    }
}

// Selection from code must act like a click, with one signal and the size stored, until the view
// is made display-only.
TEST_F(TypesViewTest, ProgrammaticSelectionAndDisplayOnlyMode)
{
    QSignalSpy selected(&view, &FixtureTypesView::fixtureSelected);
    view.selectFixtureTypeOfSize(kVariable, QSize(8, 4));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(emitted(selected, 0), kVariable);
    EXPECT_EQ(view.selectedSize(), QSize(8, 4));

    // A size the type has no entry of clears the choice.
    view.selectFixtureTypeOfSize(kVariable, QSize(9, 9));
    // 9 x 9 gives no valid index, so selectIndex() falls back to clearSelection() and the empty
    // key goes out.
    EXPECT_TRUE(emitted(selected, selected.count() - 1).isNull());
    EXPECT_FALSE(view.hasSelection());

    view.setSelectionMode(QAbstractItemView::NoSelection);
    selected.clear();
    // The mode is tested before anything else, so this call neither selects Tile nor announces an
    // empty key.
    view.selectFixtureType(kFixed);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_FALSE(view.hasSelection());
}

// ------------------------------------------------------------------ series filter

QByteArray modelFile(FixtureTypeKey key, const QString &name, const QString &series)
{
    // Holds the same key, name and series as the XML below, so that checksum() is taken over what
    // the file states. A field changed in one place must change in the other.
    FixtureTemplate t;
    t.typeKey = key;
    t.name = t.shortName = name;
    t.seriesName = series;
    return "<?xml version=\"1.0\"?>\n<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\""
        + QByteArray::number(key.manufacturerId) + "\" SeriesId=\"" + QByteArray::number(key.seriesId)
        + "\" ProductId=\"" + QByteArray::number(key.productId) + "\"><Name>" + name.toUtf8() + "</Name><SeriesName>"
        + series.toUtf8() + "</SeriesName><Checksum>" + t.checksum().toLatin1()
        + "</Checksum><Category>Fixture</Category></T6Model>\n";
}

class SeriesFilterTest : public ShowModelTest
{
protected:
    void SetUp() override
    {
        ShowModelTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        write("manufacturers.xml",
              "<?xml version=\"1.0\"?><Manufacturers xmlns=\"fixtures.kel-wall.local\"><Manufacturer "
              "ManufacturerId=\"3\"><ManufacturerShortName>M</ManufacturerShortName><ManufacturerLongName>Maker"
              "</ManufacturerLongName></Manufacturer></Manufacturers>");
        // Two types in series Wide and one in Narrow, so the row counts 2 and 3 tell a filtered
        // list from the full one.
        write("a.xml", modelFile({3, 1, 1, 0}, "Alpha", "Wide"));
        write("b.xml", modelFile({3, 2, 1, 0}, "Beta", "Narrow"));
        write("c.xml", modelFile({3, 1, 2, 0}, "Gamma", "Wide"));
        QStringList errors;
        ASSERT_TRUE(seriesLibrary.load(dir.path(), errors)) << errors.join('\n').toStdString();
        model = std::make_unique<FixtureTypesModel>(seriesLibrary);
        // Sits between the model and the series filter so that a test can shorten the list with
        // setKeys(), which the widget sees as a change below its filter.
        keys = std::make_unique<LibraryKeyFilterModel>();
        keys->setSourceModel(model.get());
        filter = std::make_shared<FixtureSeriesFilterModel>();
        filter->setSourceModel(keys.get());
    }
    void write(const QString &name, const QByteArray &content)
    {
        // The file is closed when this local goes out of scope, so its content is on disk before
        // the library loads the folder.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QStringList items(const QComboBox *combo)
    {
        QStringList result;
        for (int i = 0; i < combo->count(); ++i)
            result << combo->itemText(i);
        return result;
    }

    // Product and variant are zero, as in the keys seriesSelected carries.
    const FixtureTypeKey kWide{3, 1, 0, 0};
    const FixtureTypeKey kNarrow{3, 2, 0, 0};
    // Declared from source to consumer: destruction runs backwards, so each proxy goes before the
    // model it reads, and the folder goes last.
    QTemporaryDir dir;
    FixtureLibrary seriesLibrary;
    std::unique_ptr<FixtureTypesModel> model;
    std::unique_ptr<LibraryKeyFilterModel> keys;
    std::shared_ptr<FixtureSeriesFilterModel> filter;
};

// With two series the widget adds "All Fixtures" and starts there, leaving the filter unset.
TEST_F(SeriesFilterTest, SeveralSeriesDefaultToAllFixtures)
{
    FixtureSeriesFilterWidget widget(&seriesLibrary, filter);
    QAbstractItemModelTester tester(widget.comboBox()->model(), kFatal);
    widget.retranslate();
    EXPECT_EQ(items(widget.comboBox()), (QStringList{"All Fixtures", "Narrow", "Wide"}));
    EXPECT_EQ(widget.comboBox()->currentText(), "All Fixtures");
    EXPECT_FALSE(filter->series().has_value());

    QSignalSpy chosen(&widget, &FixtureSeriesFilterWidget::seriesSelected);
    // Row 2 is Wide, which leaves Alpha and Gamma; going back to row 0 brings Beta back, for three
    // rows.
    widget.comboBox()->setCurrentIndex(2);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(emitted(chosen, 0), kWide);
    EXPECT_EQ(filter->rowCount(), 2);
    widget.comboBox()->setCurrentIndex(0);
    // The "All Fixtures" choice is announced with 0xFFFF in both series fields, although the
    // filter itself is cleared.
    EXPECT_EQ(emitted(chosen, 1), (FixtureTypeKey{0xFFFF, 0xFFFF, 0, 0}));
    EXPECT_EQ(filter->rowCount(), 3);
}

// Each case chooses Wide, changes the list under the filter, and checks what the widget falls back
// to.
TEST_F(SeriesFilterTest, FollowsChangesOfTheList)
{
    struct Case
    {
        const char *name;
        int keep;
        std::set<FixtureTypeKey> newList; // the template keys left in the source
        QStringList items;
        QString current;
        bool emits;
    };
    const Case cases[] = {
        {"one series: only it, chosen", 1, {{3, 2, 1, 0}}, {"Narrow"}, "Narrow", true},
        {"chosen series still there stays", 1, {{3, 1, 1, 0}, {3, 1, 2, 0}, {3, 2, 1, 0}}, {"All Fixtures", "Narrow", "Wide"},
         "Wide", true},
        {"keep off goes to the default", 0, {{3, 1, 1, 0}, {3, 1, 2, 0}, {3, 2, 1, 0}}, {"All Fixtures", "Narrow", "Wide"},
         "All Fixtures", true},
        {"empty list: no entry, filter off, nothing said", 1, {}, {}, "", false},
    };
    for (const Case &c : cases) {
        // Starts every case with Alpha and Beta, so both series are listed and Wide can be chosen.
        keys->setKeys({{3, 1, 1, 0}, {3, 2, 1, 0}});
        // The filter is shared by all cases, but each new widget resets it to the default choice
        // as it is built.
        FixtureSeriesFilterWidget widget(&seriesLibrary, filter);
        widget.keepSeriesOnSourceChange = c.keep;
        widget.comboBox()->setCurrentIndex(widget.comboBox()->findText("Wide"));
        // Created after Wide was chosen, so it records only what the list change causes.
        QSignalSpy chosen(&widget, &FixtureSeriesFilterWidget::seriesSelected);
        // An empty list is made with a key that none of the files has.
        keys->setKeys(c.newList.empty() ? std::set<FixtureTypeKey>{{9, 9, 9, 0}} : c.newList);
        EXPECT_EQ(items(widget.comboBox()), c.items) << c.name;
        EXPECT_EQ(widget.comboBox()->currentText(), c.current) << c.name;
        // Tests only whether a signal came, not how many.
        EXPECT_EQ(chosen.count() > 0, c.emits) << c.name;
        if (c.items.size() == 1) {
            // With Narrow alone there is no "All Fixtures" row, so the default is row 0 and the
            // filter holds that series: manufacturer 3, series 2.
            EXPECT_EQ(filter->series(), std::make_optional(std::make_pair(uint16_t(3), uint16_t(2)))) << c.name;
        }
        if (c.items.isEmpty()) {
            // Wide was set before the list emptied, so this shows that apply() lifted the filter
            // even though it sent no signal.
            EXPECT_FALSE(filter->series().has_value()) << c.name;
        }
    }
}

// ------------------------------------------------------------------ size filter

using SizeFilterTest = ShowModelTest;

// Checks that equal sizes share an entry, and that filling the combo box is itself enough to
// choose the first one.
TEST_F(SizeFilterTest, OneEntryPerPhysicalSizeAndTheFirstIsChosen)
{
    // Pitch times pixels gives the size: 0.25 x 6 by 0.25 x 2 is 1.5 x 0.5, and 0.5 x 3 by 0.5 x 1
    // in the next type is the same. Both pitches are exact in binary, so the exact comparison
    // merges them.
    add(makeType({{7, 1, 1, 0}, "A", 0, FixtureTemplate::Shape_RECTANGLE, 0.25, QSize(6, 2)}));
    add(makeType({{7, 1, 2, 0}, "B", 0, FixtureTemplate::Shape_RECTANGLE, 0.5, QSize(3, 1)})); // same 1.5 x 0.5
    add(makeType({{7, 1, 3, 0}, "C", 0, FixtureTemplate::Shape_RECTANGLE, 10.0, QSize(50, 50)}));
    FixtureTypesModel model(library);
    auto keysFilter = std::make_unique<LibraryKeyFilterModel>();
    keysFilter->setSourceModel(&model);
    auto filter = std::make_shared<FixtureSizeFilterModel>();
    filter->setSourceModel(keysFilter.get());
    QAbstractItemModelTester tester(filter.get(), kFatal);

    FixtureSizeFilterWidget widget(&library, filter);
    QStringList texts;
    for (int i = 0; i < widget.comboBox()->count(); ++i)
        texts << widget.comboBox()->itemText(i);
    EXPECT_EQ(texts, (QStringList{"1.5 x 0.5", "500 x 500"}));
    EXPECT_EQ(widget.selectedSize(), QSizeF(1.5, 0.5));
    // A and B pass the filter at once, because adding the first item already applied its size.
    EXPECT_EQ(filter->rowCount(), 2);

    QSignalSpy sizes(&widget, &FixtureSizeFilterWidget::sizeSelected);
    widget.comboBox()->setCurrentIndex(1);
    ASSERT_EQ(sizes.count(), 1);
    // Only C measures 500 x 500, from a pitch of 10 and 50 x 50 pixels.
    EXPECT_EQ(filter->rowCount(), 1);

    // A rebuilt list chooses its first size again.
    keysFilter->setKeys({{7, 1, 3, 0}});
    EXPECT_EQ(widget.comboBox()->count(), 1);
    EXPECT_EQ(widget.selectedSize(), QSizeF(500, 500));
    // A key no type has empties the list, so the combo box has no current entry and the size is
    // invalid.
    keysFilter->setKeys({{9, 9, 9, 0}});
    EXPECT_EQ(widget.comboBox()->count(), 0);
    EXPECT_FALSE(widget.selectedSize().isValid());
}

} // namespace
