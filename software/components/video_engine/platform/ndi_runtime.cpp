/*
 * Loads the NDI library at run time and calls it through a table of function pointers. A non-null
 * table is the single sign of success: load sets it only after opening the library, and every call
 * looks its function up through entry, which yields null without a table. The finder calls
 * therefore do nothing when the runtime is absent. Finders have to be destroyed before unload,
 * because afterwards destroyFinder no longer reaches the library.
 */
#include "platform/ndi_runtime.h"

#include "pylon_core/log/log.h"

#include <QByteArray>

#include <cstring>
#include <dlfcn.h>

namespace {

// Byte offsets of the entries this program calls in the runtime's function table.
constexpr size_t kInitialise = 0;
// Offsets count 8-byte pointers, so 336 is slot 42; they hold only where pointers are 64 bits
// wide.
constexpr size_t kDestroy = 8;
constexpr size_t kVersion = 16;
constexpr size_t kCreateFinder = 40;
constexpr size_t kDestroyFinder = 48;
constexpr size_t kWaitForSources = 336;
constexpr size_t kCurrentSources = 344;

using InitialiseFn = bool (*)();
using DestroyFn = void (*)();
using VersionFn = const char *(*)();
using CreateFinderFn = void *(*)(const NdiRuntime::FinderSettings *);
using DestroyFinderFn = void (*)(void *);
using WaitForSourcesFn = bool (*)(void *, uint32_t);
using CurrentSourcesFn = const NdiRuntime::SourceRecord *(*)(void *, uint32_t *);
using LoadFn = const void *(*)();

} // namespace

// Copies the pointer's bytes out of the table, which avoids casting the table to a struct type.
// The caller must name the function type that belongs to the offset.
template <typename Fn>
Fn NdiRuntime::entry(size_t offset) const
{
    if (!m_table)
        return nullptr;
    Fn fn = nullptr;
    std::memcpy(&fn, static_cast<const char *>(m_table) + offset, sizeof fn);
    return fn;
}

NdiRuntime::~NdiRuntime()
{
    unload();
}

void NdiRuntime::load()
{
    if (m_table)
        return;
    const QByteArray folder = qgetenv("NDI_RUNTIME_DIR_V6");
    if (folder.isNull()) {
        Pylon::logPrint(Pylon::LogSystemWarning, "Failed to initialise NDI: Runtime install directory not found");
        return;
    }
    // The separator is added even after a folder that already ends in one.
    const QByteArray path = folder + '/' + kLibraryFile;
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the library's symbols out of other libraries' lookups.
    m_library = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        Pylon::logPrint(Pylon::LogSystemWarning, "Failed to initialise NDI: Runtime dll failed to load");
        return;
    }
    const auto loadTable = reinterpret_cast<LoadFn>(::dlsym(m_library, "NDIlib_v5_load"));
    if (!loadTable) {
        Pylon::logPrint(Pylon::LogSystemWarning, "Failed to initialise NDI: Runtime load function not found");
        ::dlclose(m_library);
        m_library = nullptr;
        return;
    }
    // Stored before it is checked because entry reads m_table; a null table simply gives a null
    // initialise.
    m_table = loadTable();
    const auto initialise = entry<InitialiseFn>(kInitialise);
    if (!m_table || !initialise || !initialise()) {
        Pylon::logPrint(Pylon::LogSystemWarning, "Failed to initialise NDI: Runtime reports not compatible");
        if (const auto destroy = entry<DestroyFn>(kDestroy))
            destroy();
        m_table = nullptr;
        ::dlclose(m_library);
        m_library = nullptr;
        return;
    }
    const auto version = entry<VersionFn>(kVersion);
    const char *text = version ? version() : nullptr;
    Pylon::logPrint(Pylon::LogSystemWarning, "Successfully initialised NDI Runtime %s", text ? text : "");
}

void NdiRuntime::unload()
{
    // Every failure in load closes the library itself, so without a table there is nothing left to
    // close. This also makes a second unload harmless.
    if (!m_table)
        return;
    // Has to run before dlclose, which may unmap the function's code.
    if (const auto destroy = entry<DestroyFn>(kDestroy))
        destroy();
    m_table = nullptr;
    ::dlclose(m_library);
    m_library = nullptr;
    Pylon::logPrint(Pylon::LogSystemWarning, "Cleaned up NDI Runtime");
}

void *NdiRuntime::createFinder(const FinderSettings &settings) const
{
    const auto fn = entry<CreateFinderFn>(kCreateFinder);
    return fn ? fn(&settings) : nullptr;
}

void NdiRuntime::destroyFinder(void *finder) const
{
    if (const auto fn = entry<DestroyFinderFn>(kDestroyFinder); fn && finder)
        fn(finder);
}

// False also covers a missing runtime or a null finder, in which case it returns at once without
// waiting.
bool NdiRuntime::waitForSources(void *finder, uint32_t timeoutMs) const
{
    const auto fn = entry<WaitForSourcesFn>(kWaitForSources);
    return fn && finder && fn(finder, timeoutMs);
}

const NdiRuntime::SourceRecord *NdiRuntime::currentSources(void *finder, uint32_t &count) const
{
    count = 0;
    const auto fn = entry<CurrentSourcesFn>(kCurrentSources);
    if (!fn || !finder)
        return nullptr;
    const SourceRecord *records = fn(finder, &count);
    // Keeps the count at 0 whenever the list is null, whatever the runtime wrote to it.
    if (!records)
        count = 0;
    return records;
}
