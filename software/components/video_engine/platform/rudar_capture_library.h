#pragma once

#include <QString>

#include <cstdint>

// The media server's capture library, loaded when present: "librudar_capture.so" from the
// library path, else from $TESSELLADIR/software/components/rudar_capture/bin. Its five entry
// points are null when it is absent. Callers serialise every call (RudarCatcher::captureMutex).
class RudarCaptureLibrary
{
public:
    using InitialiseFn = int32_t (*)(uintptr_t nativeWindow);
    using CleanupFn = void (*)();
    using InitialiseSharedTextureFn = int32_t (*)(uint32_t adaptorId, uint32_t handle, int32_t width, int32_t height);
    using HaveSharedTextureFn = int32_t (*)();
    using FrameFn = int32_t (*)(int32_t left, int32_t top, int32_t width, int32_t height, uint8_t *pixels,
                                int32_t bytesPerLine, uint8_t option);

    RudarCaptureLibrary();
    ~RudarCaptureLibrary();
    RudarCaptureLibrary(const RudarCaptureLibrary &) = delete;
    RudarCaptureLibrary &operator=(const RudarCaptureLibrary &) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    // The file that was loaded; empty when none was.
    const QString &path() const { return m_path; }

    InitialiseFn initialise = nullptr;
    CleanupFn cleanup = nullptr;
    InitialiseSharedTextureFn initialiseSharedTexture = nullptr;
    HaveSharedTextureFn haveSharedTexture = nullptr;
    FrameFn frame = nullptr;

private:
    void *m_handle = nullptr;
    QString m_path;
};
