// Under AddressSanitizer: the device types a show brings leave the library when the show
// closes, while devices of those types stay lit and are lit again.
#include "pattern_fixture.h"

using namespace DeviceSetupTest;

namespace {

class ShowTypesLifetime : public PatternFixture
{
};

TEST_F(ShowTypesLifetime, LightingOutlivesTheShowsTypes)
{
    patterns->highlightDevice(kIdentifyDevice);
    patterns->showPendingPattern(kBridge);
    library.removeShowTemplates(); // the show closes

    take();
    patterns->setIntensity(40);
    patterns->lightAll(2);
    preferences->setValue(PreferencesManager::UseIdentifyForHighlight, true);
    patterns->clearAllPatterns();
    EXPECT_FALSE(take().empty());

    // The application forgets the types at show close; devices of a type now unknown get nothing.
    patterns->forgetTypes();
    patterns->lightAll(1);
    EXPECT_TRUE(take().empty());
}

} // namespace
