#pragma once

// The style's part of applying a theme, for the application's start-up and its theme
// preference: registers the resources, then installs the theme's search paths, style,
// fonts and spreadsheet colours and tells every widget.

#include "theme/theme.h"

namespace Tessella {

// Registers the style's compiled-in resources; later calls do nothing. Call before the
// application object exists (or at least before the first font or icon request).
void registerResources();

// Applies the resolved theme when it differs from the one applied last (always the first
// time). Returns the resolved theme.
Theme applyTheme(Theme theme);

// The theme applied last; System before any.
Theme appliedTheme();

} // namespace Tessella
