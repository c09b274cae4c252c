// The GDTF library of the application: created before the firmware library, filled from the
// installed and the user library folders, rescanned when the user library changes, and the
// pinned-spec resolver once the preferences exist.
#include "kel_app/main/kel_application.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/mvr/current_gdtf_revision_widget.h"

#include "fixture_features/firmware/firmware_library.h"
#include "pylon_widgets/prompt/prompt.h"
#include "settings/versioned_settings.h"
#include "show_objects/fixture_library/fixture_library.h"

#include <QDateTime>
#include <QFileInfo>

void KelApplication::createGdtfLibrary()
{
    m_gdtfLibrary = std::make_unique<Gdtf::Library>();
}

void KelApplication::loadGdtfLibraries()
{
    if (!m_gdtfLibrary)
        return;
    if (!m_gdtfLibrary->updateFolder(AppPaths::libraryFolder())) {
        Pylon::MessagePrompt prompt;
        prompt.icon = QMessageBox::Critical;
        prompt.title = tr("GDTF Library");
        prompt.text = tr("Failed to load the GDTF library.");
        prompt.informativeText = AppPaths::lookedInText(AppPaths::libraryFolder());
        Pylon::Prompt::ask(m_mainWindow.get(), prompt);
    }
    rescanUserGdtfLibrary(true);
    m_gdtfResolver = std::make_unique<GdtfSpecResolver>(FixtureLibrary::instance(), PreferencesManager::instance());
    // The library dialog's "Current GDTF Revisions" tab pins a revision per fixture type.
    GdtfSpecResolver *resolver = m_gdtfResolver.get();
    Gdtf::Library *library = m_gdtfLibrary.get();
    DeviceAndFirmwareLibraryDialog::setRevisionsTabFactory([resolver, library](QWidget *parent) -> QWidget * {
        return new CurrentGdtfRevisionWidget(resolver, library, parent);
    });
}

bool KelApplication::rescanUserGdtfLibrary(bool report)
{
    if (!m_gdtfLibrary)
        return false;
    // Asked for the files added, so that the user's files are stamped: one put later over a
    // file of the same name is read again and reported.
    QStringList added;
    const bool ok = m_gdtfLibrary->updateFolder(AppPaths::userLibraryFolder(), &added);
    if (!ok && report)
        Pylon::Prompt::critical(m_mainWindow.get(), tr("User GDTF Library"), tr("Failed to load the user GDTF library."));
    // Files put into the library before the start are named as they are found, without
    // reading every file at the start: what their ends tell.
    if (ok && report)
        showUnreadableGdtfFiles(added, false);
    return ok;
}

void KelApplication::onUserLibraryChanged()
{
    // A bundle the operator just put into the library and that cannot be loaded is named now.
    if (FirmwareLibrary *firmware = firmwareLibrary()) {
        QStringList errors;
        firmware->scanFolder(AppPaths::userLibraryFolder(), &errors, false, false);
        showNewFirmwareErrors(errors);
    }
    if (!m_gdtfLibrary)
        return;
    QStringList added;
    if (!m_gdtfLibrary->updateFolder(AppPaths::userLibraryFolder(), &added)) {
        Pylon::Prompt::critical(m_mainWindow.get(), tr("User GDTF Library"), tr("Failed to load the user GDTF library"));
        return;
    }
    // The few files the operator just put there are read in full.
    showUnreadableGdtfFiles(added, true);
}

namespace {

// The unreadable files already named, each as it was then, so that a later start does not name
// them again.
const QString kNamedUnreadableGdtfKey = QStringLiteral("User GDTF Library/Named Unreadable Files");

// A file as it is now: its size, time and path. Another file put in its place differs.
QString fileAsItIs(const QString &path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1 %2 %3").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()).arg(path);
}

QString pathOfNamed(const QString &named)
{
    return named.section(QLatin1Char(' '), 2);
}

} // namespace

// A file that cannot be read as a GDTF file, new or put over another, is never offered: the
// operator who put it there hears why when it is first found, not as a fixture type missing
// from the export, nor again at every start.
void KelApplication::showUnreadableGdtfFiles(const QStringList &files, bool read)
{
    const QStringList stored = m_settings->value(kNamedUnreadableGdtfKey).toStringList();
    // Only files still there as they were named stay named.
    QStringList named;
    for (const QString &entry : stored) {
        if (fileAsItIs(pathOfNamed(entry)) == entry)
            named << entry;
    }
    QStringList unreadable;
    for (const QString &path : files) {
        const std::optional<Gdtf::Problem> problem =
            read ? m_gdtfLibrary->problemOfFile(path) : m_gdtfLibrary->knownProblemOfFile(path);
        if (!problem || *problem == Gdtf::Problem::None)
            continue;
        const QString asItIs = fileAsItIs(path);
        if (named.contains(asItIs))
            continue;
        named << asItIs;
        unreadable << tr("%1: %2").arg(QFileInfo(path).fileName(), Gdtf::Library::problemText(*problem));
    }
    if (named != stored)
        m_settings->setValue(kNamedUnreadableGdtfKey, named);
    if (!unreadable.isEmpty()) {
        Pylon::Prompt::warning(m_mainWindow.get(), tr("User GDTF Library"),
                               tr("These GDTF files cannot be read and are not offered for MVR exports:\n\n%1")
                                   .arg(unreadable.join(QLatin1Char('\n'))));
    }
}

// The resolver's model reads the fixture library, so it goes first.
void KelApplication::destroyGdtfLibrary()
{
    DeviceAndFirmwareLibraryDialog::setRevisionsTabFactory({});
    m_gdtfResolver.reset();
    m_gdtfLibrary.reset();
}
