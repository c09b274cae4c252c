#pragma once

// The services that follow the open show: what the show needs of the capture devices when
// its objects are completed, what starts once it is active and what goes back to its empty
// state when it closes. The application object provides them; the video engine, the device
// tree, thermal management and the video input models join here as they are built.

#include "show_objects/objects/project/project_properties.h"

#include <optional>
#include <set>

class ShowServices
{
public:
    virtual ~ShowServices() = default;

    // Bit n set: some capture device supports capture source kind n.
    virtual unsigned supportedCaptureSources() const { return 0; }
    // The capture device's EDID resolutions, when it has such a list.
    virtual std::optional<std::set<ShowObjects::EdidResolution>> edidResolutions() const { return std::nullopt; }
    // Runs once the show is complete and its geometry published, before it becomes current.
    virtual void startShowServices() {}
    // Runs first when the show closes, before it is saved.
    virtual void stopShowServices() {}
};
