#pragma once

// Constant tables and strings that several subsystems read; built once, never changed.

#include "pylon_core/geometry/display_mode.h"

#include <QRegExp>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace Pylon {

// Capture resolutions supported by a capture-card variant (0 or 1). Any other variant
// is a consistency failure that ends the process.
std::set<DisplayMode> supportedResolutions(int variant);

// Device feature name -> the edge it adjusts; none for other names.
const std::map<QString, int> &edgeCompensationNames();
std::optional<int> edgeCompensationIndex(const QString &featureName);

// Columns of the control-configuration CSV files.
const QStringList &lightControlColumns();
const QStringList &dmxMotionControlColumns();
const QStringList &k2MotionControlColumns();
const QString &pixelFlipOffText();
const QString &pixelFlipOnText();
// Numeric cells of the motion-control import (case sensitive, older syntax).
const QRegExp &numericCellPattern();

// Option lists of the controller settings dialog: the item texts in English and the
// data each item carries.
using OptionList = QVector<std::pair<QString, int>>;
const OptionList &timeoutOptions();
const OptionList &languageOptions();
// The whole resolution list, "800x600" at position 1 included.
const OptionList &resolutionOptions();
// The items the dialog shows: every resolution except "800x600".
OptionList resolutionChoices();

const QString &mvrFileFilter();
const QStringList &libraryImportFilters();
const QString &currentShowSuffix();
const QString &olderShowSuffix();
const QString &lastNewConfigSettingsKey();
// The device drag format; a plain constant so that other units' constants can be made of it.
constexpr const char *panelDragFormat()
{
    return "application/X-zephon.panel";
}
// Runs of spaces, underscores and hyphens, as the GDTF library compares names.
const QRegularExpression &nameSeparatorPattern();

} // namespace Pylon
