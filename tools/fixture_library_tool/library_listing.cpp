/*
 * Loads fixture folders into one library and writes a text listing of the result. Each folder is
 * reported first, with its errors and the debug output caught while it loaded; manufacturers,
 * fixture types and aliases follow, taken from all folders together. The debug lines pass through
 * a list shared by the whole file and a handler swapped for the time of loading, so two listings
 * must not run at once.
 */
#include "library_listing.h"

#include "fixture_library/fixture_library.h"

#include "pylon_core/log/debug_print.h"

#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// At file level because the handler is given only the text and has no other way to reach the
// caller.
QStringList debugLines;

void collectDebugLine(const char *text)
{
    // Trimmed because the listing adds its own indent and line end.
    debugLines.append(QString::fromUtf8(text).trimmed());
}

QString shapeName(uint16_t shape)
{
    switch (shape) {
    case FixtureTemplate::Shape_RECTANGLE: return QStringLiteral("Rectangle");
    case FixtureTemplate::Shape_FLEXIBLE: return QStringLiteral("Flexible");
    case FixtureTemplate::Shape_SINGLE_PIXEL: return QStringLiteral("SinglePixel");
    case FixtureTemplate::Shape_FREE_PIXEL: return QStringLiteral("FreePixel");
    // A value without a case of its own is still listed, by its number.
    default: return QStringLiteral("shape %1").arg(shape);
    }
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Describes one variable dimension, with a leading space so that width and height can be joined. A
// range of 10 to 50 in steps of 5 on feature 3 gives " width 10..50 step 5 (feature 3)".
QString detailsText(const char *what, const VariableSizeInfo::Details &details)
{
    // With this id nothing is written, so a layer that varies only in width shows no height.
    if (details.featureId == 255)
        return QString();
    if (!details.hasRange())
        return QStringLiteral(" %1 set by feature %2").arg(QLatin1String(what)).arg(details.featureId);
    return QStringLiteral(" %1 %2..%3 step %4 (feature %5)")
        .arg(QLatin1String(what))
        .arg(details.minimum)
        .arg(details.maximum)
        .arg(details.step)
        .arg(details.featureId);
}

void printTemplate(QTextStream &out, const FixtureTemplate &t)
{
    out << t.typeKey.toString() << "  " << t.name;
    // The short name is shown only where it adds something to the name.
    if (t.shortName != t.name)
        out << " [" << t.shortName << "]";
    out << "  series \"" << t.seriesName << "\"  layers " << t.numLayers() << "  features " << t.features.size();
    if (t.hasDmxModes())
        out << "  DMX modes " << t.dmxModes.modes.size();
    if (t.fromShow)
        out << "  (from show)";
    out << "\n";
    for (int n = 0; n < t.numLayers(); ++n) {
        const FixtureTemplate::Layer &layer = t.layers[n];
        const QSizeF physical = t.layerPhysicalSize(n, std::nullopt);
        out << "    layer " << n;
        if (!layer.name.isEmpty())
            out << " \"" << layer.name << "\"";
        out << ": " << shapeName(layer.shape) << " " << layer.horizontalPixels << "x" << layer.verticalPixels
            << " px, pitch " << layer.horizontalPixelPitch << " x " << layer.verticalPixelPitch << " mm, "
            << physical.width() << " x " << physical.height() << " mm";
        if (!layer.colourCalibration.banks.isEmpty())
            out << ", calibration banks " << layer.colourCalibration.banks.size();
        out << "\n";
        const VariableSizeInfo &variable = layer.variableSize;
        if (variable.isVariable()) {
            out << "      sizes:" << detailsText("width", variable.widthDetails)
                << detailsText("height", variable.heightDetails);
            // Standard sizes follow on the same line, such as 64x32.
            for (const VariableSizeInfo::StandardSize &standard : variable.standardSizes)
                out << " " << sizeText(standard.size);
            out << "\n";
        }
    }
}

} // namespace

// True only if every folder loaded, and also for an empty list. The listing is written in either
// case, with whatever the library holds.
bool printLibrary(const QStringList &folders, QTextStream &out)
{
    const Pylon::DebugOutputHandler previous = Pylon::setDebugOutputHandler(collectDebugLine);
    FixtureLibrary library;
    bool allLoaded = true;
    for (const QString &folder : folders) {
        QStringList errors;
        // Emptied for each folder, so that its lines appear under the folder that caused them.
        debugLines.clear();
        const bool loaded = library.load(folder, errors);
        // The load is a statement of its own: placed behind the && it would be skipped once an
        // earlier folder had failed.
        allLoaded = allLoaded && loaded;
        out << "folder " << folder << ": " << (loaded ? "loaded" : "failed to load") << "\n";
        for (const QString &error : errors)
            out << "  error: " << error << "\n";
        for (const QString &line : debugLines)
            out << "  debug: " << line << "\n";
    }
    // Put back as soon as loading ends; debug output from here on goes to the earlier handler
    // again.
    Pylon::setDebugOutputHandler(previous);

    out << "manufacturers:\n";
    for (const auto &[id, manufacturer] : library.manufacturers())
        out << "  " << id << " " << manufacturer.shortName << " (" << manufacturer.longName << ")\n";
    out << "fixture types: " << library.templates().size() << "\n";
    for (const auto &entry : library.templates()) {
        out << "  ";
        printTemplate(out, entry.second);
    }
    out << "aliases:\n";
    for (const auto &[alias, key] : library.aliases())
        out << "  " << alias.toString() << " -> " << key.toString() << "\n";
    return allLoaded;
}
