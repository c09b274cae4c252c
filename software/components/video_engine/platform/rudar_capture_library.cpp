/*
 * Opens the capture library once, in the constructor, and resolves its functions into public
 * pointers that callers use directly. The handle stays open for the object's lifetime, so the
 * pointers must not be used after it is destroyed.
 */
#include "platform/rudar_capture_library.h"

#include <QByteArray>

#include <dlfcn.h>

namespace {

const char kLibraryName[] = "librudar_capture.so";
const char kInstallFolder[] = "/software/components/rudar_capture/bin/";
// The longest expanded path tried, as for the folder variable of the installed program.
constexpr int kMaxPathLength = 1000;

template <typename Fn>
Fn entry(void *handle, const char *name)
{
    // Gives null for a symbol the library lacks, so a pointer can be null even when isLoaded is
    // true.
    return reinterpret_cast<Fn>(::dlsym(handle, name));
}

} // namespace

RudarCaptureLibrary::RudarCaptureLibrary()
{
    // A bare name makes dlopen search the system's library path.
    m_handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (m_handle) {
        m_path = QString::fromLatin1(kLibraryName);
    } else {
        const QByteArray folder = qgetenv("TESSELLADIR");
        const QByteArray path = folder + kInstallFolder + kLibraryName;
        // With the variable unset, the path would start at the file system root, so it is not
        // tried.
        if (!folder.isEmpty() && path.size() <= kMaxPathLength) {
            m_handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
            if (m_handle)
                m_path = QString::fromLocal8Bit(path);
        }
    }
    if (!m_handle)
        return;
    initialise = entry<InitialiseFn>(m_handle, "rudarCaptureInitialise");
    cleanup = entry<CleanupFn>(m_handle, "rudarCaptureCleanup");
    initialiseSharedTexture = entry<InitialiseSharedTextureFn>(m_handle, "rudarCaptureInitialiseSharedTexture");
    haveSharedTexture = entry<HaveSharedTextureFn>(m_handle, "rudarCaptureHaveSharedTexture");
    frame = entry<FrameFn>(m_handle, "rudarCaptureFrame");
}

RudarCaptureLibrary::~RudarCaptureLibrary()
{
    if (m_handle)
        ::dlclose(m_handle);
}
