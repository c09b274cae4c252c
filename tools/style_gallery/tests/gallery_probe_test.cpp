// Runs the gallery on the offscreen platform at 96 and 144 DPI and probes pixels of the
// images it writes: window background, checked check box and disabled text per theme.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// Reads lines such as "window_blank 10 20 40 20" into rectangles by name. A file that cannot be
// opened gives an empty map, and lines without exactly five fields are skipped.
QMap<QString, QRect> readRegions(const QString &path)
{
    QMap<QString, QRect> regions;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return regions;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(' ', Qt::SkipEmptyParts);
        if (fields.size() == 5)
            regions.insert(fields[0], QRect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(), fields[4].toInt()));
    }
    return regions;
}

// True as soon as one pixel has exactly this colour, alpha left aside. The region is clipped to
// the image first, so no pixel outside is read; an empty region gives false.
bool regionHolds(const QImage &image, const QRect &region, const QColor &colour)
{
    const QRect inside = region.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

// The parameter is the DPI the gallery is run at.
class GalleryProbeTest : public ::testing::TestWithParam<int>
{
};

} // namespace

// Runs the real program in a temporary folder, then checks its files. Without --theme it renders
// both themes, so one run serves all the probes.
TEST_P(GalleryProbeTest, ImagesShowTheThemeColours)
{
    const int dpi = GetParam();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess gallery;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process needs both variables before it starts, as Qt reads them while the
    // application is set up.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_FONT_DPI", QString::number(dpi));
    gallery.setProcessEnvironment(env);
    gallery.start(STYLE_GALLERY_PATH, {"--out", out.path()});
    // Also false when the program could not be started.
    ASSERT_TRUE(gallery.waitForFinished(60000));
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();

    struct Probe
    {
        const char *theme;
        const char *region;
        const char *colour;
    };
    const Probe probes[] = {
        {"dark", "window_blank", "#181C21"},
        {"light", "window_blank", "#EEEFF0"},
        {"dark", "check_box.checked", "#227CC2"},
        {"light", "check_box.checked", "#227CC2"},
        {"dark", "disabled_label", "#77808A"},
        {"dark", "real_check_box", "#227CC2"},
        {"light", "disabled_label", "#A9AFB6"},
    };
    // A missing image or region ends the test, while a wrong colour is recorded and the next probe
    // still runs.
    for (const Probe &p : probes) {
        SCOPED_TRACE(std::string(p.theme) + " " + p.region + " at " + std::to_string(dpi) + " dpi");
        const QString base = QStringLiteral("%1/gallery_%2_%3dpi").arg(out.path(), p.theme).arg(dpi);
        const QImage image(base + ".png");
        ASSERT_FALSE(image.isNull());
        const auto regions = readRegions(base + ".txt");
        ASSERT_TRUE(regions.contains(p.region));
        EXPECT_TRUE(regionHolds(image, regions.value(p.region), QColor(p.colour)));
    }

    // At 144 DPI the cells are half as large again as at 96.
    const auto regions = readRegions(QStringLiteral("%1/gallery_dark_%2dpi.txt").arg(out.path()).arg(dpi));
    // 34 at 96 DPI and 51 at 144, the same truncation as in the cell's size hint.
    EXPECT_EQ(regions.value("push_button.rest").height(), int(34 * dpi / 96.0));

    // The rest of a disabled check box is not the checked colour.
    const QImage dark(QStringLiteral("%1/gallery_dark_%2dpi.png").arg(out.path()).arg(dpi));
    EXPECT_FALSE(regionHolds(dark, regions.value("check_box.rest"), QColor("#227CC2")));
}

INSTANTIATE_TEST_SUITE_P(Dpi, GalleryProbeTest, ::testing::Values(96, 144));
