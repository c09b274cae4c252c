// Writes a full-scale show for the plan and draws its plans to PNG files; for tests and
// reviewers, not shipped.

#include "plan_shots.h"
#include "wall_show.h"
#include "plan_selection_service.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "icon_registry.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "theme/apply_theme.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>
#include <exception>

namespace {

// Filled in a fixed order: the database exists first, then the fixture types are in the library,
// and only then is the show populated and saved. A failure does not show in the return value,
// which is 0; an exception from any step goes up to main, which prints it and returns 1.
int makeShow(const QString &path, QTextStream &out)
{
    // The returned id is the handle by which the same database is fetched again below for saving.
    const uint32_t id = Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()),
                                                Archive::showArrayTable());
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::FullShowCounts counts;
    // Asks for every layer kind, as the help text of make-show promises.
    counts.planLayerKinds = true;
    ShowObjectsTest::populateFullShow(counts);
    Archive::getDatabase(id).saveTo(path, Archive::ShowFileVersion, 1, 1, true);
    out << "written: " << path << "\n";
    return 0;
}

// Reads the show into a new database, has planShot draw it and writes the picture. Returns 1 when
// there is no image or the file cannot be written; what the opening throws is left to main.
int shot(const QString &showPath, const QString &imagePath, const ShotOptions &options, QTextStream &out,
         QTextStream &err)
{
    const uint32_t id = Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()),
                                                Archive::showArrayTable());
    Archive::OpenRequest request;
    request.path = showPath;
    request.version = Archive::ShowFileVersion;
    Archive::getDatabase(id).open(request);
    QString error;
    // The Setup plan follows the program's selection, as in the program.
    PlanSelectionService::start();
    // The error text is read only when the image is null, which is how planShot reports a show it
    // cannot draw.
    const QImage image = planShot(options, &error);
    // Stopped before the result is looked at, so that the two error returns below and the normal
    // end all leave with the service stopped.
    PlanSelectionService::stop();
    if (image.isNull()) {
        err << "plan_tool: " << error << "\n";
        return 1;
    }
    // The format is named here, so the suffix of the path does not choose it: a path ending in
    // .jpg still gets PNG data.
    if (!image.save(imagePath, "PNG")) {
        err << "plan_tool: cannot write " << imagePath << "\n";
        return 1;
    }
    // The size is taken from the image and not from --size, because a malformed --size falls back
    // to the default.
    out << "written: " << imagePath << " (" << image.width() << "x" << image.height() << ")\n";
    return 0;
}

} // namespace

// A command is chosen by its word and its number of arguments together. The commands return 0 when
// the file was written and 1 when the work failed; arguments that the checks here turn down give
// 2.
int main(int argc, char *argv[])
{
    // Has to come before QApplication, whose constructor loads the platform plugin. Offscreen lets
    // the tool draw on a machine without a display; a platform the caller has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "make-show <show>: writes a full-scale show with every layer kind.\n"
        "make-wall <show>: writes a wall of one library type fed by the screen (--library, --type, --grid).\n"
        "shot <show> <png>: draws a plan of the show."));
    parser.addHelpOption();
    const QCommandLineOption plan(QStringLiteral("plan"), QStringLiteral("setup or live (default setup)."),
                                  QStringLiteral("plan"), QStringLiteral("setup"));
    // Only the exact word "light" gives the light theme, any other value the dark one. planShot
    // applies the same rule, so the widget style and the plan's colours agree.
    const QCommandLineOption theme(QStringLiteral("theme"), QStringLiteral("dark or light (default dark)."),
                                   QStringLiteral("theme"), QStringLiteral("dark"));
    // The default 0 is not a zoom of its own: planShot takes it as the request to fit the plan
    // into the view.
    const QCommandLineOption zoom(QStringLiteral("zoom"), QStringLiteral("Zoom in percent (default: fit)."),
                                  QStringLiteral("percent"), QStringLiteral("0"));
    const QCommandLineOption select(QStringLiteral("select"), QStringLiteral("Selects the first N fixtures."),
                                    QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("Live display mode 0 to 6 (default 1)."),
                                  QStringLiteral("mode"), QStringLiteral("1"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Image size WxH (default 1600x900)."),
                                  QStringLiteral("size"), QStringLiteral("1600x900"));
    const QCommandLineOption noFrame(QStringLiteral("no-frame"), QStringLiteral("The video seam has no frame."));
    const QCommandLineOption library(QStringLiteral("library"), QStringLiteral("make-wall: device-type library folder."),
                                     QStringLiteral("folder"));
    const QCommandLineOption type(QStringLiteral("type"), QStringLiteral("make-wall: type key manufacturer.series.product."),
                                  QStringLiteral("key"));
    const QCommandLineOption grid(QStringLiteral("grid"), QStringLiteral("make-wall: columns x rows (default 4x2)."),
                                  QStringLiteral("CxR"), QStringLiteral("4x2"));
    const QCommandLineOption canvas(QStringLiteral("canvas"), QStringLiteral("make-wall: canvas and screen area WxH (default 1024x768)."),
                                    QStringLiteral("WxH"), QStringLiteral("1024x768"));
    const QCommandLineOption origin(QStringLiteral("origin"), QStringLiteral("make-wall: wall's top-left in canvas pixels X,Y."),
                                    QStringLiteral("X,Y"), QStringLiteral("0,0"));
    const QCommandLineOption globalArtNet(QStringLiteral("global-artnet"),
                                          QStringLiteral("make-wall: global control on this Art-Net universe, address 1."),
                                          QStringLiteral("universe"));
    // The default of -1 keeps a missing option apart from an end level of 0 percent.
    const QCommandLineOption thermalEnd(QStringLiteral("thermal-end-level"),
                                        QStringLiteral("make-wall: global thermal throttling on, with this end level in percent."),
                                        QStringLiteral("percent"), QStringLiteral("-1"));
    const QCommandLineOption extra(QStringLiteral("extra"),
                                   QStringLiteral("make-wall: N fixtures of another library type in a row below the wall."),
                                   QStringLiteral("M.S.P:N"));
    parser.addOptions({plan, theme, zoom, select, mode, size, noFrame, library, type, grid, canvas, origin, globalArtNet,
                       thermalEnd, extra});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("make-show or shot"));
    // Ends the program itself for --help and for unknown options, so the code below sees only
    // options declared above.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = parser.positionalArguments();
    // Done once for all commands and before any database is created, since each command builds or
    // reads show objects.
    ShowObjects::registerShowTypes();
    Tessella::registerResources();
    Icons::registerResources();
    // The icons' search paths and the style of the chosen theme, as the program has them.
    Tessella::applyTheme(parser.value(theme) == QStringLiteral("light") ? Tessella::Theme::Light
                                                                        : Tessella::Theme::Dark);
    // The commands may throw, for example when a show cannot be opened. Catching here turns that
    // into one line on stderr and exit code 1.
    try {
        // The count includes the command word: 2 is the command and one path, 3 the command and
        // two.
        if (arguments.size() == 2 && arguments[0] == QStringLiteral("make-show"))
            return makeShow(arguments[1], out);
        if (arguments.size() == 2 && arguments[0] == QStringLiteral("make-wall")) {
            WallShowSettings wall;
            wall.libraryFolder = parser.value(library);
            // A key such as 1.2.3 gives three parts. Without --type the value is empty and splits
            // into a single empty part, which the size check below refuses.
            const QStringList key = parser.value(type).split(QLatin1Char('.'));
            const QStringList cr = parser.value(grid).split(QLatin1Char('x'));
            const QStringList wh = parser.value(canvas).split(QLatin1Char('x'));
            const QStringList xy = parser.value(origin).split(QLatin1Char(','));
            // Checked before the parts are indexed, so that key[2] or cr[1] cannot run past the
            // end of its list. Grid, canvas and origin have defaults of the right form, so only
            // --library and --type must be given.
            if (wall.libraryFolder.isEmpty() || key.size() != 3 || cr.size() != 2 || wh.size() != 2 || xy.size() != 2) {
                err << "plan_tool: make-wall needs --library, --type M.S.P, --grid CxR, --canvas WxH, --origin X,Y\n";
                return 2;
            }
            wall.manufacturer = uint16_t(key[0].toUInt());
            wall.series = uint16_t(key[1].toUInt());
            wall.product = uint16_t(key[2].toUInt());
            wall.columns = cr[0].toInt();
            wall.rows = cr[1].toInt();
            wall.canvas = QSize(wh[0].toInt(), wh[1].toInt());
            wall.origin = QPoint(xy[0].toInt(), xy[1].toInt());
            // This option has no default: when it is absent the text is empty and toInt makes it
            // 0.
            wall.artNetUniverse = parser.value(globalArtNet).toInt();
            wall.thermalEndLevel = parser.value(thermalEnd).toInt();
            // Without --extra the extra fields keep the values WallShowSettings starts with.
            if (parser.isSet(extra)) {
                const QStringList typeCount = parser.value(extra).split(QLatin1Char(':'));
                // value() gives an empty string for an index past the end, so the parts can be
                // read before their number is checked.
                const QStringList extraKey = typeCount.value(0).split(QLatin1Char('.'));
                bool counted = false;
                wall.extraCount = typeCount.value(1).toInt(&counted);
                // 1.2.3:5 passes with a count of 5. 1.2.3 has no count, 1.2:5 has a short key and
                // 1.2.3:0 asks for no fixture, so all three are refused.
                if (typeCount.size() != 2 || extraKey.size() != 3 || !counted || wall.extraCount < 1) {
                    err << "plan_tool: --extra takes M.S.P:N\n";
                    return 2;
                }
                wall.extraManufacturer = uint16_t(extraKey[0].toUInt());
                wall.extraSeries = uint16_t(extraKey[1].toUInt());
                wall.extraProduct = uint16_t(extraKey[2].toUInt());
            }
            QString error;
            if (!writeWallShow(arguments[1], wall, &error)) {
                err << "plan_tool: " << error << "\n";
                return 1;
            }
            out << "written: " << arguments[1] << "\n";
            return 0;
        }
        if (arguments.size() == 3 && arguments[0] == QStringLiteral("shot")) {
            ShotOptions options;
            options.plan = parser.value(plan);
            options.theme = parser.value(theme);
            // Text that is not a number becomes 0, which means fit for the zoom and no selection
            // for --select.
            options.zoom = parser.value(zoom).toInt();
            options.selectFirst = parser.value(select).toInt();
            options.liveMode = parser.value(mode).toInt();
            options.noFrame = parser.isSet(noFrame);
            const QStringList wh = parser.value(size).split(QLatin1Char('x'));
            // Unlike the sizes of make-wall, a wrong one here is no error: 320x180 is taken, while
            // 320 or 0x180 leaves the 1600x900 of ShotOptions.
            if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0)
                options.size = QSize(wh[0].toInt(), wh[1].toInt());
            return shot(arguments[1], arguments[2], options, out, err);
        }
    } catch (const std::exception &e) {
        err << "plan_tool: " << e.what() << "\n";
        return 1;
    }
    // Reached when no command matched, which includes a known command with the wrong number of
    // arguments. showHelp ends the process with code 2, so nothing is returned after it.
    parser.showHelp(2);
}
