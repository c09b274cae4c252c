#pragma once

#include "ndi/ndi_receiver.h"

#include <cstddef>
#include <cstdint>

// The NDI runtime, found through "NDI_RUNTIME_DIR_V6" and loaded at run time; the program runs
// without it. `load` hands out the runtime's function table; the discovery entries are read
// from it at their byte offsets.
class NdiRuntime
{
public:
    struct FinderSettings {
        bool showLocalSources = true;
        const char *groups = nullptr;
        const char *extraIps = nullptr;
    };
    struct SourceRecord {
        const char *name;
        const char *url;
    };

    static constexpr char kLibraryFile[] = "libndi.so.5";

    NdiRuntime() = default;
    ~NdiRuntime();
    NdiRuntime(const NdiRuntime &) = delete;
    NdiRuntime &operator=(const NdiRuntime &) = delete;

    // Logs what happened; leaves the table null on any failure.
    void load();
    void unload();
    const void *table() const { return m_table; }
    bool isLoaded() const { return m_table != nullptr; }

    void *createFinder(const FinderSettings &settings) const;
    void destroyFinder(void *finder) const;
    // True when the source list changed within `timeoutMs`.
    bool waitForSources(void *finder, uint32_t timeoutMs) const;
    // The runtime's current list; null with a count of 0 when it has none.
    const SourceRecord *currentSources(void *finder, uint32_t &count) const;

    // The receive entries of the table are not bound in this build: no receiver is made.
    NdiReceiverFactory receiverFactory() const { return {}; }

private:
    template <typename Fn>
    Fn entry(size_t offset) const;

    const void *m_table = nullptr;
    void *m_library = nullptr;
};
