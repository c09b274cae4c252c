#pragma once

#include "capture/capture_device.h"

// Stands in for the capture hardware this PC build has none of (DVI, HD-SDI, HDMI): it keeps
// every setting so the show can be set up, and never delivers a frame.
class SetupCaptureDevice : public CaptureDevice
{
public:
    // `sources`: the capture source kinds no other device serves (bit n = kind n).
    explicit SetupCaptureDevice(uint32_t sources);
    ~SetupCaptureDevice() override;

    QString name() const override { return QStringLiteral("Setup"); }
    int32_t initialise(const std::set<ShowObjects::EdidResolution> &) override { return Ok; }
    void uninitialise() override { stop(); }
    std::set<int32_t> supportedControls() const override;
    bool isSetupDevice() const override { return true; }
    std::set<ShowObjects::EdidResolution> supportedEdidResolutions() const override;

    int32_t grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t waitMs) override;
    int32_t releaseFrame(const uint8_t **) override { return Ok; }

    int32_t start(const ShowObjects::CapturePreset &preset) override;
    int32_t stop() override;
    int32_t configure(const ShowObjects::CapturePreset &, int32_t) override { return Ok; }
};
