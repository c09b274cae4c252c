#pragma once

#include <QString>

#include <cstdint>

// One output a media server on this PC shares as a GPU texture. The capture preset names it
// by its index in the announced list.
struct SharedSource {
    QString name;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t adaptorId = 0;
    uint32_t handle = 0;
    bool valid = false;
};
