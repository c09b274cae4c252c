/*
 * Puts a GDTF file into the user's library for the length of one case. SetUp writes the file and
 * rescans, a case then calls openBars to write and open its show, and TearDown removes the file
 * and rescans again.
 */
#include "operator_beam_bar_show.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <utility>

namespace Operator {

BeamBarShowTest::BeamBarShowTest(QStringList gdtfModes)
    : m_gdtfModes(std::move(gdtfModes))
{
}

void BeamBarShowTest::SetUp()
{
    OperatorTest::SetUp();
    // A fatal assertion in the base only leaves the base's own SetUp, so it has to be tested for
    // before program() is used here.
    if (HasFatalFailure())
        return;
    PreferencesManager::instance()->setValue(PreferencesManager::GdtfSpec, QVariantMap());
    ASSERT_TRUE(QDir().mkpath(AppPaths::userLibraryFolder()));
    m_gdtf = QDir(AppPaths::userLibraryFolder()).filePath(QStringLiteral("Beam_Bar.gdtf"));
    ASSERT_TRUE(MvrTestFiles::writeGdtf(m_gdtf, m_gdtfModes));
    ASSERT_TRUE(program().application()->rescanUserGdtfLibrary(false));
}

void BeamBarShowTest::TearDown()
{
    QFile::remove(m_gdtf);
    // Rescanned after the removal, and before the base is torn down, as it still goes through
    // program().
    program().application()->rescanUserGdtfLibrary(false);
    OperatorTest::TearDown();
}

void BeamBarShowTest::openBars(int count)
{
    WallShow bars;
    bars.type = QStringLiteral("2.3.7");
    // A count of 3 gives the grid "3x1".
    bars.grid = QStringLiteral("%1x1").arg(count);
    QString error;
    const QString path = program().writeShow(bars, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
}

} // namespace Operator
