#pragma once

#include "fixture_features/firmware/firmware_bundle_info.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <vector>

class QIODevice;
class QString;

// The namespace every accepted bundle description declares on its FirmwareBundle element.
extern const char kFirmwareBundleNamespace[];

// One usable FirmwareBundle element of a bundle description.
struct ParsedFirmwareBundle
{
    std::vector<FixtureTypeKey> types;
    Pylon::SoftwareVersion version;
    std::vector<FlashSectorRun> sectors;
    std::vector<ReloadStep> steps;
};

// Reads every usable FirmwareBundle of a description. A malformed document ends the reading
// quietly; bundles complete before the fault are kept. A document beyond the budget of library
// files, or whose type declares entities, is refused before any bundle, with the reason in
// `refusal`. The characters the XML reader read are added to `charactersRead`.
std::vector<ParsedFirmwareBundle> readFirmwareBundles(QIODevice *device, QString *refusal = nullptr,
                                                      uint64_t *charactersRead = nullptr);

// "major.minor.patch.tag" with empty or missing parts as 0, each part cut to one byte.
Pylon::SoftwareVersion parseFirmwareVersion(const QString &text);
