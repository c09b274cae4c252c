// Test stand-in for the media server's capture library: the five entry points the capture
// device looks up, and controls the tests reach with dlsym. Its frames are a pattern of the
// region asked for: R = x, G = y (both modulo 256, in texture coordinates), B = the option byte.
#include <atomic>
#include <cstdint>

namespace {

// The first two values are the results the entry points give back, the third says whether a
// texture is attached, and the others record the calls. Each is atomic by itself, so another
// thread can set or read it, but a group of them is not changed as one.
std::atomic<int32_t> g_initialiseResult{1};
std::atomic<int32_t> g_attachResult{1};
std::atomic<int32_t> g_haveTexture{0};
std::atomic<int32_t> g_initialiseCalls{0};
std::atomic<int32_t> g_cleanupCalls{0};
std::atomic<int32_t> g_attachCalls{0};
std::atomic<int32_t> g_frameCalls{0};
std::atomic<uint32_t> g_lastAdaptor{0};
std::atomic<uint32_t> g_lastHandle{0};
std::atomic<uintptr_t> g_lastWindow{0};

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t rudarCaptureInitialise(uintptr_t nativeWindow)
{
    ++g_initialiseCalls;
    g_lastWindow = nativeWindow;
    return g_initialiseResult;
}

__attribute__((visibility("default"))) void rudarCaptureCleanup()
{
    ++g_cleanupCalls;
    // Ends the attached state but keeps the counts and the last arguments for the test to read.
    g_haveTexture = 0;
}

__attribute__((visibility("default"))) int32_t rudarCaptureInitialiseSharedTexture(uint32_t adaptorId, uint32_t handle,
                                                                                   int32_t, int32_t)
{
    ++g_attachCalls;
    g_lastAdaptor = adaptorId;
    g_lastHandle = handle;
    // The configured result also becomes the texture state: with a result of 0,
    // rudarCaptureHaveSharedTexture() goes on to answer 0. load() is needed because one atomic
    // cannot be assigned to another.
    g_haveTexture = g_attachResult.load();
    return g_attachResult;
}

__attribute__((visibility("default"))) int32_t rudarCaptureHaveSharedTexture()
{
    return g_haveTexture;
}

__attribute__((visibility("default"))) int32_t rudarCaptureFrame(int32_t left, int32_t top, int32_t width,
                                                                 int32_t height, uint8_t *pixels,
                                                                 int32_t bytesPerLine, uint8_t option)
{
    ++g_frameCalls;
    for (int32_t y = 0; y < height; ++y) {
        // The product is taken in 64 bits so that a tall frame cannot overflow it. Padding after
        // the 3 * width colour bytes of a row stays untouched.
        uint8_t *row = pixels + int64_t(bytesPerLine) * y;
        for (int32_t x = 0; x < width; ++x) {
            // The cast keeps the low byte: left = 250 and x = 10 give 260, stored as 4.
            row[3 * x] = uint8_t(left + x);
            row[3 * x + 1] = uint8_t(top + y);
            row[3 * x + 2] = option;
        }
    }
    return 1;
}

// Controls for the tests.
__attribute__((visibility("default"))) void rudarStandInSet(int32_t initialiseResult, int32_t attachResult,
                                                            int32_t haveTexture)
{
    // Counts stay as they are, so a test can change the results midway and go on counting.
    g_initialiseResult = initialiseResult;
    g_attachResult = attachResult;
    g_haveTexture = haveTexture;
}

struct RudarStandInCounters {
    int32_t initialiseCalls, cleanupCalls, attachCalls, frameCalls;
    uint32_t lastAdaptor, lastHandle;
    uintptr_t lastWindow;
};

__attribute__((visibility("default"))) RudarStandInCounters rudarStandInCounters()
{
    // Each value is loaded separately, so the set belongs together only while no entry point is
    // running.
    return {g_initialiseCalls, g_cleanupCalls, g_attachCalls, g_frameCalls, g_lastAdaptor, g_lastHandle, g_lastWindow};
}

__attribute__((visibility("default"))) void rudarStandInReset()
{
    g_initialiseResult = 1;
    g_attachResult = 1;
    g_haveTexture = 0;
    // Assigning to an atomic yields the plain value, which lets the 0 pass along the chain.
    g_initialiseCalls = g_cleanupCalls = g_attachCalls = g_frameCalls = 0;
    g_lastAdaptor = g_lastHandle = 0;
    g_lastWindow = 0;
}

} // extern "C"
