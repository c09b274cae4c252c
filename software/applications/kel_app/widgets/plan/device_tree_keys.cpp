/*
 * Anchors the interface's virtual destructor in a single translation unit.
 */
#include "device_tree_keys.h"

DeviceTreeKeys::~DeviceTreeKeys() = default;
