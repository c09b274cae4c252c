/*
 * Connects change notices of the archive and the selection to the device tree model. The
 * constructor makes one transponder per watched array, one for the fixture directory and one for
 * each of two singleton objects, and keeps them as long as the feed lives. Array and directory
 * changes go straight to the model's slots, while singleton changes pass through lambdas that cast
 * the objects first. The feed holds the model only by reference, so the model must outlive it.
 */
#include "node_tree_feed.h"

#include "node_tree_model.h"

#include "kel_selection_manager.h"
#include "pylon_core/archive/archive_directory.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/project/project_properties.h"

#include <vector>

// The archive transponders are held as QObject, whose virtual destructor lets one list own the
// different kinds.
struct NodeTreeFeed::Transponders
{
    std::vector<std::unique_ptr<QObject>> archive;
    std::unique_ptr<SelectionManager::Transponder> selection;
};

NodeTreeFeed::NodeTreeFeed(NodeTreeModel &model, QObject *parent)
    : QObject(parent), m_model(model), m_transponders(std::make_unique<Transponders>())
{
    for (const uint32_t array : {ShowObjects::FIXTURE_ARRAY_ID, ShowObjects::GROUP_ARRAY_ID, ShowObjects::NODE_ARRAY_ID,
                                 ShowObjects::COLOUR_CONTROL_ARRAY_ID, ShowObjects::MOTION_CONTROL_ARRAY_ID,
                                 ShowObjects::ONLINE_FIXTURE_ARRAY_ID}) {
        auto transponder = std::make_unique<Archive::ArrayTransponder>(array);
        connect(transponder.get(), &Archive::ArrayTransponder::arrayChanged, &m_model, &NodeTreeModel::onArrayChanged);
        m_transponders->archive.push_back(std::move(transponder));
    }
    auto directory = std::make_unique<Archive::DirectoryTransponder<ShowObjects::FixtureDirectory>>(
        uint32_t(ShowObjects::FixtureDirectoryId));
    connect(directory.get(), &Archive::DirectoryTransponderBase::directoryChanged, &m_model,
            &NodeTreeModel::onDirectoryChanged);
    m_transponders->archive.push_back(std::move(directory));

    auto global = std::make_unique<Archive::ObjectTransponder>(ShowObjects::SINGLETON_ARRAY_ID,
                                                               uint32_t(ShowObjects::GlobalControlId));
    // dynamic_cast gives null when the old or new object is missing or of another type, so the
    // model's handler has to cope with null on either side.
    connect(global.get(), &Archive::ObjectTransponder::objectChanged, this,
            [this](const Archive::ObjectChangeSignal &change) {
                m_model.onGlobalControlChanged(
                    dynamic_cast<const ShowObjects::GlobalControl *>(change.oldObject.get()),
                    dynamic_cast<const ShowObjects::GlobalControl *>(change.newObject.get()));
            });
    m_transponders->archive.push_back(std::move(global));
    auto project = std::make_unique<Archive::ObjectTransponder>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                uint32_t(ShowObjects::ProjectPropertiesId));
    connect(project.get(), &Archive::ObjectTransponder::objectChanged, this,
            [this](const Archive::ObjectChangeSignal &change) {
                m_model.onProjectPropertiesChanged(
                    dynamic_cast<const ShowObjects::ProjectProperties *>(change.oldObject.get()),
                    dynamic_cast<const ShowObjects::ProjectProperties *>(change.newObject.get()));
            });
    m_transponders->archive.push_back(std::move(project));
}

// Defaulted here because unique_ptr needs the complete Transponders type to delete it.
NodeTreeFeed::~NodeTreeFeed() = default;

void NodeTreeFeed::followSelection(KELSelectionManager &selection)
{
    // The change sets are ignored and the full id sets are read from the selection instead. The
    // lambda keeps a reference to the selection, which must therefore outlive the transponder. A
    // second call replaces the earlier transponder.
    m_transponders->selection = selection.makeTransponder([this, &selection](const IdChangeSet &, const IdChangeSet &) {
        m_model.onSelectionChanged(selection.ids(ShowObjects::FIXTURE_ARRAY_ID),
                                   selection.ids(ShowObjects::NODE_ARRAY_ID));
    });
}
