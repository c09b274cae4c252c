/*
 * Registration by name lets queued signals carry these types between threads.
 */
#include "ndi/ndi_source.h"

void registerNdiMetaTypes()
{
    qRegisterMetaType<NdiSource>("NdiSource");
    qRegisterMetaType<std::vector<NdiSource>>("std::vector<NdiSource>");
    qRegisterMetaType<NdiSourceResolution>("NdiSourceResolution");
}
