/*
 * Reads and replaces the screen-lock passcode held in the show's project properties object. A
 * write opens a change context, changes the object, runs the optional hook and only then commits,
 * while an archive exception or a failed cast ends in false.
 */
#include "kel_app/main/screen_lock_store.h"

#include "kel_app/main/show_access.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"

namespace ScreenLockStore {

namespace {

std::function<void()> g_beforeCommit;

} // namespace

std::optional<QString> read()
{
    try {
        const auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
            showObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId, false));
        if (!properties)
            return std::nullopt;
        // An empty string is still a value here, so callers can tell it from the nullopt of
        // unreadable properties.
        return properties->screenLockPassword;
    } catch (const Archive::archive_exception &) {
        return std::nullopt;
    }
}

bool writePasscode(const QString &clear)
{
    if (!showObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId, false))
        return false;
    try {
        Archive::ChangeContext context;
        // The inner try sits inside the context's lifetime so that its handler can still discard
        // the change. The outer one catches what the context's own construction or a discard
        // throws.
        try {
            const auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
                Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId));
            if (!properties) {
                context.discard();
                return false;
            }
            properties->setScreenLockPassword(clear);
            // An archive exception thrown by the hook takes the same discard path as a failing
            // commit.
            if (g_beforeCommit)
                g_beforeCommit();
            context.commit();
        } catch (const Archive::archive_exception &) {
            context.discard();
            return false;
        }
    } catch (const Archive::archive_exception &) {
        return false;
    }
    return true;
}

void setBeforeCommitHook(std::function<void()> hook)
{
    // There is a single hook: a new one replaces the last, and an empty function removes it.
    g_beforeCommit = std::move(hook);
}

} // namespace ScreenLockStore
