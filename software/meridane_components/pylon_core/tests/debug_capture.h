/*
 * Redirects debug output into one process-wide string while an instance lives, then restores the
 * previous handler. The handler is a plain function without an object, hence the static buffer and
 * mutex.
 */
#pragma once

#include "pylon_core/log/debug_print.h"

#include <mutex>
#include <string>

// Collects every debug line written while it exists.
class DebugCapture
{
public:
    DebugCapture() { m_previous = Pylon::setDebugOutputHandler(&DebugCapture::collect); }
    ~DebugCapture() { Pylon::setDebugOutputHandler(m_previous); }

    std::string text() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return buffer();
    }

private:
    static void collect(const char *text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        buffer() += text;
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::string &buffer()
    {
        static std::string b;
        return b;
    }

public:
    // Needed between captures: the static buffer outlives each instance, so earlier text would
    // otherwise show up in the next text().
    static void reset()
    {
        std::lock_guard<std::mutex> lock(mutex());
        buffer().clear();
    }

private:
    Pylon::DebugOutputHandler m_previous;
};
