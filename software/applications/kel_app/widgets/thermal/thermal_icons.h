#pragma once
// Ids of the thermal views' icons in the program's icon registry.
namespace Thermal::ThermalIcons {
constexpr int kAdd = 1;                    // add.svg
constexpr int kNodeAssociated = 72;        // node_logical_associated.svg
constexpr int kNodeUnpatched = 76;         // node_logical_unpatched.svg
constexpr int kRemove = 99;                // remove.svg
constexpr int kDisabledIndicator = 122;    // thermal_throttling_disabled_indicator.svg
constexpr int kFullIndicator = 123;        // thermal_throttling_full_indicator.svg
constexpr int kLocked = 124;               // thermal_throttling_locked.svg
constexpr int kNoneIndicator = 125;        // thermal_throttling_none_indicator.svg
constexpr int kPartialIndicator = 126;     // thermal_throttling_partial_indicator.svg
constexpr int kUnlocked = 127;             // thermal_throttling_unlocked.svg
constexpr int kNameNotShared = 120;        // thermal_state_warning.svg
} // namespace Thermal::ThermalIcons
