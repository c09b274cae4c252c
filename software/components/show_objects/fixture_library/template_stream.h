#pragma once

#include "fixture_library/fixture_type_key.h"

namespace Archive {
class InStream;
class OutStream;
}

class FixtureFeature;
class FixtureTemplate;
struct ConfigurationOptions;
struct DmxModes;

// Archive type codes of the fixture template and the records stored inside it.
namespace TemplateTypeCode {
enum : int32_t {
    FixtureTemplate = 100,
    FixtureFeature = 113,
    FixtureTemplateCache = 116,
    CustomSizeTemplates = 128,
    FixtureTypeKey = 141,
    DmxChannel = 150,
    DmxMode = 151,
    DmxModes = 152,
    ConfigurationOptions = 157,
    OnOffValues = 158,
};
}

// Members of each record's group, as the current program writes them; the readers
// follow the version of the stream and keep the defaults for what older files lack.
// Inconsistent input throws std::runtime_error like every stream failure.
void writeFixtureTemplate(const FixtureTemplate &fixtureTemplate, Archive::OutStream &out);
void readFixtureTemplate(FixtureTemplate &fixtureTemplate, Archive::InStream &in);

void writeFixtureFeature(const FixtureFeature &feature, Archive::OutStream &out);
void readFixtureFeature(FixtureFeature &feature, Archive::InStream &in);

void writeConfigurationOptions(const ConfigurationOptions &options, Archive::OutStream &out);
void readConfigurationOptions(ConfigurationOptions &options, Archive::InStream &in);

void writeDmxModes(const DmxModes &modes, Archive::OutStream &out);
void readDmxModes(DmxModes &modes, Archive::InStream &in);

// A key as one unsigned 64-bit value with the empty key.
void writeFixtureTypeKey(const FixtureTypeKey &key, Archive::OutStream &out);
