#pragma once

class DeviceTreeKeys;
class QAbstractItemModel;

// The program selection as a start-up and tear-down step: creates the selection and puts
// it behind the commands' selection interface and the geometry cache's plan services;
// stopping takes both back to their defaults before the selection goes.
namespace PlanSelectionService {

void start(QAbstractItemModel *deviceTree = nullptr, const DeviceTreeKeys *treeKeys = nullptr);
void stop();

} // namespace PlanSelectionService
