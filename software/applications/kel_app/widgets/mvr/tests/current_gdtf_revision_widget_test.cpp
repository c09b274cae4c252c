/*
 * Tests the revision table against real GDTF files in a temporary folder. The fixture sets up a
 * small type library, a file library and a preferences store, and joins types and store in a
 * resolver; each test then builds its own widget on the resolver and the file library. Changes are
 * made through the combo boxes, the preferences or the folder, and read back through the model.
 * The row numbers used in the tests depend on the order of the types added in SetUp().
 */
#include "kel_app/widgets/mvr/current_gdtf_revision_widget.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_preferences.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/main/services/preferences_manager.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a type with one layer of a single pixel, enough for a listed type. A gdtf of nullopt
// means that no spec is defined, which the table words differently from a spec whose file is
// missing.
FixtureTemplate fixedType(const FixtureTypeKey &key, const QString &name, std::optional<QString> gdtf)
{
    FixtureTemplate t;
    t.typeKey = key;
    t.name = name;
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = layer.verticalPixels = 1;
    layer.horizontalPixelPitch = layer.verticalPixelPitch = 10;
    layer.shape = FixtureTemplate::Shape_RECTANGLE;
    t.layers = {layer};
    t.dmxModes.gdtfSpec = gdtf;
    return t;
}

class CurrentGdtfRevisionWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The three listed types cover one case each: a spec that matches two revisions, no spec
        // at all, and a spec without a file.
        types.addShowTemplate(fixedType({9, 1, 1, 0}, "A Wash", QString("Maker_Wash")), 280);
        types.addShowTemplate(fixedType({9, 1, 2, 0}, "B Blank", std::nullopt), 280);
        types.addShowTemplate(fixedType({9, 1, 3, 0}, "C Gone", QString("Nope")), 280);
        // Its spec is as good as that of "A Wash", so only the category can explain why the row is
        // absent.
        FixtureTemplate bridge = fixedType({9, 1, 4, 0}, "D Bridge", QString("Maker_Wash"));
        bridge.category = FixtureTemplate::Category_BRIDGE;
        types.addShowTemplate(bridge, 280);
        // Two revisions share the prefix Maker_Wash, and "Other" matches none of the types, so
        // choosing it is always a visible change. The files must exist before updateFolder() reads
        // the folder.
        for (const char *name : {"Maker_Wash@v2", "Maker_Wash@v1", "Other"})
            ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath(QString::fromLatin1(name) + ".gdtf"), {}));
        ASSERT_TRUE(library.updateFolder(dir.path()));
        resolver = std::make_unique<GdtfSpecResolver>(types, &store);
    }
    // Joins a column's texts with bars, so one comparison checks the number of rows, their order
    // and their content.
    QString column(CurrentGdtfRevisionModel *model, int column) const
    {
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, column).data().toString();
        return out.join('|');
    }

    // The resolver is built on types and store and is declared last: members are destroyed in
    // reverse order, so it goes before the objects it was given.
    FixtureLibrary types;
    QTemporaryDir dir;
    Gdtf::Library library;
    PreferencesManager store{nullptr};
    std::unique_ptr<GdtfSpecResolver> resolver;
};

TEST_F(CurrentGdtfRevisionWidgetTest, RowsShowTheSpecTheExportUses)
{
    CurrentGdtfRevisionWidget widget(resolver.get(), &library);
    widget.show();
    // Watches the model for breaches of the item model contract, and in Fatal mode aborts the test
    // at the first one.
    QAbstractItemModelTester tester(widget.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(column(widget.model(), 0), "A Wash|B Blank|C Gone"); // no bridge
    // Asks the library which revision comes first instead of assuming v1 or v2, since the test is
    // about the table using the same one.
    const QString first = library.specsWithPrefix("Maker_Wash").first().first;
    EXPECT_EQ(column(widget.model(), 1), first + "|Not defined|GDTF missing");
    EXPECT_FALSE(widget.model()->flags(widget.model()->index(0, 0)) & Qt::ItemIsSelectable);
    EXPECT_EQ(widget.model()->headerData(1, Qt::Horizontal).toString(), "GDTF Revision");
}

TEST_F(CurrentGdtfRevisionWidgetTest, ChoosingARevisionPinsItAtOnce)
{
    CurrentGdtfRevisionWidget widget(resolver.get(), &library);
    widget.show();
    // Row 1 is "B Blank", so the choice starts from an empty selection.
    auto *box = qobject_cast<QComboBox *>(widget.table()->indexWidget(widget.model()->index(1, 1)));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentIndex(), -1); // no spec for this type

    // The wheel passes an unfocused combo box by.
    QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent straight to the box, which has not been given focus. One notch down would move the
    // selection from -1 to 0 if the box accepted it.
    QCoreApplication::sendEvent(box, &wheel);
    EXPECT_EQ(box->currentIndex(), -1);

    QSignalSpy pinned(resolver->preferences(), &GdtfPreferences::preferredSpecChanged);
    box->setCurrentIndex(box->findText("Other"));
    // Exactly one signal: the box must neither miss the change nor store it twice.
    EXPECT_EQ(pinned.count(), 1);
    EXPECT_EQ(widget.model()->index(1, 1).data().toString(), "Other");
    // The first column carries the type's key under this role; it is the key under which the
    // preferences hold the pin.
    const auto key = widget.model()->index(1, 0).data(Qt::UserRole + 2).value<FixtureTypeKey>();
    EXPECT_EQ(resolver->preferences()->preferredSpec(key), QString("Other"));
    // Stored in the preferences: it outlives the widget.
    EXPECT_FALSE(store.value(PreferencesManager::GdtfSpec).toMap().isEmpty());
}

TEST_F(CurrentGdtfRevisionWidgetTest, NewLibraryFilesReachTheEditors)
{
    CurrentGdtfRevisionWidget widget(resolver.get(), &library);
    widget.show();
    // Row 2 names the spec "Nope", so this file turns it from missing to found while the widget is
    // already open.
    ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath("Nope.gdtf"), {}));
    ASSERT_TRUE(library.updateFolder(dir.path()));
    EXPECT_EQ(widget.model()->index(2, 1).data().toString(), "Nope");
    auto *box = qobject_cast<QComboBox *>(widget.table()->indexWidget(widget.model()->index(2, 1)));
    ASSERT_TRUE(box);
    // The three files from SetUp() plus the new one.
    EXPECT_EQ(box->count(), 4);
    EXPECT_EQ(box->currentText(), "Nope");
}

// A pin set or removed refreshes that row's revision cell alone: the other rows keep their
// combo boxes and no reset or layout change reaches the table.
TEST_F(CurrentGdtfRevisionWidgetTest, APinChangeRefreshesItsRowOnly)
{
    CurrentGdtfRevisionWidget widget(resolver.get(), &library);
    widget.show();
    CurrentGdtfRevisionModel *model = widget.model();
    // Looks the box up anew on each call, so an editor that was replaced in the meantime would be
    // noticed.
    const auto box = [&](int row) { return qobject_cast<QComboBox *>(widget.table()->indexWidget(model->index(row, 1))); };
    const auto key = [&](int row) { return model->index(row, 0).data(Qt::UserRole + 2).value<FixtureTypeKey>(); };
    QVector<QComboBox *> editors;
    for (int row = 0; row < model->rowCount(); ++row)
        editors << box(row);
    // Without this check, the final comparison could pass by comparing null with null.
    ASSERT_FALSE(editors.contains(nullptr));

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    GdtfPreferences *prefs = resolver->preferences();
    const QString firstWash = library.specsWithPrefix("Maker_Wash").first().first;
    struct Step {
        const char *what;
        std::function<void()> act;
        int row;
        QString shown;
    };
    // The order matters: the last step removes the pin that the first one set on row 2, which
    // brings its text back to "GDTF missing".
    const Step steps[] = {
        {"pinned by another caller", [&] { prefs->setPreferredSpec(QStringLiteral("Other"), key(2)); }, 2,
         QStringLiteral("Other")},
        {"pinned in the row's combo box", [&] { box(1)->setCurrentIndex(box(1)->findText(firstWash)); }, 1, firstWash},
        {"pin removed", [&] { prefs->removePreferredSpec(key(2)); }, 2, QStringLiteral("GDTF missing")},
    };
    for (const Step &step : steps) {
        // Cleared before each step, so the count of one belongs to that step alone.
        changed.clear();
        step.act();
        ASSERT_EQ(changed.count(), 1) << step.what;
        // Arguments 0 and 1 of dataChanged are the corners of the changed range; both being the
        // same cell proves that nothing else was refreshed.
        const auto topLeft = changed.first().at(0).value<QModelIndex>();
        const auto bottomRight = changed.first().at(1).value<QModelIndex>();
        EXPECT_EQ(topLeft, model->index(step.row, 1)) << step.what;
        EXPECT_EQ(bottomRight, model->index(step.row, 1)) << step.what;
        EXPECT_EQ(model->index(step.row, 1).data().toString(), step.shown) << step.what;
    }
    // These two spies are not cleared between the steps, so zero holds for the whole sequence.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(layout.count(), 0);
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_EQ(box(row), editors[row]) << "row " << row;
}

} // namespace
