// Copy and Paste of the setup plan's fixtures through the plan clipboard record.

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/plan_edit_actions.h"
#include "kel_app/main/plan_paste.h"
#include "kel_app/main/show_access.h"
#include "kel_app/main/show_values.h"
#include "kel_selection_manager.h"
#include "plan_clipboard.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cmath>
#include <limits>

using namespace ShowObjects;

namespace {

constexpr uint32_t kWorkingPreset = 0;
// The largest workspace a show may have, for a show whose canvas is not known.
const QSize kLargestCanvas(4096, 2160);

Archive::TypedObjectPtr<FixtureDirectory> directory()
{
    return Archive::objectCast<FixtureDirectory>(showObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, false));
}

FixtureCreateInfo recordOf(uint32_t id, const Fixture &fixture, const CapturePreset *preset, double number)
{
    FixtureCreateInfo record;
    record.typeKey = fixture.fixTypeKey;
    record.fixtureNumber = number;
    record.split = fixture.split;
    const LayerTransformations placement =
        preset ? preset->fixtureTransformations(id) : LayerTransformations();
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(fixture.fixTypeKey);
    const int layers = fixture.layerCount(&FixtureLibrary::instance());
    for (int layer = 0; layer < layers; ++layer) {
        LayerCreateRecord created;
        // A fixture keeps its own sizes only where its type's are variable.
        if (layer < fixture.pixelSize.size() && !fixture.pixelSize[layer].isEmpty())
            created.size = fixture.pixelSize[layer];
        else if (type && layer < type->layers.size())
            created.size = QSize(int(type->layers[layer].horizontalPixels), int(type->layers[layer].verticalPixels));
        created.offset = fixture.presetLayerOffset(kWorkingPreset, layer, true);
        created.rotation = fixture.presetLayerRotation(kWorkingPreset, layer);
        created.mirrored = fixture.presetLayerMirrored(kWorkingPreset, layer);
        created.scaleFactor = fixture.presetLayerScaleFactor(kWorkingPreset, layer);
        if (layer < placement.layers.size()) {
            const LayerTransformation &levels = placement.layers[layer];
            created.intensity = levels.intensity;
            created.red = levels.red;
            created.green = levels.green;
            created.blue = levels.blue;
        }
        record.layers.append(created);
    }
    if (type && !type->layers.isEmpty() && type->layers[0].shape == FixtureTemplate::Shape_FLEXIBLE)
        record.flexible = FlexibleLayoutParams::fromInfo(fixture.flexiFixInfo);
    return record;
}

} // namespace

void PlanEditActions::copy(const QUuid &session)
{
    if (view() != SetupView)
        return;
    const PlanSelection selection = snapshot();
    const auto numbers = directory();
    if (selection.kind != int32_t(FIXTURE_ARRAY_ID) || !numbers)
        return;
    const auto preset = Archive::objectCast<CapturePreset>(showObject(CAPTURE_PRESET_ARRAY_ID, kWorkingPreset, false));
    PlanClipboard::PlanClipboardGroup loose;
    Pylon::bitvector copied(selection.fixtures().size());
    double lowest = std::numeric_limits<double>::infinity();
    for (uint64_t id : selection.fixtures()) {
        const auto fixture = Archive::objectCast<Fixture>(showObject(FIXTURE_ARRAY_ID, int64_t(id), false));
        if (!fixture)
            continue;
        const auto number = numbers->reverseMap.find(int32_t(id));
        const double value = number == numbers->reverseMap.end() ? 0 : number->second;
        loose.fixtures.append(recordOf(uint32_t(id), *fixture, preset.get(), value));
        copied.set(id);
        lowest = std::min(lowest, value);
    }
    if (loose.fixtures.isEmpty())
        return;
    const double half = ShowValues::currentPixelPitch() / 2;
    const QRectF bounds = GeometryCache::instance().fixturesBoundingRect(copied, true).translated(half, half);
    QByteArray bytes;
    PlanClipboard::write(session, PlanClipboard::fixtureKind, {loose}, bounds,
                         std::isfinite(lowest) ? lowest : std::numeric_limits<double>::max(), bytes);
    auto *data = new QMimeData;
    data->setData(QLatin1String(PlanClipboard::mimeType), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

// Groups are pasted with the plan's own group records; fixtures here.
void PlanEditActions::paste(const QUuid &session, const std::optional<QPointF> &requested,
                            const std::function<bool(const QRectF &)> &areaFree, double nextNumber,
                            const KeepNumbersQuestion &keepNumbers)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    const auto numbers = directory();
    if (view() != SetupView || !numbers || !data || !data->hasFormat(QLatin1String(PlanClipboard::mimeType)))
        return;
    QUuid recordSession;
    int32_t kind = 0;
    QVector<PlanClipboard::PlanClipboardGroup> groups;
    QRectF bounds;
    double lowest = 0;
    if (!PlanClipboard::read(data->data(QLatin1String(PlanClipboard::mimeType)), recordSession, kind, groups, bounds,
                             lowest) ||
        groups.isEmpty() || kind != PlanClipboard::fixtureKind)
        return;
    const double base = lowest == std::numeric_limits<double>::max() ? 0 : lowest;

    const double pitch = ShowValues::currentPixelPitch();
    QSize canvas = ShowValues::currentCanvasSize();
    if (!canvas.isValid())
        canvas = kLargestCanvas;
    const QRectF workspace(0, 0, canvas.width() * pitch, canvas.height() * pitch);
    const QPointF at = PlanPaste::position(bounds, workspace, requested ? &*requested : nullptr, areaFree, pitch);
    QPointF shift = at - bounds.topLeft();
    if (!std::isfinite(shift.x()) || !std::isfinite(shift.y()))
        shift = QPointF();

    const auto taken = [&numbers](double n) { return numbers->map.count(n) != 0; };
    double start = std::isfinite(nextNumber) && nextNumber >= 1 ? std::trunc(nextNumber) : 1;
    while (taken(start))
        start += 1;
    QVector<FixtureCreateInfo> records = groups.first().fixtures;
    QVector<double> copiedNumbers;
    bool clash = false;
    for (const FixtureCreateInfo &record : records) {
        copiedNumbers.append(record.fixtureNumber);
        clash = clash || taken(record.fixtureNumber);
    }
    bool keep = false;
    if (recordSession != session && keepNumbers) {
        const std::optional<bool> answer = keepNumbers(clash);
        if (!answer)
            return;
        // A number taken here cannot be kept, whatever the answer.
        keep = *answer && !clash;
    }
    const QVector<double> renumbered = keep ? copiedNumbers : PlanPaste::renumber(copiedNumbers, base, start, taken);
    for (int i = 0; i < records.size(); ++i) {
        records[i].fixtureNumber = renumbered[i];
        for (LayerCreateRecord &layer : records[i].layers)
            layer.offset += shift;
    }
    const QList<uint32_t> created = PlanEditActions::createFixtures(records);
    KELSelectionManager *manager = KELSelectionManager::instance();
    if (created.isEmpty() || !manager)
        return;
    Pylon::bitvector selected(2000);
    for (uint32_t id : created) {
        if (id < 2000)
            selected.set(id);
    }
    manager->selectFixtures(selected, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
}
