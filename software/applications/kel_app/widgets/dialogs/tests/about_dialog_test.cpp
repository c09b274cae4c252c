/*
 * Tests the About dialog in two ways. Date parsing and the revision line are checked through
 * tables of inputs passed to static functions, without a window. The remaining tests show a real
 * dialog, compare its labels with the build information, and send it theme and language events
 * directly. Those tests set the device type and the theme search path before constructing the
 * dialog, because the expected title and the logo depend on them.
 */
#include "about_dialog.h"

#include "kel_app/main/build_info.h"
#include "kel_app/main/services/controller_model.h"

#include "events/style_events.h"
#include "labels/static_svg_widget.h"
#include "pylon_core/version/software_version.h"

#include "theme/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The compiler pads a one-digit day with a blank; the build configuration may pad it with a zero.
TEST(AboutDialogTest, ReadsTheBuildDate)
{
    struct Case {
        QString text;
        QDate date;
    };
    // Blank-padded and zero-padded days must give the same date, and outer blanks are ignored.
    // Text in another format, or none, must give a null date.
    const Case cases[] = {
        {QStringLiteral("Sep 25 2024"), QDate(2024, 9, 25)},
        {QStringLiteral("Dec  5 2026"), QDate(2026, 12, 5)},
        {QStringLiteral("Dec 05 2026"), QDate(2026, 12, 5)},
        {QStringLiteral("  Jan  1 2025 "), QDate(2025, 1, 1)},
        {QStringLiteral("2026-12-05"), QDate()},
        {QString(), QDate()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AboutDialog::parseBuildDate(c.text), c.date) << c.text.toStdString();
}

TEST(AboutDialogTest, RevisionTextInTheDialogsLocale)
{
    struct Case {
        QString revision;
        QString date;
        QLocale locale;
        QString text;
    };
    // The month name follows the locale and the day keeps two digits. The "%2%3" revision must
    // come out literally, so inserted text may not be taken for placeholders. An unreadable date
    // leaves nothing between its two blanks.
    const Case cases[] = {
        {QStringLiteral("1a2b3c4"), QStringLiteral("Dec  5 2026"), QLocale::c(),
         QStringLiteral("Revision 1a2b3c4 December 05 2026 09:08:07")},
        {QStringLiteral("1a2b3c4"), QStringLiteral("Mar  5 2026"), QLocale(QLocale::German),
         QStringLiteral("Revision 1a2b3c4 M\u00E4rz 05 2026 09:08:07")},
        {QStringLiteral("%2%3"), QStringLiteral("Dec 15 2026"), QLocale::c(),
         QStringLiteral("Revision %2%3 December 15 2026 09:08:07")},
        {QStringLiteral("1a2b3c4"), QStringLiteral("no date"), QLocale::c(), QStringLiteral("Revision 1a2b3c4  09:08:07")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AboutDialog::revisionText(c.revision, c.date, QStringLiteral("09:08:07"), c.locale), c.text);
}

TEST(AboutDialogTest, ShowsProgramAndBuild)
{
    Platform::initDeviceType(Platform::R6_UD);
    // File names that start with "tessella:" are resolved through this path.
    QDir::setSearchPaths(QStringLiteral("tessella"), Tessella::themeSearchPaths(Tessella::Theme::Dark));
    AboutDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About T6"));
    EXPECT_EQ(dialog.titleLabel()->text(), QStringLiteral("R6-UD System Controller"));
    EXPECT_EQ(dialog.versionLabel()->text(),
              QStringLiteral("Version ") + Pylon::SoftwareVersion::toString(Pylon::SoftwareVersion::program(), true));
    EXPECT_TRUE(dialog.revisionLabel()->text().startsWith(QStringLiteral("Revision ") + BuildInfo::commitId() + ' '));
    EXPECT_TRUE(dialog.revisionLabel()->text().endsWith(' ' + BuildInfo::buildTime()));
    EXPECT_FALSE(AboutDialog::parseBuildDate(BuildInfo::buildDate()).isNull()) << "the build's own date is readable";
    EXPECT_GE(dialog.width(), 420);
    // Grabbing renders the widget at once, so the cached pixmap can be checked without waiting for
    // the window to be painted.
    dialog.logo()->grab();
    EXPECT_FALSE(dialog.logo()->cachedPixmap().isNull()) << "the logo is drawn";
}

TEST(AboutDialogTest, FollowsThemeTranslationAndHeight)
{
    Platform::initDeviceType(Platform::R6_UD);
    QDir::setSearchPaths(QStringLiteral("tessella"), Tessella::themeSearchPaths(Tessella::Theme::Dark));
    AboutDialog dialog;
    dialog.show();
    // Counted relative to the loads so far, since building and showing the dialog may already have
    // loaded the logo.
    const int loads = dialog.logoLoads();
    Tessella::ThemeChangeEvent theme(Tessella::Theme::Light);
    QCoreApplication::sendEvent(&dialog, &theme);
    EXPECT_EQ(dialog.logoLoads(), loads + 1);

    // The event is sent by hand, and sendEvent() returns after it has been handled, so the label
    // can be read straight away. The month is taken from the real build date, which changes from
    // build to build.
    dialog.setLocale(QLocale(QLocale::German));
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&dialog, &languageChange);
    const QDate built = AboutDialog::parseBuildDate(BuildInfo::buildDate());
    EXPECT_TRUE(dialog.revisionLabel()->text().contains(QLocale(QLocale::German).monthName(built.month())));

    // The resize keeps the old width and changes the height, yet the width must end up at 97 as
    // well: the logo stays square.
    dialog.logo()->resize(dialog.logo()->width(), 97);
    EXPECT_EQ(dialog.logo()->width(), 97);
    EXPECT_EQ(dialog.logo()->minimumWidth(), 97);
}

} // namespace
