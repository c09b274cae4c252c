// Writes a full-scale show for the plan and draws its plans to PNG files; for tests and
// reviewers, not shipped.

#include "plan_shots.h"
#include "plan_selection_service.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "icon_registry.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "theme/apply_theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>
#include <exception>

namespace {

int makeShow(const QString &path, QTextStream &out)
{
    const uint32_t id = Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")),
                                                Archive::showArrayTable());
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::FullShowCounts counts;
    counts.planLayerKinds = true;
    ShowObjectsTest::populateFullShow(counts);
    Archive::getDatabase(id).saveTo(path, Archive::ShowFileVersion, 1, 1, true);
    out << "written: " << path << "\n";
    return 0;
}

int shot(const QString &showPath, const QString &imagePath, const ShotOptions &options, QTextStream &out,
         QTextStream &err)
{
    const uint32_t id = Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")),
                                                Archive::showArrayTable());
    Archive::OpenRequest request;
    request.path = showPath;
    request.version = Archive::ShowFileVersion;
    Archive::getDatabase(id).open(request);
    QString error;
    // The Setup plan follows the program's selection, as in the program.
    PlanSelectionService::start();
    const QImage image = planShot(options, &error);
    PlanSelectionService::stop();
    if (image.isNull()) {
        err << "plan_tool: " << error << "\n";
        return 1;
    }
    if (!image.save(imagePath, "PNG")) {
        err << "plan_tool: cannot write " << imagePath << "\n";
        return 1;
    }
    out << "written: " << imagePath << " (" << image.width() << "x" << image.height() << ")\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "make-show <show>: writes a full-scale show with every layer kind.\n"
        "shot <show> <png>: draws a plan of the show."));
    parser.addHelpOption();
    const QCommandLineOption plan(QStringLiteral("plan"), QStringLiteral("setup or live (default setup)."),
                                  QStringLiteral("plan"), QStringLiteral("setup"));
    const QCommandLineOption theme(QStringLiteral("theme"), QStringLiteral("dark or light (default dark)."),
                                   QStringLiteral("theme"), QStringLiteral("dark"));
    const QCommandLineOption zoom(QStringLiteral("zoom"), QStringLiteral("Zoom in percent (default: fit)."),
                                  QStringLiteral("percent"), QStringLiteral("0"));
    const QCommandLineOption select(QStringLiteral("select"), QStringLiteral("Selects the first N fixtures."),
                                    QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("Live display mode 0 to 6 (default 1)."),
                                  QStringLiteral("mode"), QStringLiteral("1"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Image size WxH (default 1600x900)."),
                                  QStringLiteral("size"), QStringLiteral("1600x900"));
    const QCommandLineOption noFrame(QStringLiteral("no-frame"), QStringLiteral("The video seam has no frame."));
    parser.addOptions({plan, theme, zoom, select, mode, size, noFrame});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("make-show or shot"));
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = parser.positionalArguments();
    ShowObjects::registerShowTypes();
    Tessella::registerResources();
    Icons::registerResources();
    // The icons' search paths and the style of the chosen theme, as the program has them.
    Tessella::applyTheme(parser.value(theme) == QStringLiteral("light") ? Tessella::Theme::Light
                                                                        : Tessella::Theme::Dark);
    try {
        if (arguments.size() == 2 && arguments[0] == QStringLiteral("make-show"))
            return makeShow(arguments[1], out);
        if (arguments.size() == 3 && arguments[0] == QStringLiteral("shot")) {
            ShotOptions options;
            options.plan = parser.value(plan);
            options.theme = parser.value(theme);
            options.zoom = parser.value(zoom).toInt();
            options.selectFirst = parser.value(select).toInt();
            options.liveMode = parser.value(mode).toInt();
            options.noFrame = parser.isSet(noFrame);
            const QStringList wh = parser.value(size).split(QLatin1Char('x'));
            if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0)
                options.size = QSize(wh[0].toInt(), wh[1].toInt());
            return shot(arguments[1], arguments[2], options, out, err);
        }
    } catch (const std::exception &e) {
        err << "plan_tool: " << e.what() << "\n";
        return 1;
    }
    parser.showHelp(2);
}
