#pragma once

// A settings store of its own in a private folder, as the program's is.

#include "settings/versioned_settings.h"
#include "show_objects/fixture_library/fixture_library.h"

#include "pylon_core/version/software_version.h"

#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include "support/config_folder.h"

class PrivateSettings
{
public:
    PrivateSettings()
    {
        store = std::make_unique<VersionedSettings>(QStringLiteral("Kel Test"), QStringLiteral("Show Files"),
                                                    Pylon::SoftwareVersion::program());
    }

    // The store writes its file when it goes: before the folder does.
    ~PrivateSettings() { store.reset(); }

    // A folder for show files beside the settings.
    QString folder() const { return m_root.path() + QStringLiteral("/shows/"); }

private:
    QTemporaryDir m_root;
    KelTest::ConfigFolder m_config{m_root.filePath(QStringLiteral("config"))};

public:
    std::unique_ptr<VersionedSettings> store;
};

// The program's library of a development tree, read once per test program.
inline const FixtureLibrary &developmentLibrary()
{
    static const bool loaded = [] {
        QStringList errors;
        return FixtureLibrary::instance().load(QStringLiteral(KEL_LIBRARY_FOLDER), errors);
    }();
    (void)loaded;
    return FixtureLibrary::instance();
}

// The smallest pitch among the library's rectangular types: what a Real World show starts with.
inline double smallestRectangularPitch()
{
    double smallest = 0.0;
    for (const auto &entry : developmentLibrary().templates()) {
        const FixtureTemplate &t = entry.second;
        const uint16_t shape = t.layerShape(0);
        if (t.fromShow || t.getCategory() == FixtureTemplate::Category_BRIDGE || shape == FixtureTemplate::Shape_FLEXIBLE
            || shape == FixtureTemplate::Shape_SINGLE_PIXEL || shape == FixtureTemplate::Shape_FREE_PIXEL
            || !std::isfinite(t.minimumPixelPitch()))
            continue;
        if (smallest == 0.0 || t.minimumPixelPitch() < smallest)
            smallest = t.minimumPixelPitch();
    }
    return smallest;
}
