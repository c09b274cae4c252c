#pragma once

// How long a test waits for something that must happen before it calls the run hung. A wait ends
// as soon as the thing happens, so this only bounds a broken run: a slow or busy machine must never
// be what fails a test. Waits that judge that something does NOT happen keep their own short times.
namespace KelTest {
constexpr int kHangDeadlineMs = 60000;
} // namespace KelTest
