#pragma once
// The plan grid spacing as the workspace preferences edit it: any whole number of pixels from
// 1 up, with the pixel counts of the library's panels offered as suggestions.

#include <QComboBox>

#include <cstdint>
#include <vector>

class FixtureLibrary;
class PreferencesManager;

class GridSpacingEditor : public QComboBox
{
public:
    GridSpacingEditor(PreferencesManager *preferences, const FixtureLibrary *library, QWidget *parent = nullptr);

    // Pixel counts of the types usable in the open show, without 0 and 1, ascending.
    static std::vector<uint16_t> suggestedSpacings(const FixtureLibrary &library);

    void loadPreference();
    void savePreference();

private:
    PreferencesManager *m_preferences;
};
