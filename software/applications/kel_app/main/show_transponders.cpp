// The application follows the open show through transponders made at activation and
// forwards each change to the services that depend on it, in a fixed order: a service
// later in a list may read what an earlier one has just updated.
#include "kel_app/main/kel_application.h"

#include "appengine/calibration/service/calibration_tweaker.h"
#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/thermal_services.h"
#include "kel_app/main/video_input_services.h"
#include "kel_app/archive_commands/operations/pixel_tally.h"
#include "kel_app/archive_commands/operations/preset_property_record.h"
#include "kel_app/widgets/plan/bit_sets.h"
#include "kel_app/widgets/plan/kel_selection_manager.h"
#include "api/video.h"
#include "curves/curve_builder.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "network_comms/controller/node_text.h"
#include "overrides/dmx_overrides.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "pylon_core/archive/archive_directory.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QStringList>

namespace {

// The feature values a preset stores per device go to the device of that number and type that
// this controller holds, forced, and are kept as the device's pending values so that its reports
// are checked against them. Another wall's device of the same number is left alone.
void writePresetDeviceSettings(const Archive::ObjectChangeSignal &change)
{
    using namespace ShowObjects;
    const auto now = Archive::objectCast<CapturePreset>(change.newObject);
    const auto before = Archive::objectCast<CapturePreset>(change.oldObject);
    const FeatureCaptureProperties *features = now ? now->getFeatureProperties() : nullptr;
    NodeController *controller = NodeController::instance();
    // A change that put a feature part in (a recall, also of the same preset again) writes it
    // every time; edits of the preset's other parts (the commits of one brightness drag) leave
    // the devices alone unless the stored values changed.
    static uint64_t seenExchanges = 0;
    const uint64_t exchanges = PresetPropertyRecord::featurePartExchanges();
    const bool putIn = exchanges != seenExchanges;
    seenExchanges = exchanges;
    if (!features || !controller)
        return;
    const FeatureCaptureProperties *previous = before ? before->getFeatureProperties() : nullptr;
    if (!putIn && previous && *previous == *features)
        return;
    for (const FixtureFeatureSet &set : features->fixtureFeatures) {
        for (Archive::ArrayIterator<Node> it(Archive::iterate(NODE_ARRAY_ID)); it.next();) {
            const Node &node = *it.current();
            if (node.typeKey != set.type || node.featureUInt16(false) != set.fixtureNumber
                || !controller->holdsNode(int(node.objectId())))
                continue;
            for (const FeatureValue &feature : set.features)
                controller->writeFeature(NodeAddress(node.address), feature.featureId, feature.value, false, true, true);
            break;
        }
    }
}

// The working preset's feature values for one device, written again; the names of those written.
QStringList writeWorkingPresetDeviceSettings(const ShowObjects::Node &node)
{
    using namespace ShowObjects;
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    const FeatureCaptureProperties *features = preset ? preset->getFeatureProperties() : nullptr;
    NodeController *controller = NodeController::instance();
    QStringList written;
    if (!features || !controller)
        return written;
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(node.typeKey);
    for (const FixtureFeatureSet &set : features->fixtureFeatures) {
        if (node.typeKey != set.type || node.featureUInt16(false) != set.fixtureNumber)
            continue;
        for (const FeatureValue &feature : set.features) {
            if (!controller->writeFeature(NodeAddress(node.address), feature.featureId, feature.value, false, true, true))
                continue;
            const QString name = type ? type->feature(feature.featureId).name : QString();
            written << (name.isEmpty() ? QStringLiteral("feature %1").arg(feature.featureId) : name);
        }
    }
    return written;
}

// A device that dropped out is no longer there to act on: it leaves the selection, which the
// device panels and the device actions follow.
void deselectRemovedNodes(const Archive::ArrayChangeSignal &change)
{
    KELSelectionManager *selection = KELSelectionManager::instance();
    if (!selection || !change.changes)
        return;
    Pylon::bitvector removed(ShowObjects::MAX_N_NODES);
    for (const auto &entry : *change.changes) {
        if (!entry.second.newObject && entry.first < ShowObjects::MAX_N_NODES)
            removed.set(entry.first);
    }
    // Only when one of them is selected: a deselection names its kind, and would otherwise
    // take the kind from a selection of fixtures.
    removed = BitSets::intersection(removed, selection->ids(ShowObjects::NODE_ARRAY_ID));
    if (BitSets::any(removed))
        selection->selectNodes(removed, KELSelectionManager::Deselect);
}

} // namespace

void KelApplication::connectShowTransponders()
{
    using namespace ShowObjects;
    m_showTransponders.clear();
    auto followArray = [this](uint32_t array, void (KelApplication::*handler)(const Archive::ArrayChangeSignal &)) {
        auto transponder = std::make_unique<Archive::ArrayTransponder>(array);
        connect(transponder.get(), &Archive::ArrayTransponder::arrayChanged, this, handler);
        m_showTransponders.push_back(std::move(transponder));
    };
    auto followObject = [this](uint32_t array, uint32_t object,
                               void (KelApplication::*handler)(const Archive::ObjectChangeSignal &)) {
        auto transponder = std::make_unique<Archive::ObjectTransponder>(array, object);
        connect(transponder.get(), &Archive::ObjectTransponder::objectChanged, this, handler);
        m_showTransponders.push_back(std::move(transponder));
    };
    followArray(COLOUR_CONTROL_ARRAY_ID, &KelApplication::onColourControlsChanged);
    followArray(FIXTURE_ARRAY_ID, &KelApplication::onFixturesChanged);
    followArray(GROUP_ARRAY_ID, &KelApplication::onGroupsChanged);
    followArray(MOTION_CONTROL_ARRAY_ID, &KelApplication::onMotionControlsChanged);
    followArray(NODE_ARRAY_ID, &KelApplication::onNodesChanged);
    followArray(ONLINE_FIXTURE_ARRAY_ID, &KelApplication::onOnlineFixturesChanged);
    followObject(CAPTURE_PRESET_ARRAY_ID, 0, &KelApplication::onCapturePresetChanged);
    followArray(CAPTURE_PRESET_ARRAY_ID, &KelApplication::onCapturePresetsChanged);
    followObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, &KelApplication::onProjectPropertiesChanged);
    followObject(SINGLETON_ARRAY_ID, UserThermalSettingsId, &KelApplication::onThermalSettingsChanged);

    auto directory = std::make_unique<Archive::DirectoryTransponder<FixtureDirectory>>(FixtureDirectoryId);
    connect(directory.get(), &Archive::DirectoryTransponderBase::directoryChanged, this,
            &KelApplication::onFixtureDirectoryChanged);
    m_showTransponders.push_back(std::move(directory));
    followLiveControls();
}

void KelApplication::onColourControlsChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_videoInitialised)
        Video::onColourControlsChanged(change);
}

void KelApplication::onFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_videoInitialised)
        Video::onFixturesChanged(change);
    if (AssociationController *associations = AssociationController::instance())
        associations->onFixturesChanged(change);
    if (m_thermal)
        m_thermal->onFixturesChanged(change);
    if (change.changes)
        Calibration::CalibrationTweaker::instance()->onFixturesChanged(*change.changes);
}

void KelApplication::onGroupsChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_videoInitialised)
        Video::onGroupsChanged(change);
    if (m_thermal)
        m_thermal->onGroupsChanged(change);
}

void KelApplication::onMotionControlsChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_videoInitialised)
        Video::onMotionControlsChanged(change);
}

void KelApplication::onNodesChanged(const Archive::ArrayChangeSignal &change)
{
    if (AssociationController *associations = AssociationController::instance())
        associations->onNodesChanged(change);
    if (m_thermal)
        m_thermal->onNodesChanged(change);
    if (CurveBuilder *builder = CurveBuilder::instance())
        builder->onNodesChanged(change);
    deselectRemovedNodes(change);
}

void KelApplication::onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_thermal)
        m_thermal->onOnlineFixturesChanged(change);
    if (CurveBuilder *builder = CurveBuilder::instance())
        builder->onOnlineFixturesChanged(change);
    if (change.changes)
        Calibration::CalibrationTweaker::instance()->onLinksChanged(*change.changes);
}

void KelApplication::onCapturePresetChanged(const Archive::ObjectChangeSignal &change)
{
    if (m_videoInitialised)
        Video::applyCaptureProperties(change);
    applyTestPatternIntensity();
    if (m_videoInput)
        m_videoInput->onCapturePresetChanged(change);
    writePresetDeviceSettings(change);
}

void KelApplication::sendDeviceState(int nodeId)
{
    const auto node = nodeId < 0 ? Archive::TypedObjectPtr<ShowObjects::Node>()
                                 : Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
    // Only to a device this controller holds: one no controller holds may be another wall's,
    // numbered as this show numbers its fixtures.
    NodeController *nodes = NodeController::instance();
    if (!node || !nodes || !nodes->holdsNode(nodeId))
        return;
    QStringList sent;
    if (CurveBuilder *builder = CurveBuilder::instance()) {
        builder->sendDeviceState(nodeId);
        sent << QStringLiteral("curves");
    }
    AssociationController *associations = AssociationController::instance();
    const int32_t fixture = associations ? associations->fixtureForNode(nodeId) : -1;
    if (m_dmxOverrides && fixture >= 0) {
        m_dmxOverrides->resendFixture(uint32_t(fixture));
        sent << QStringLiteral("light control");
    }
    if (associations && associations->sendPixelCount(nodeId))
        sent << QStringLiteral("pixel count");
    sent << writeWorkingPresetDeviceSettings(*node);
    Pylon::logPrint(Pylon::LogNetworkInfo, "%s sent its state again: %s", deviceText(*node).constData(),
                    sent.join(QStringLiteral(", ")).toUtf8().constData());
}

void KelApplication::onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change)
{
    if (m_videoInitialised)
        Video::onProjectPropertiesChanged(change);
}

void KelApplication::onThermalSettingsChanged(const Archive::ObjectChangeSignal &change)
{
    if (m_thermal)
        m_thermal->onThermalSettingsChanged(change);
}

void KelApplication::onFixtureDirectoryChanged(const Archive::DirectoryChangeSignal &change)
{
    if (m_videoInitialised)
        Video::onFixtureDirectoryChanged(change);
    // Fixtures numbered while the show is open find their devices, and devices follow their
    // renumbered fixtures, without reopening the show.
    if (AssociationController *associations = AssociationController::instance())
        associations->onFixtureDirectoryChanged(change);
}

// What the show's start built from the device types is built again from them, each by the
// function that built it.
void KelApplication::onFixtureTypesChanged()
{
    if (m_videoInitialised)
        Video::onFixtureTypesChanged();
    if (NodeController *nodes = NodeController::instance())
        nodes->onFixtureTypesChanged();
    PixelTally::recount();
    if (m_dmxOverrides)
        m_dmxOverrides->onFixtureTypesChanged();
    if (m_thermal)
        m_thermal->onFixtureTypesChanged();
    GeometryCache::instance().onFixtureTypesChanged();
    if (m_liveController)
        m_liveController->onFixtureTypesChanged();
    if (m_testPatterns)
        m_testPatterns->onFixtureTypesChanged();
    emit fixtureTypesChanged();
}
