// Test stand-in for the NDI runtime: "NDIlib_v5_load" hands out a function table with the
// discovery entries at the byte offsets the program reads, and controls the tests reach with
// dlsym script the sources the finder reports.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Passed in by the program as a plain pointer, so the layout has to match the caller's. Only the
// first field is read here.
struct FinderSettings {
    bool showLocalSources;
    const char *groups;
    const char *extraIps;
};
struct SourceRecord {
    const char *name;
    const char *url;
};

// Held by the finder functions and the test controls while they touch the state below, since a
// finder may wait on one thread while a test changes the sources on another.
std::mutex g_mutex;
std::condition_variable g_changedSignal;
bool g_compatible = true;
// Stays set until a wait consumes it, so a change made before the wait begins is not lost.
bool g_changed = false;
int g_finderFailures = 0;
int g_findersCreated = 0;
int g_findersDestroyed = 0;
int g_destroyCalls = 0;
bool g_lastShowLocal = false;
// The longest a wait for sources blocks here, so tests never wait the runtime's 3 s.
uint32_t g_maxWaitMs = 50;
std::vector<std::string> g_names, g_urls;
// Runs parallel to g_names, because a std::string cannot hold a null pointer.
std::vector<bool> g_nullName;
std::vector<SourceRecord> g_records;
// Only its address is used, as a non-null finder handle.
int g_finderToken = 0;

bool initialise()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_compatible;
}

void destroy()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_destroyCalls;
}

const char *version()
{
    return "5.9.9 stand-in";
}

// Fails as many times as configured, then succeeds: with 2 failures the third call returns a
// finder. Failed calls are not counted as created.
void *createFinder(const FinderSettings *settings)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_finderFailures > 0) {
        --g_finderFailures;
        return nullptr;
    }
    g_lastShowLocal = settings && settings->showLocalSources;
    ++g_findersCreated;
    return &g_finderToken;
}

void destroyFinder(void *)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_findersDestroyed;
}

// Returns at once if a change is pending, otherwise after the shorter of the two limits: a request
// for 3000 ms ends after 50. Clearing the flag reports each change to one wait only.
bool waitForSources(void *, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    const uint32_t wait = timeoutMs < g_maxWaitMs ? timeoutMs : g_maxWaitMs;
    g_changedSignal.wait_for(lock, std::chrono::milliseconds(wait), [] { return g_changed; });
    const bool changed = g_changed;
    g_changed = false;
    return changed;
}

// The records point into the stored strings, so they hold only until the next call or until a test
// replaces or resets the sources. An empty list gives null and a count of 0.
const SourceRecord *currentSources(void *, uint32_t *count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.clear();
    for (size_t i = 0; i < g_names.size(); ++i)
        g_records.push_back({g_nullName[i] ? nullptr : g_names[i].c_str(), g_urls[i].c_str()});
    *count = uint32_t(g_records.size());
    return g_records.empty() ? nullptr : g_records.data();
}

void *g_table[64];

} // namespace

extern "C" {

__attribute__((visibility("default"))) const void *NDIlib_v5_load()
{
    std::memset(g_table, 0, sizeof g_table);
    // Offsets are in bytes and divided by the 8-byte pointer size, so 336 becomes entry 42.
    // Entries not filled in stay null.
    g_table[0 / 8] = reinterpret_cast<void *>(&initialise);
    g_table[8 / 8] = reinterpret_cast<void *>(&destroy);
    g_table[16 / 8] = reinterpret_cast<void *>(&version);
    g_table[40 / 8] = reinterpret_cast<void *>(&createFinder);
    g_table[48 / 8] = reinterpret_cast<void *>(&destroyFinder);
    g_table[336 / 8] = reinterpret_cast<void *>(&waitForSources);
    g_table[344 / 8] = reinterpret_cast<void *>(&currentSources);
    return g_table;
}

// Controls for the tests. A null name in `names` is reported as a null pointer.
__attribute__((visibility("default"))) void ndiStandInSetSources(const char *const *names, const char *const *urls,
                                                                 int count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_names.clear();
    g_urls.clear();
    g_nullName.clear();
    for (int i = 0; i < count; ++i) {
        // The strings are copied, so the caller's arrays need not outlive the call.
        g_nullName.push_back(names[i] == nullptr);
        g_names.emplace_back(names[i] ? names[i] : "");
        g_urls.emplace_back(urls[i] ? urls[i] : "");
    }
    // Set for any call, even with an identical or empty list.
    g_changed = true;
    g_changedSignal.notify_all();
}

__attribute__((visibility("default"))) void ndiStandInConfigure(bool compatible, int finderFailures)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_compatible = compatible;
    g_finderFailures = finderFailures;
}

// Tests receive this by value through dlsym, so their declaration must match it field for field.
struct NdiStandInCounters {
    int findersCreated, findersDestroyed, destroyCalls;
    bool lastShowLocal;
};

__attribute__((visibility("default"))) NdiStandInCounters ndiStandInCounters()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return {g_findersCreated, g_findersDestroyed, g_destroyCalls, g_lastShowLocal};
}

// Does not signal the condition, so a wait in progress runs out its time.
__attribute__((visibility("default"))) void ndiStandInReset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_compatible = true;
    g_changed = false;
    g_finderFailures = 0;
    g_findersCreated = g_findersDestroyed = g_destroyCalls = 0;
    g_names.clear();
    g_urls.clear();
    g_nullName.clear();
}

} // extern "C"
