/*
 * Loads a GDTF archive from memory, turns its description.xml into the object tree and writes the
 * tree and its resources back into an archive. ReadFromBuffer sets up the folder and the archive,
 * and ReadFromZip checks the entries, registers the resources and parses the description.
 * Resources stay packed until a getter needs them, and files reach the working folder only when a
 * path or count is asked for. fResources and fSources share one index, which fPendingFiles also
 * uses, so they must change together. Methods ending in Locked expect the caller to hold
 * fPendingMutex.
 */
#include "mvr_gdtf/gdtf/gdtf_fixture.h"

#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/zip_file.h"
#include "mvr_gdtf/gdtf/gdtf_convert.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;
using MvrGdtf::MvrString;

namespace SceneData {

using namespace GdtfTextConvert;

namespace {

// An archive entry is extracted only when its name stays below the working folder.
// Empty and "." folder parts are refused too: folders are flattened when
// unpacked, and "././x" would otherwise become "../x".
bool IsSafeEntryName(const std::string& name)
{
    // A backslash has to be refused up front. The loop below splits at forward slashes only, so a
    // name such as "a\..\b" would pass as one harmless-looking part.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    // Refuses names with a drive letter, such as "C:x".
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // For "models/../x" the second part is ".." and the name is refused. A trailing slash
        // leaves an empty last part and is refused as well, which is why ReadFromZip sorts out
        // folder entries before it calls this.
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Keeps the trailing slash: "models/3ds/base.3ds" gives "models/3ds/", and a name without a folder
// gives an empty string. FindResource compares against this form.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Returns what follows the last slash, so "models/3ds/base.3ds" gives "base.3ds" and a path ending
// in a slash gives an empty string.
std::string FileOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Archives list at most 65535 entries; a damaged directory never makes the walk longer.
constexpr size_t kMaxEntries = 65535;

}  // namespace

GdtfFixture::GdtfFixture() = default;

GdtfFixture::~GdtfFixture()
{
    // The overloads with an error code do not report a failed removal by throwing, which matters
    // inside a destructor. The code itself is ignored, as a file may already be gone.
    std::error_code ec;
    for (const auto& p : fExtractedPaths) fs::remove(p, ec);
    // The private folder goes with its files; the shared parent folder stays.
    if (!fWorkingFolder.empty()) fs::remove_all(fWorkingFolder, ec);
}

// ---------------------------------------------------------------- archive

void GdtfFixture::PrepareWorkingFolder(const std::string& folderName)
{
    // Removes the folder of an earlier read but creates nothing yet. The new one is made by
    // MakeWorkingFolderLocked on first need, so a read whose files are never asked for leaves no
    // folder on disk.
    std::error_code ec;
    if (!fWorkingFolder.empty()) fs::remove_all(fWorkingFolder, ec);
    fWorkingFolder.clear();
    fWorkingFolderParent = folderName.empty() ? std::string("GdtfGroup") : folderName;
    // Means that a folder is wanted but not made yet. StoreEntry also reads this flag to decide
    // whether files are to be queued.
    fWorkingFolderDue = true;
}

// Does its work once for each PrepareWorkingFolder call. It is const because const getters trigger
// it. On failure fWorkingFolder stays empty, which the callers take as having no folder.
void GdtfFixture::MakeWorkingFolderLocked() const
{
    if (!fWorkingFolderDue) return;
    // Cleared before the attempt, so a failure is not repeated on each later call.
    fWorkingFolderDue = false;
    auto folder = MvrGdtf::CreateObject<MvrGdtf::Filing::IFolderIdentifier>();
    MvrString base;
    if (folder) {
        folder->SetFromSpecialFolder(MvrGdtf::Filing::kSpecialFolderLocalAppData, false, MvrString(fWorkingFolderParent));
        folder->GetFullPath(base);
    }
    // The folder identifiers keep paths with backslash separators.
    std::string parent = base.ToStdString();
    for (char& c : parent)
        if (c == '\\') c = '/';
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    // Only an absolute path is accepted. A folder identifier that could not be created leaves the
    // base empty and ends here too.
    if (parent.empty() || parent.front() != '/') {
        CheckLine("exists == true");
        return;
    }
    std::error_code ec;
    // The error is not looked at here: if the parent folder is missing, mkdtemp fails below and
    // reports it.
    fs::create_directories(parent, ec);
    // A private folder per fixture type, so that reads never mix their files.
    std::string pattern = (fs::path(parent) / "gdtf-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder, so pattern must be a
    // writable buffer and holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        CheckLine("exists == true");
        return;
    }
    fWorkingFolder = pattern;
}

const std::string& GdtfFixture::GetWorkingFolder() const
{
    // Asking for the path creates the folder, even if no file is written to it. The reference is
    // to the member itself, so a later read changes what the caller sees through it.
    std::lock_guard<std::mutex> lock(fPendingMutex);
    MakeWorkingFolderLocked();
    return fWorkingFolder;
}

void GdtfFixture::ReadFromBuffer(const uint8_t* bytes, size_t length, const std::string& folderName)
{
    // The archive is kept, compressed, for the resources inflated later: the caller's
    // bytes need not outlive this read.
    ReadFromBuffer(std::make_shared<const MvrGdtf::Filing::FileBytes>(bytes, bytes + length), folderName);
}

void GdtfFixture::ReadFromBuffer(std::shared_ptr<const MvrGdtf::Filing::FileBytes> archive,
                                 const std::string& folderName)
{
    {
        // Resources still in an earlier archive are taken out before it goes.
        std::lock_guard<std::mutex> lock(fPendingMutex);
        // Must come before the reset: InflateLocked unpacks from fArchive and marks an entry as
        // failed when there is none.
        InflateAllLocked();
        fArchive.Reset();
    }
    PrepareWorkingFolder(folderName);
    auto zip = MvrGdtf::CreateObject<MvrGdtf::Filing::IZIPFile>();
    auto* container = dynamic_cast<MvrGdtf::Filing::CZIPFileImpl*>(zip.Get());
    // The cast also gives null when no zip object was created, so this one test covers both cases.
    // Nothing is read then.
    if (!container) return;
    // The archive is kept, compressed, for the resources inflated later.
    container->OpenReadFromSharedBytes(std::move(archive));
    // Set before ReadFromZip, which drops fArchive again if it refuses the archive.
    fArchive = zip;
    ReadFromZip(container);
}

uint64_t GdtfFixture::GetInflatedSize() const
{
    // Gives 0 when no archive is open, for example after one was refused.
    std::lock_guard<std::mutex> lock(fPendingMutex);
    const auto* container = dynamic_cast<const MvrGdtf::Filing::CZIPFileImpl*>(fArchive.Get());
    return container ? container->GetInflatedSize() : 0;
}

// Registers an entry without inflating it. An entry whose path matches an existing resource takes
// over that resource's index, so the indexes held by pending files stay right.
void GdtfFixture::StoreEntry(const std::string& entryName)
{
    size_t index = fResources.size();
    for (size_t i = 0; i < fResources.size(); ++i) {
        if (TextEquals(fResources[i].path, entryName)) {
            index = i;
            break;
        }
    }
    if (index == fResources.size()) {
        fResources.push_back(Resource{entryName, {}});
        // Grows along with fResources, so that one index fits both lists.
        fSources.emplace_back();
    }
    fResources[index].bytes.reset();
    // A non-empty entry name means the bytes are still packed. InflateLocked clears it after its
    // one attempt.
    fSources[index] = ResourceSource{entryName, false};
    // With no folder made and none due there is nowhere to put a file, so the resource is kept in
    // memory only.
    if (!fWorkingFolderDue && fWorkingFolder.empty()) return;
    // The archive folder loses its separators: models/3ds/base.3ds goes to models3ds/base.3ds.
    std::string flat;
    for (char c : FolderOf(entryName))
        if (c != '/') flat += c;
    const fs::path dir = flat.empty() ? fs::path() : fs::path(flat);
    // The path is relative, since the working folder may not exist yet. The resource is held by
    // index, because the vector may move its elements as it grows.
    fPendingFiles.push_back(PendingFile{(dir / FileOf(entryName)).string(), index});
}

// Unpacks one resource on first use and returns whether it can be used. Later calls find the entry
// name empty and repeat the remembered result.
bool GdtfFixture::InflateLocked(size_t index) const
{
    ResourceSource& source = fSources[index];
    if (!source.entry.empty()) {
        auto* container = dynamic_cast<MvrGdtf::Filing::CZIPFileImpl*>(fArchive.Get());
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        // GetFileBytes returns 0 on success. A missing archive counts as a failure.
        source.failed = !container || container->GetFileBytes(source.entry.c_str(), *bytes) != 0;
        if (!source.failed) fResources[index].bytes = std::move(bytes);
        // Cleared on failure too, so a damaged entry is tried only once.
        source.entry.clear();
    }
    return !source.failed;
}

// Unpacks what is still packed, then drops the failed entries and renumbers the rest. Indexes into
// fResources taken before this call may not fit afterwards.
void GdtfFixture::InflateAllLocked() const
{
    bool anyFailed = false;
    // InflateLocked has to stand on the left of the "or". On the right it would be skipped after
    // the first failure, and the remaining entries would stay packed.
    for (size_t i = 0; i < fResources.size(); ++i) anyFailed = !InflateLocked(i) || anyFailed;
    if (!anyFailed) return;
    // Entries that do not inflate are no resources: they go, and the files still to be
    // written follow the ones that stay.
    std::vector<size_t> moved(fResources.size(), SIZE_MAX);
    size_t kept = 0;
    for (size_t i = 0; i < fResources.size(); ++i) {
        if (fSources[i].failed) continue;
        // With three resources of which the second failed, moved becomes 0, SIZE_MAX, 1, and the
        // third resource slides into slot 1.
        moved[i] = kept;
        fResources[kept] = std::move(fResources[i]);
        fSources[kept] = fSources[i];
        ++kept;
    }
    fResources.resize(kept);
    fSources.resize(kept);
    std::vector<PendingFile> pending;
    for (PendingFile& file : fPendingFiles)
        if (file.resource < moved.size() && moved[file.resource] != SIZE_MAX)
            pending.push_back(PendingFile{file.path, moved[file.resource]});
    // Files of dropped resources are gone from the new list; the others carry their new index.
    fPendingFiles.swap(pending);
}

// Takes the mutex itself, so it must not be called while the mutex is held: std::mutex cannot be
// locked twice by one thread.
void GdtfFixture::WritePendingFiles() const
{
    std::lock_guard<std::mutex> lock(fPendingMutex);
    std::vector<PendingFile> pending;
    // The queue is emptied before any file is written, so each file gets one attempt. If no
    // working folder can be made, the queued files are dropped.
    pending.swap(fPendingFiles);
    if (pending.empty()) return;
    MakeWorkingFolderLocked();
    if (fWorkingFolder.empty()) return;
    for (const PendingFile& file : pending) {
        if (file.resource >= fResources.size() || !InflateLocked(file.resource) || !fResources[file.resource].bytes)
            continue;
        const std::vector<uint8_t>& bytes = *fResources[file.resource].bytes;
        const std::string path = (fs::path(fWorkingFolder) / file.path).string();
        std::error_code ec;
        // Creates the flattened subfolder, such as models3ds. If that fails, opening the stream
        // fails below and the file is skipped.
        fs::create_directories(fs::path(path).parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) continue;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Tested after close, so an error while the last data is flushed counts as well. Only a
        // file written completely is listed.
        if (out) fExtractedPaths.push_back(path);
    }
}

size_t GdtfFixture::GetLocalFileCount() const
{
    // The count covers written files only, so the queue has to be worked off first.
    WritePendingFiles();
    return fExtractedPaths.size();
}

// Reads all entries of the archive and then the description. Problems are recorded in fErrors and
// do not stop the read, apart from a refused archive.
void GdtfFixture::ReadFromZip(MvrGdtf::Filing::CZIPFileImpl* zip)
{
    Check(__ERROR_CONTAINER_POINTER == nullptr, "__ERROR_CONTAINER_POINTER == nullptr");
    // Errors found while the tree is read go to this fixture until the pointer is cleared at the
    // end. A return added in between would leave it pointing at fErrors after the fixture is gone.
    __ERROR_CONTAINER_POINTER = &fErrors;

    std::vector<uint8_t> description;
    bool haveDescription = false;
    std::string previous;
    std::string name;
    // Overlapping records, duplicate names, records outside the bytes or entries
    // that unpack to more than the archive's budget refuse the whole archive before
    // anything is inflated; bytes that hold no directory at all just give no entries.
    if (zip->GetNextFile("", name) == 0 && zip->ValidateArchive(false) != 0) {
        RecordError(eArchiveEntryRefused);
        // The null pointer skips the loop below. The description then counts as missing, so a
        // refused archive records eNoDescriptionXml as well.
        zip = nullptr;
        fArchive.Reset();
    }
    // Only description.xml is inflated here; a resource when the description or a
    // caller reads it.
    for (size_t count = 0; zip && count < kMaxEntries && zip->GetNextFile(previous.c_str(), name) == 0; ++count) {
        // An empty name asks GetNextFile for the first entry, so going on with one would restart
        // the walk.
        if (name.empty()) break;
        // Matches only the exact name at the top level. A description.xml inside a folder is
        // stored as an ordinary resource.
        if (name == "description.xml") {
            // A description larger than any may be, or than its packed bytes may hold, is
            // refused uninflated.
            uint64_t packed = 0, unpacked = 0;
            if (zip->GetEntrySizes(name.c_str(), packed, unpacked)
                && !MvrGdtf::Filing::IsWithinDescriptionBudget(packed, unpacked))
                RecordError(eArchiveEntryRefused, XmlNode(), name);
            else
                haveDescription = zip->GetFileBytes(name.c_str(), description) == 0;
        } else if (name.back() == '/') {
            // A folder entry: its files come as entries of their own.
        } else if (!IsSafeEntryName(name)) {
            // Only this entry is left out; the walk goes on with the next one.
            RecordError(eArchiveEntryRefused, XmlNode(), name);
        } else if (MvrGdtf::Filing::ZipEntryRecord record;
                   zip->GetFileInfo(name.c_str(), record) == 0 && record.method == 12) {
            // A method that is never inflated is reported now, as the read finds it.
            GdtfParsingError::AddToErrorContainer(GdtfParsingError(eValueError_ZipMethodUnsupported));
        } else {
            StoreEntry(name);
        }
        // GetNextFile finds the next entry from the last name. This has to be set for refused
        // entries too, or the loop would get the same entry again until the limit is reached.
        previous = name;
    }
    fDescriptionFound = haveDescription;

    if (fDescriptionFound) {
        fReadDocument = std::make_unique<XmlDocument>();
        if (fReadDocument->Parse(description.data(), description.size())) {
            XmlNode fixture = fReadDocument->Root().FindChild("FixtureType");
            if (fixture) {
                ReadFromNode(fixture);
                // Runs only after the whole tree is read, as an element may refer to one that
                // comes later in the description.
                ResolveReferences();
            }
        } else if (fReadDocument->ExceededBudget()) {
            // A tree beyond the description budget makes the file unreadable.
            fReadDocument.reset();
            // Only an exceeded budget turns the flag off here. After other parse errors, or
            // without a FixtureType element, it stays true, so it tells that the entry was
            // unpacked, not that a fixture was read.
            fDescriptionFound = false;
            RecordError(eArchiveEntryRefused, XmlNode(), "description.xml");
        }
    } else {
        RecordError(eNoDescriptionXml);
    }
    __ERROR_CONTAINER_POINTER = nullptr;
}

bool GdtfFixture::WriteDescription(std::string& xml)
{
    // Cleared first, so the early returns leave no text of an earlier call behind.
    xml.clear();
    fWriteDocument = std::make_unique<XmlDocument>();
    if (!fWriteDocument->CreateNew("GDTF")) return false;
    XmlNode root = fWriteDocument->Root();
    if (!root) return false;
    root.SetAttribute("DataVersion", "1.2");
    AppendToNode(root);
    return fWriteDocument->Serialize(xml);
}

bool GdtfFixture::WriteToFile(MvrGdtf::Filing::IZIPFile* zip)
{
    if (!zip) return false;
    std::string xml;
    WriteDescription(xml);
    SceneData::ISceneDataZipBuffer buffer;
    buffer.SetData(xml.data(), xml.size());
    zip->AddFileFromBuffer(MvrString("description.xml"), &buffer);
    // Every resource goes back under the archive path it came from, so views of
    // one model in different folders and wheel images and thumbnails all survive.
    for (const auto& r : GetResources()) {
        // GetResources has unpacked the archive entries by now and dropped the failed ones; a
        // resource still without bytes has nothing to write.
        if (!r.bytes) continue;
        SceneData::ISceneDataZipBuffer b;
        b.SetData(r.bytes->data(), r.bytes->size());
        zip->AddFileFromBuffer(MvrString(r.path), &b);
    }
    return true;
}

bool GdtfFixture::WriteToBuffer(std::vector<uint8_t>& archive)
{
    archive.clear();
    auto zip = MvrGdtf::CreateObject<MvrGdtf::Filing::IZIPFile>();
    if (!zip) return false;
    // No file name is given: the archive is built in memory and fetched with GetData below.
    zip->OpenWriteWithCompression(nullptr, true);
    WriteToFile(zip.Get());
    uint8_t* data = nullptr;
    size_t size = 0;
    if (zip->GetData(data, size) != 0) return false;
    archive.assign(data, data + size);
    // GetData hands over an array that this method has to free, once its content has been copied.
    delete[] data;
    zip->Close();
    return true;
}

// ---------------------------------------------------------------- resources

void GdtfFixture::AddResource(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The explicit copy is a temporary and so picks the overload below. Passing bytes on directly
    // would call this same method without end.
    AddResource(path, std::vector<uint8_t>(bytes));
}

void GdtfFixture::AddResource(const std::string& path, std::vector<uint8_t>&& bytes)
{
    std::lock_guard<std::mutex> lock(fPendingMutex);
    for (size_t i = 0; i < fResources.size(); ++i) {
        if (TextEquals(fResources[i].path, path)) {
            // Stores a new vector instead of changing the old one, so whoever still holds the
            // earlier bytes keeps them unchanged.
            fResources[i].bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
            // Forgets the archive entry; otherwise InflateLocked would unpack it over the new
            // bytes.
            fSources[i] = ResourceSource();
            return;
        }
    }
    fResources.push_back(Resource{path, std::make_shared<const std::vector<uint8_t>>(std::move(bytes))});
    // No pending file is queued for a new path, so the resource stays in memory and does not show
    // up among the local files.
    fSources.emplace_back();
}

// Unpacks every resource, which can be costly; FindResource unpacks only what it needs. The
// reference stays tied to the member, so a later read or AddResource changes the list behind it.
const std::vector<GdtfFixture::Resource>& GdtfFixture::GetResources() const
{
    std::lock_guard<std::mutex> lock(fPendingMutex);
    InflateAllLocked();
    return fResources;
}

// Looks for the file name in the given folder first and falls back to the same name in other
// folders. The folder needs its trailing slash, as in "wheels/", or it matches nothing directly.
ResourceBytes GdtfFixture::FindResource(const std::string& folder, const std::string& fileName) const
{
    std::lock_guard<std::mutex> lock(fPendingMutex);
    std::vector<size_t> elsewhere;
    for (size_t i = 0; i < fResources.size(); ++i) {
        if (!TextEquals(FileOf(fResources[i].path), fileName)) continue;
        if (!TextEquals(FolderOf(fResources[i].path), folder))
            elsewhere.push_back(i);
        else if (InflateLocked(i))
            return fResources[i].bytes;
    }
    // The fallback goes backwards, so the entry stored last wins. If "red.png" and "old/red.png"
    // are stored in this order and "wheels/" has none, "old/red.png" is tried first.
    for (auto it = elsewhere.rbegin(); it != elsewhere.rend(); ++it)
        if (InflateLocked(*it)) return fResources[*it].bytes;
    return nullptr;
}

std::string GdtfFixture::FindExtractedFile(const std::string& flatFolder, const std::string& fileName) const
{
    if (fileName.empty()) return std::string();
    // Must come before the folder test, as this call is what creates the folder and its files.
    WritePendingFiles();
    if (fWorkingFolder.empty()) return std::string();
    // The folder is expected in its flattened form, such as models3ds, the way StoreEntry builds
    // it.
    const fs::path p = flatFolder.empty() ? fs::path(fWorkingFolder) / fileName
                                          : fs::path(fWorkingFolder) / flatFolder / fileName;
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

bool GdtfFixture::GetLocalFilePathAt(size_t index, std::string& path) const
{
    WritePendingFiles();
    // The index follows the order in which files were written. When it is out of range, path keeps
    // its old value.
    if (index >= fExtractedPaths.size()) return false;
    path = fExtractedPaths[index];
    return true;
}

std::string GdtfFixture::GetThumbnailFilePath(const std::string& extension) const
{
    // The extension includes its dot, so "thumb" and ".png" give "thumb.png". The empty folder
    // means the top of the working folder.
    return fThumbnail.empty() ? std::string() : FindExtractedFile("", fThumbnail + extension);
}

// Stores the path in a member so that a reference can be returned. Each extension has its own
// member, so asking for one leaves the other intact.
const std::string& GdtfFixture::ThumbnailPath(std::string& result, const char* extension)
{
    result = GetThumbnailFilePath(extension);
    return result;
}

const std::string& GdtfFixture::GetThumbnailPngPath()
{
    return ThumbnailPath(fThumbnailPngPath, ".png");
}

const std::string& GdtfFixture::GetThumbnailSvgPath()
{
    return ThumbnailPath(fThumbnailSvgPath, ".svg");
}

// ---------------------------------------------------------------- factories

GdtfActivationGroup* GdtfFixture::AddActivationGroup(const std::string& name)
{
    // The object sits behind a unique_ptr, so the returned pointer stays usable while the list
    // grows. The fixture owns it, and the caller must not delete it.
    fActivationGroups.push_back(std::make_unique<GdtfActivationGroup>(name));
    return fActivationGroups.back().get();
}

GdtfFeatureGroup* GdtfFixture::AddFeatureGroup(const std::string& name, const std::string& pretty)
{
    fFeatureGroups.push_back(std::make_unique<GdtfFeatureGroup>(name, pretty));
    return fFeatureGroups.back().get();
}

GdtfAttribute* GdtfFixture::AddAttribute(const std::string& name, const std::string& pretty)
{
    // Names are not compared, so a second call with the same name adds a second attribute.
    fAttributes.push_back(std::make_unique<GdtfAttribute>(name, pretty));
    return fAttributes.back().get();
}

GdtfWheel* GdtfFixture::AddWheel(const std::string& name)
{
    // The wheel gets a pointer back to this fixture, as models and DMX modes do, so the fixture
    // must stay at its address while they exist.
    fWheels.push_back(std::make_unique<GdtfWheel>(name, this));
    return fWheels.back().get();
}

GdtfModel* GdtfFixture::AddModel(const std::string& name)
{
    fModels.push_back(std::make_unique<GdtfModel>(name, this));
    return fModels.back().get();
}

GdtfGeometry* GdtfFixture::AddGeometry(EGdtfObjectType kind, const std::string& name, GdtfModel* model,
                                       const TransformMatrix& placement)
{
    auto g = GdtfGeometry::Create(kind, name, model, placement, nullptr);
    // When Create makes no object for the given kind, the list stays unchanged and the caller gets
    // null. The last argument above is the parent, null for a geometry at the top level.
    if (!g) return nullptr;
    fGeometries.push_back(std::move(g));
    return fGeometries.back().get();
}

GdtfDmxMode* GdtfFixture::AddDmxMode(const std::string& name)
{
    fDmxModes.push_back(std::make_unique<GdtfDmxMode>(this, name));
    return fDmxModes.back().get();
}

GdtfRevision* GdtfFixture::AddRevision(const std::string& text, const GdtfDateTime& date)
{
    fRevisions.push_back(std::make_unique<GdtfRevision>(text, date));
    return fRevisions.back().get();
}

GdtfUserPreset* GdtfFixture::AddUserPreset()
{
    fUserPresets.push_back(std::make_unique<GdtfUserPreset>());
    return fUserPresets.back().get();
}

// ---------------------------------------------------------------- element

void GdtfFixture::WriteContent(const XmlNode& node)
{
    node.SetAttribute("Name", fName);
    node.SetAttribute("ShortName", fShortName);
    node.SetAttribute("LongName", fLongName);
    node.SetAttribute("Manufacturer", fManufacturer);
    node.SetAttribute("Description", fDescription);
    node.SetAttribute("FixtureTypeID", ConvertUuid(fFixtureTypeId));
    node.SetAttribute("Thumbnail", fThumbnail);
    node.SetAttribute("ThumbnailOffsetX", ConvertInteger(fThumbnailOffsetX));
    node.SetAttribute("ThumbnailOffsetY", ConvertInteger(fThumbnailOffsetY));
    node.SetAttribute("CanHaveChildren", ConvertYesNo(fCanHaveChildren));
    // Without a referenced fixture type the attribute is still written, but empty. The flag
    // decides this, not the value of fRefFT.
    node.SetAttribute("RefFT", fHasRefFT ? ConvertUuid(fRefFT) : std::string());

    if (XmlNode defs = node.CreateChild("AttributeDefinitions")) {
        WriteListInContainer(defs, "ActivationGroups", fActivationGroups);
        WriteListInContainer(defs, "FeatureGroups", fFeatureGroups);
        WriteListInContainer(defs, "Attributes", fAttributes);
    }
    WriteListInContainer(node, "Wheels", fWheels);
    fPhysicalDescriptions.AppendToNode(node);
    WriteListInContainer(node, "Models", fModels);
    WriteListInContainer(node, "Geometries", fGeometries);
    WriteListInContainer(node, "DMXModes", fDmxModes);
    WriteListInContainer(node, "Revisions", fRevisions);
    WriteListInContainer(node, "FTPresets", fUserPresets);
    fProtocols.AppendToNode(node);
}

void GdtfFixture::ReadContent(const XmlNode& node)
{
    fName = node.GetAttribute("Name");
    fShortName = node.GetAttribute("ShortName");
    fLongName = node.GetAttribute("LongName");
    fManufacturer = node.GetAttribute("Manufacturer");
    fDescription = node.GetAttribute("Description");
    ConvertUuid(node.GetAttribute("FixtureTypeID"), node, fFixtureTypeId);
    fThumbnail = node.GetAttribute("Thumbnail");
    ConvertInteger(node.GetAttribute("ThumbnailOffsetX"), node, fThumbnailOffsetX);
    ConvertInteger(node.GetAttribute("ThumbnailOffsetY"), node, fThumbnailOffsetY);
    ConvertYesNo(node.GetAttribute("CanHaveChildren"), node, fCanHaveChildren);
    Uuid ref;
    // Read into a local first, so that a missing or unusable value leaves both fRefFT and its flag
    // as they were.
    if (ConvertUuid(node.GetAttribute("RefFT"), node, ref)) {
        fRefFT = ref;
        fHasRefFT = true;
    }

    // Sections are looked up by name, so their order in the description does not matter, nor does
    // the order of reading here, since links are made later by ResolveReferences.
    if (XmlNode protocols = node.FindChild("Protocols")) fProtocols.ReadFromNode(protocols);
    if (XmlNode physical = node.FindChild("PhysicalDescriptions")) fPhysicalDescriptions.ReadFromNode(physical);
    if (XmlNode defs = node.FindChild("AttributeDefinitions")) {
        ReadList(defs, "ActivationGroups", "ActivationGroup", fActivationGroups,
                 [] { return std::make_unique<GdtfActivationGroup>(); });
        ReadList(defs, "FeatureGroups", "FeatureGroup", fFeatureGroups, [] { return std::make_unique<GdtfFeatureGroup>(); });
        ReadList(defs, "Attributes", "Attribute", fAttributes, [] { return std::make_unique<GdtfAttribute>(); });
    }
    // The object is created with an empty name and gets its content from its own node.
    ReadList(node, "Wheels", "Wheel", fWheels, [this] { return std::make_unique<GdtfWheel>(std::string(), this); });
    ReadList(node, "Models", "Model", fModels, [this] { return std::make_unique<GdtfModel>(std::string(), this); });
    // Geometries come in several element kinds, so no single child name can be given to ReadList.
    // ReadGeometryElement picks by element name, and children for which it returns null are left
    // out.
    TraverseMultiNodes(node, "Geometries", [this](const XmlNode& child, const std::string& name) {
        if (auto g = GdtfGeometry::ReadGeometryElement(child, name, nullptr)) fGeometries.push_back(std::move(g));
    });
    ReadList(node, "DMXModes", "DMXMode", fDmxModes, [this] { return std::make_unique<GdtfDmxMode>(this, std::string()); });
    ReadList(node, "Revisions", "Revision", fRevisions, [] { return std::make_unique<GdtfRevision>(); });
}

void GdtfFixture::CheckAttributes(const XmlNode& node)
{
    // Together the two lists name the attributes that WriteContent sets on the node; an attribute
    // added there belongs here too.
    CheckNodeAttributes(node, {"Name", "ShortName", "LongName", "Manufacturer", "Description", "FixtureTypeID"},
                        {"Thumbnail", "RefFT", "ThumbnailOffsetX", "ThumbnailOffsetY", "CanHaveChildren"});
}

}  // namespace SceneData
