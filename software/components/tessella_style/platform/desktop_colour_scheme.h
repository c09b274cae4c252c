#pragma once

// The desktop's light/dark preference, read from the freedesktop settings portal on the
// user's session bus. This is the one place the style talks to the desktop.

namespace Tessella::Platform {

enum class ColourScheme { Unknown, Dark, Light };

// Asks the portal each time (the user may switch between two theme resolutions); no bus,
// no portal or an unexpected reply gives Unknown.
ColourScheme desktopColourScheme();

} // namespace Tessella::Platform
