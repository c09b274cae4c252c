#pragma once

#include <array>
#include <cstdint>
#include <optional>

// Which device features drive the test pattern and the identify indication of a
// fixture type, and which raw values mean what. Everything is unset (all bits set,
// identify absent) until a reader fills it.
struct ConfigurationOptions
{
    struct TestPattern
    {
        uint8_t featureId = 0xFF;
        uint8_t intensityFeatureId = 0xFF;
        uint32_t noneValue = 0xFFFFFFFF;
        uint32_t whiteValue = 0xFFFFFFFF;
        uint32_t outlineValue = 0xFFFFFFFF;
        uint32_t redValue = 0xFFFFFFFF;
        uint32_t greenValue = 0xFFFFFFFF;
        uint32_t blueValue = 0xFFFFFFFF;

        // The choice list of the choice codecs: none, white, outline, red, green, blue.
        std::array<uint32_t, 6> choices() const
        {
            return {noneValue, whiteValue, outlineValue, redValue, greenValue, blueValue};
        }
        bool operator==(const TestPattern &o) const
        {
            return featureId == o.featureId && intensityFeatureId == o.intensityFeatureId
                && choices() == o.choices();
        }
    };

    struct OnOffValues
    {
        uint32_t on = 0;
        uint32_t off = 0;
        bool operator==(const OnOffValues &o) const { return on == o.on && off == o.off; }
    };

    struct Identify
    {
        std::optional<uint8_t> featureId;
        std::optional<OnOffValues> values;
        bool operator==(const Identify &o) const
        {
            return featureId == o.featureId && values == o.values;
        }
    };

    TestPattern testPattern;
    Identify identify;

    bool operator==(const ConfigurationOptions &o) const
    {
        return testPattern == o.testPattern && identify == o.identify;
    }
};
