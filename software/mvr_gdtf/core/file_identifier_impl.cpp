/*
 * Implements folder and file identifiers, the raw file and the disk helpers on POSIX calls. A
 * folder is kept as a list of path components and a file as a folder plus a name; setters parse
 * text into these parts, and FullPathInternal joins them again with backslashes. Disk operations
 * check the reference count and that a path is set, then turn the joined path into a native one
 * through NativePathOf. Objects held by value need an AddRef before use, because CountOk refuses a
 * count of zero. Operations without a platform counterpart print a message and answer Failed.
 */
#include "mvr_gdtf/core/file_identifier_impl.h"

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/core/zip_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace MvrGdtf::Filing {

namespace {

// Decides which character separates the path: the first separator found wins. "/a\b" is slash
// form, so its backslash belongs to a name, while "a\b/c" is backslash form. A path with no
// separator counts as backslash form.
bool IsSlashForm(const MvrString& path, bool fileDriveRule)
{
    // For files only a bare two-character "C:" counts as a drive, so "C:/a" is still split at
    // slashes. For folders, a colon in second place is enough to choose backslash form.
    const bool drive = fileDriveRule ? (path.GetLength() == 2 && path.GetAt(1) == u':')
                                     : (path.GetLength() > 1 && path.GetAt(1) == u':');
    if (drive)
        return false;
    const size_t back = path.Find(u'\\');
    const size_t slash = path.Find(u'/');
    if (back == MvrString::npos && slash == MvrString::npos)
        return false;
    if (back != MvrString::npos && (slash == MvrString::npos || slash > back))
        return false;
    return true;
}

// Linux file names may hold a backslash, which the internal form uses as its
// separator: it travels as a private-use character that NativePathOf turns back.
constexpr char16_t kNameBackslash = u'\uF05C';
// These are the three UTF-8 bytes of kNameBackslash. NativePathOf searches for them and replaces
// exactly three bytes, so both constants and that length must change together.
constexpr const char* kNameBackslashUtf8 = "\xEF\x81\x9C";

// Only for names cut from slash-form paths. In backslash form a backslash is a separator and must
// stay one.
void ProtectBackslashes(MvrString& name)
{
    for (size_t i = 0; i < name.GetLength(); ++i)
        if (name.GetAt(i) == u'\\')
            name.GetAt(i) = kNameBackslash;
}

// Used on relative paths before they are joined to a folder path, so the joined text has one kind
// of separator. A backslash already present stays and will also separate.
MvrString ToBackslashes(MvrString text)
{
    for (size_t i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) == u'/')
            text.GetAt(i) = u'\\';
    return text;
}

// stat follows symbolic links, so a link to a directory counts as a directory. An empty path is
// false.
bool DirectoryExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Stricter than existence: a file that is present but not readable by this process gives false.
// Directories are ruled out with stat first, because opening one for reading can succeed on Linux.
bool FileOpensForReading(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

// Reports a call to an operation that has no implementation here; the caller then returns its own
// failure code.
void Stub(const char* name)
{
    std::string line = std::string("(1,\"") + name + "\")";
    PrintMessageLine(line.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

void EscapeFileName(MvrString& name)
{
    // "%" itself is not in the table, so codes already in a name are left alone and a second pass
    // changes nothing. "a/b:c" becomes "a%2Fb%3Ac".
    static const struct { char16_t ch; const char* code; } kTable[] = {
        {u'\\', "%5C"}, {u'/', "%2F"}, {u':', "%3A"}, {u'*', "%2A"}, {u'?', "%3F"},
        {u'"', "%22"},  {u'<', "%3C"}, {u'>', "%3E"}, {u'|', "%7C"},
    };
    for (const auto& e : kTable) {
        MvrString search;
        search << e.ch;
        // Replace is case-sensitive here; escaped codes never contain the
        // characters escaped after them.
        name.Replace(search, MvrString(e.code), false);
    }
}

// Breaks long runs of non-space characters so that a text control can wrap the path.
MvrString FormatPathForDisplay(const MvrString& path, int32_t width)
{
    MvrString result;
    MvrString source = path;
    // The end of the path says most about the file, so the last 250 characters are kept behind
    // "...". The dots do not count toward the first run.
    if (source.GetLength() > 250) {
        source = source.Mid(source.GetLength() - 250);
        result = "...";
    }
    int16_t run = 0;
    for (size_t i = 0; i < source.GetLength(); ++i) {
        const char16_t c = source.GetAt(i);
        if (c == u' ') {
            run = 0;
        } else {
            ++run;
            // The space goes before the character that reaches the width, and that character is
            // not counted in the next run. With width 4, "abcdefgh" becomes "abc defg h".
            if (run >= static_cast<int16_t>(width)) {
                result << u' ';
                run = 0;
            }
        }
        result << c;
    }
    return result;
}

std::string NativePathOf(const MvrString& fullPath)
{
    // The order matters. Separators become slashes first and protected backslashes are restored
    // afterwards; the other way round, a restored backslash would turn into a slash and split the
    // name in two.
    std::string out = fullPath.ToStdString();
    for (auto& c : out)
        if (c == '\\')
            c = '/';
    // Every name reaches the disk as itself: only the protected backslash changes back.
    for (size_t at = out.find(kNameBackslashUtf8); at != std::string::npos; at = out.find(kNameBackslashUtf8, at + 1))
        out.replace(at, 3, "\\");
    return out;
}

namespace {

// Shared body of both ReadWholeFile overloads. On failure out is empty and the result is false; an
// empty file also leaves out empty but gives true, so test the result and not the size.
template <typename Bytes>
bool ReadWholeFileInto(const MvrString& fullPath, Bytes& out)
{
    out.clear();
    const std::string path = NativePathOf(fullPath);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // The size is found by seeking to the end, so a source that cannot seek, such as a pipe, fails
    // here instead of being read in part.
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        // With FileBytes this resize leaves the new bytes unset, and the read below fills them.
        out.resize(static_cast<size_t>(size));
        // An empty vector may have a null data pointer, so fread is skipped for size 0. A count
        // below the expected size means failure, even if some bytes arrived.
        ok = size == 0 || std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    if (!ok)
        out.clear();
    return ok;
}

}  // namespace

bool ReadWholeFile(const MvrString& fullPath, std::vector<uint8_t>& out)
{
    return ReadWholeFileInto(fullPath, out);
}

bool ReadWholeFile(const MvrString& fullPath, FileBytes& out)
{
    return ReadWholeFileInto(fullPath, out);
}

// Returns true only once the whole content has the target name. The parent folder must exist. An
// existing target is replaced as a directory entry, so if it is a symbolic link, the link itself
// is replaced and not the file it points to. The new file's mode comes from the umask: 022 gives
// 0644.
bool WriteWholeFileAtomically(const MvrString& fullPath, const void* bytes, size_t length)
{
    const std::string path = NativePathOf(fullPath);
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // mkstemp overwrites the six X characters in place with a unique ending.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    size_t done = 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // write may accept fewer bytes than asked, so the loop goes on from done. An interrupted call
    // is retried, and any other error ends the loop with done short of length. Length 0 skips the
    // loop and yields an empty file.
    while (done < length) {
        const ssize_t n = ::write(fd, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // fsync comes before the rename so that the target name does not point to content that has yet
    // to reach the disk after a crash.
    const bool ok = done == length && ::fsync(fd) == 0;
    // mkstemp makes the file private; give it the usual mode of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    // Whether writing or renaming failed, the old target is still in place and only the temporary
    // file has to go.
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::string LocalAppDataFolder()
{
    // A relative value is ignored, since it would make the folder depend on the current directory.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/')
        return xdg;
    // An empty result tells SetSpecialFolder that no usable home is known.
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return std::string();
    // mkdir makes one level at a time, so ".local" is made here and SetSpecialFolder makes the
    // level below. The result is ignored because the folder usually exists.
    std::string base = std::string(home) + "/.local";
    ::mkdir(base.c_str(), 0700);
    return base + "/share";
}

// Stores the file under the resource type's sub-folder plus its bare name, so its place on disk
// does not show in the archive. A missing file gives false whether or not mustExist is set; that
// flag only adds the check message.
bool AddDiskFileToZip(IZIPFile* zip, IFileIdentifier* file, int32_t resourceType, bool deleteAfter, bool mustExist)
{
    if (!file) {
        PrintCheckLine("file != nullptr");
        return false;
    }
    // Starts as false, so a file identifier that cannot answer is treated as a missing file.
    bool exists = false;
    file->ExistsOnDisk(exists);
    if (!exists) {
        if (mustExist)
            PrintCheckLine("existsOnDisk");
        return false;
    }
    MvrString name;
    file->GetFileName(name);
    const MvrString entry = SceneData::GetResourceSubFolder(static_cast<SceneData::ERessourceType>(resourceType)) + name;
    if (zip)
        zip->AddFile(entry, file);
    if (deleteAfter)
        file->DeleteOnDisk();
    return true;
}

// ---------------------------------------------------------------------------
// Folder identifier

bool CFolderIdentifier::CountOk(bool printCheck)
{
    if (fRefCnt > 0)
        return true;
    if (printCheck)
        PrintCheckLine("fRefCnt > 0");
    return false;
}

// Puts a backslash after each component, so the result can be joined directly with a relative
// path. {"", "home", "me"} gives "\home\me\", and {""} alone gives "\". An empty component counts
// only in first place, where it marks the root.
MvrString CFolderIdentifier::FullPathInternal() const
{
    MvrString out;
    bool first = true;
    for (const auto& c : fComponents) {
        if (first && c.IsEmpty()) {
            // The root marker of a "/" path: the platform layer's absolute prefix.
            out << u'\\';
        } else if (!c.IsEmpty()) {
            out << c << u'\\';
        }
        first = false;
    }
    return out;
}

MvrResult CFolderIdentifier::SetFromParent(IFolderIdentifier* parent, const MvrString& relativePath)
{
    if (!CountOk())
        return MvrResult::NoObject;
    // The parent's components are reached directly, so only this class is accepted; the cast gives
    // null for a null parent or another implementation.
    auto* p = dynamic_cast<CFolderIdentifier*>(parent);
    if (!p || relativePath.IsEmpty() || !p->IsSetInternal())
        return MvrResult::InvalidArgument;
    // The parent's text is built before SetFullPath clears anything, so a folder may serve as its
    // own parent. ".." in the relative path climbs: "\a\b\" with "../c" ends at "\a\c\".
    return SetFullPath(p->FullPathInternal() + ToBackslashes(relativePath));
}

MvrResult CFolderIdentifier::SetFromSpecialFolder(int32_t kind, bool negate, const MvrString& relativePath)
{
    if (!CountOk())
        return MvrResult::NoObject;
    // The object is first set to the special folder itself and then extended from its own path. An
    // empty relative path therefore leaves it at the special folder.
    if (SetSpecialFolder(kind, negate) != 0)
        return MvrResult::Failed;
    return SetFullPath(FullPathInternal() + ToBackslashes(relativePath));
}

MvrResult CFolderIdentifier::SetSpecialFolder(int32_t kind, bool negate)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (negate)
        kind = -kind;
    // Zero is a bad argument, while a non-zero kind without a folder here is Failed. Both leave
    // the earlier path untouched.
    if (kind == 0)
        return MvrResult::InvalidArgument;
    if (kind != kSpecialFolderLocalAppData && kind != -kSpecialFolderLocalAppData)
        return MvrResult::Failed;
    std::string path = LocalAppDataFolder();
    if (path.empty())
        return MvrResult::Failed;
    ::mkdir(path.c_str(), 0700);
    // The added slash makes the text clearly slash form; SetFullPath drops the empty piece it
    // would otherwise create.
    if (path.back() != '/')
        path += '/';
    return SetFullPath(MvrString(path));
}

// Splits the path into components and resolves ".." on the way. "/home/me/../you" gives {"",
// "home", "you"}: "me" is pushed and then popped. Repeated separators after the start are dropped.
// An empty path is refused before the old components are cleared.
MvrResult CFolderIdentifier::SetFullPath(const MvrString& path)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (path.IsEmpty())
        return MvrResult::InvalidArgument;
    fComponents.clear();
    const bool slash = IsSlashForm(path, false);
    const char16_t sep = slash ? u'/' : u'\\';
    MvrString work = path;
    // A doubled leading separator is kept as a component of one backslash, which FullPathInternal
    // joins back to two. The test runs before the closing separator is added, as otherwise the
    // root "/" would look like a double one.
    if (work.GetLength() >= 2 && work.GetAt(0) == sep && work.GetAt(1) == sep)
        fComponents.push_back(MvrString("\\"));
    // The closing separator makes the loop flush the last piece too, with no special case after
    // it.
    work << sep;
    // A path that starts with one separator is rooted: on this platform a
    // leading backslash is as absolute as a leading slash.
    if (work.GetAt(0) == sep && fComponents.empty())
        fComponents.emplace_back();
    MvrString piece;
    for (size_t i = 0; i < work.GetLength(); ++i) {
        const char16_t c = work.GetAt(i);
        if (c != sep) {
            piece << c;
            continue;
        }
        if (piece.IsEmpty())
            continue;
        // In slash form a backslash is part of the name, and it must be masked before
        // FullPathInternal joins the pieces with backslashes.
        if (slash)
            ProtectBackslashes(piece);
        if (piece == "..") {
            if (!fComponents.empty())
                fComponents.pop_back();
        } else {
            fComponents.push_back(piece);
        }
        piece.Clear();
    }
    return MvrResult::Ok;
}

MvrResult CFolderIdentifier::Clear()
{
    if (!CountOk())
        return MvrResult::NoObject;
    fComponents.clear();
    return MvrResult::Ok;
}

MvrResult CFolderIdentifier::IsSet()
{
    if (!CountOk(false))
        return MvrResult::NoObject;
    return IsSetInternal() ? MvrResult::Ok : MvrResult::Failed;
}

MvrResult CFolderIdentifier::ExistsOnDisk(bool& outExists)
{
    // Cleared before the checks, so callers that ignore the result read false.
    outExists = false;
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    outExists = DirectoryExists(NativePathOf(FullPathInternal()));
    return MvrResult::Ok;
}

MvrResult CFolderIdentifier::GetFullPath(MvrString& outPath)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::EmptyPath;
    outPath = FullPathInternal();
    return MvrResult::Ok;
}

MvrResult CFolderIdentifier::GetFolderName(MvrString& outName)
{
    if (!CountOk(false))
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::EmptyPath;
    // back() is undefined on an empty list, so keep this behind the IsSetInternal check.
    outName = fComponents.back();
    return MvrResult::Ok;
}

MvrResult CFolderIdentifier::GetParentFolder(IFolderIdentifier** outFolder)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::Failed;
    if (!outFolder)
        return MvrResult::InvalidArgument;
    // Drops the reference the caller still had in the variable, which would otherwise be lost when
    // it is overwritten.
    if (*outFolder) {
        (*outFolder)->Release();
        *outFolder = nullptr;
    }
    void* created = nullptr;
    const MvrResult r = CreateObjectByIid(IFolderIdentifier::kIid, &created);
    if (r != 0)
        return r;
    if (!created)
        return MvrResult::Failed;
    // The void pointer must go back to the interface type first and only then down to the class,
    // because a direct cast could give a wrong address if the base lies at an offset.
    auto* parent = static_cast<CFolderIdentifier*>(static_cast<IFolderIdentifier*>(created));
    // Copies all components but the last: {"", "home", "me"} gives {"", "home"}. The parent of a
    // single component is an identifier with no components, still returned with Ok.
    parent->fComponents.assign(fComponents.begin(), fComponents.end() - 1);
    *outFolder = parent;
    return MvrResult::Ok;
}

MvrResult CFolderIdentifier::GetAttributes(FileAttributes&)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::Failed;
    if (!DirectoryExists(NativePathOf(FullPathInternal())))
        return MvrResult::FileNotFound;
    // Reached only for a folder that exists; the caller's attributes stay as they were.
    Stub("TFolderIdentifier::GetFolderContextAttributes()");
    return MvrResult::Failed;
}

MvrResult CFolderIdentifier::ReservedAttributesOperation()
{
    if (!CountOk())
        return MvrResult::NoObject;
    return IsSetInternal() ? MvrResult::NotImplemented : MvrResult::Failed;
}

namespace {

// Lets a pair of functions stand in for a listener, so both enumeration methods share one path. A
// missing function answers 0, because calling an empty std::function would throw.
class CCallbackFolderContentListener : public IFolderContentListener
{
public:
    CCallbackFolderContentListener(std::function<int32_t(IFolderIdentifier*)> onFolder,
                                   std::function<int32_t(IFileIdentifier*)> onFile)
        : fOnFolder(std::move(onFolder)), fOnFile(std::move(onFile))
    {
    }
    int32_t OnFolder(IFolderIdentifier* folder) override { return fOnFolder ? fOnFolder(folder) : 0; }
    int32_t OnFile(IFileIdentifier* file) override { return fOnFile ? fOnFile(file) : 0; }

private:
    std::function<int32_t(IFolderIdentifier*)> fOnFolder;
    std::function<int32_t(IFileIdentifier*)> fOnFile;
};

}  // namespace

MvrResult CFolderIdentifier::EnumerateContentsWithCallbacks(const std::function<int32_t(IFolderIdentifier*)>& onFolder,
                                                           const std::function<int32_t(IFileIdentifier*)>& onFile,
                                                           bool recursive)
{
    // Lives on the stack, so EnumerateContents must not keep the pointer after it returns.
    CCallbackFolderContentListener listener(onFolder, onFile);
    return EnumerateContents(&listener, recursive);
}

MvrResult CFolderIdentifier::EnumerateContents(IFolderContentListener* listener, bool)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!listener)
        return MvrResult::InvalidArgument;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    if (!DirectoryExists(NativePathOf(FullPathInternal())))
        return MvrResult::FileNotFound;
    // The platform layer has no folder listing: nothing is reported.
    return MvrResult::Ok;
}

MvrResult CFolderIdentifier::CreateOnDisk()
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    const std::string path = NativePathOf(FullPathInternal());
    // Makes only the last level, so the parent must exist. A folder that is already there counts
    // as success, but a plain file of that name does not. errno is tested right after mkdir,
    // before another call can change it.
    if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && DirectoryExists(path)))
        return MvrResult::Ok;
    return MvrResult::Failed;
}

MvrResult CFolderIdentifier::DeleteOnDisk()
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::EmptyPath;
    const std::string path = NativePathOf(FullPathInternal());
    if (!DirectoryExists(path))
        return MvrResult::FileNotFound;
    // The listing reports nothing, so only an empty folder goes.
    return ::rmdir(path.c_str()) == 0 ? MvrResult::Ok : MvrResult::Failed;
}

MvrResult CFolderIdentifier::RevealInOS()
{
    if (!CountOk(false))
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::EmptyPath;
    if (!DirectoryExists(NativePathOf(FullPathInternal())))
        return MvrResult::FileNotFound;
    Stub("TFolderIdentifier::RevealInOS()");
    return MvrResult::Failed;
}

MvrResult CFolderIdentifier::DuplicateOnDisk(IFolderIdentifier*, bool, int32_t)
{
    if (!CountOk(false) || !IsSetInternal())
        return MvrResult::NoObject;
    if (!DirectoryExists(NativePathOf(FullPathInternal())))
        return MvrResult::FileNotFound;
    Stub("TFolderIdentifier::DuplicateOnDisk()");
    return MvrResult::Failed;
}

MvrResult CFolderIdentifier::GetDisplayPath(MvrString& outPath, int32_t width)
{
    // IsSet checks the count without a message, and both of its failures come out as NoObject
    // here.
    if (IsSet() != 0)
        return MvrResult::NoObject;
    outPath = FormatPathForDisplay(FullPathInternal(), width);
    return MvrResult::Ok;
}

MvrResult CFolderIdentifier::EscapeFileName(MvrString& inOutName)
{
    // The qualified name picks the free function; unqualified, the member would call itself.
    Filing::EscapeFileName(inOutName);
    return MvrResult::Ok;
}

MvrResult CFolderIdentifier::GetStorageTimeData(int32_t, StorageTimeData&)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::Failed;
    if (!DirectoryExists(NativePathOf(FullPathInternal())))
        return MvrResult::FileNotFound;
    Stub("TStorageAccessFactory::CreateStorageAccess()");
    return MvrResult::Failed;
}

MvrResult CFolderIdentifier::ReservedTimeDataOperation() { return ReservedAttributesOperation(); }

// ---------------------------------------------------------------------------
// File identifier

CFileIdentifier::CFileIdentifier() { fFolder.AddRef(); }

bool CFileIdentifier::CountOk(bool printCheck)
{
    if (fRefCnt > 0)
        return true;
    if (printCheck)
        PrintCheckLine("fRefCnt > 0");
    return false;
}

namespace {

// Leading slashes go because the folder path already ends in a separator. Under the root, "\"
// joined with "/a/f.txt" would otherwise become "\\a\f.txt", and the folder parser would read the
// doubled start as a special prefix.
MvrString RelativeInBackslashes(const MvrString& relativePath)
{
    MvrString rel = relativePath;
    while (rel.GetAt(0) == u'/')
        rel.Delete(0, 1);
    return ToBackslashes(rel);
}

}  // namespace

MvrResult CFileIdentifier::SetFromFolder(IFolderIdentifier* folder, const MvrString& relativePath)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!folder || relativePath.IsEmpty())
        return MvrResult::InvalidArgument;
    MvrString folderPath;
    // Goes through the interface and not the class, so another folder implementation works here,
    // unlike in SetFromParent.
    if (folder->GetFullPath(folderPath) != 0)
        return MvrResult::EmptyPath;
    return SetFullPath(folderPath + RelativeInBackslashes(relativePath));
}

MvrResult CFileIdentifier::SetFromSpecialFolder(int32_t kind, bool negate, const MvrString& relativePath)
{
    if (!CountOk())
        return MvrResult::NoObject;
    // A file needs a name, so an empty relative path is refused, while the folder version accepts
    // it.
    if (relativePath.IsEmpty())
        return MvrResult::InvalidArgument;
    CFolderIdentifier temp;
    // The temporary starts without an owner, and SetSpecialFolder would refuse it at a count of
    // zero.
    temp.AddRef();
    if (temp.SetSpecialFolder(kind, negate) != 0)
        return MvrResult::Failed;
    return SetFullPath(temp.FullPathInternal() + RelativeInBackslashes(relativePath));
}

// Cuts the path at its last separator: "/a/b/f.txt" gives the folder "/a/b" and the name "f.txt".
// The folder part is parsed again by the folder's own SetFullPath, which resolves "..".
MvrResult CFileIdentifier::SetFullPath(const MvrString& path)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (path.IsEmpty())
        return MvrResult::InvalidArgument;
    const bool slash = IsSlashForm(path, true);
    const char16_t sep = slash ? u'/' : u'\\';
    const size_t last = path.FindLast(sep);
    if (last == MvrString::npos) {
        fFolder.SetFullPath(path);
        return MvrResult::Failed;
    }
    MvrString folderPart = path.Left(last);
    // "/f.txt" leaves nothing before its only slash, yet the folder is the root and not an unset
    // one.
    if (slash && folderPart.IsEmpty())
        folderPart = "/";
    if (folderPart.IsEmpty()) {
        // "\name": the folder is the root of the platform layer.
        fFolder.Clear();
        fFolder.SetFullPath(MvrString("/"));
    } else {
        fFolder.SetFullPath(folderPart);
    }
    MvrString name = path.Mid(last + 1);
    // The folder parser masks its own pieces, but the name is cut off before that and needs the
    // same treatment.
    if (slash)
        ProtectBackslashes(name);
    fName = name;
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::Clear()
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (fFolder.Clear() != 0)
        return MvrResult::Failed;
    fName.Clear();
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::IsSet()
{
    if (!CountOk(false))
        return MvrResult::NoObject;
    return IsSetInternal() ? MvrResult::Ok : MvrResult::Failed;
}

MvrResult CFileIdentifier::ExistsOnDisk(bool& outExists)
{
    // Set before the checks because AddDiskFileToZip reads the value without looking at the
    // result.
    outExists = false;
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    outExists = FileOpensForReading(NativePathOf(FullPathInternal()));
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::GetFileFullPath(MvrString& outPath)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    outPath = FullPathInternal();
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::GetFileName(MvrString& outName)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    outName = fName;
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::SetFileName(const MvrString& name)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    if (name.IsEmpty())
        return MvrResult::InvalidArgument;
    // Works only on a file that is already set, and keeps its folder. Escaping keeps the new name
    // a single component: "a/b.txt" becomes "a%2Fb.txt" and not a file b.txt in a folder a.
    fName = name;
    Filing::EscapeFileName(fName);
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::GetFileExtension(MvrString& outExtension)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    const MvrString full = FullPathInternal();
    const size_t dot = full.FindLast(u'.');
    if (dot == MvrString::npos) {
        PrintMessageLine("(1,\"No Extension found!\")");
        outExtension.Clear();
    } else {
        // The extension comes without its dot, and only the last one counts: "\d\scene.tar.gz"
        // gives "gz". A path with no dot at all answers Ok with an empty extension.
        outExtension = full.Mid(dot + 1);
    }
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::SetFileExtension(const MvrString& extension)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    if (extension.IsEmpty())
        return MvrResult::InvalidArgument;
    const size_t dot = fName.FindLast(u'.');
    // Only the last extension is replaced, so "a.tar.gz" set to "zip" becomes "a.tar.zip". A name
    // without a dot simply gains the extension.
    if (dot != MvrString::npos)
        fName.Truncate(dot);
    fName << u'.';
    // One leading dot is dropped, so "zip" and ".zip" give the same name.
    fName += extension.GetAt(0) == u'.' ? extension.Mid(1) : extension;
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::GetFileNameWithoutExtension(MvrString& outName)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    // Both positions are indexes into the full path. "\d\x.txt" has start 3 and end 4, which gives
    // "x".
    const MvrString full = FullPathInternal();
    size_t start = full.FindLast(u'\\');
    if (start == MvrString::npos) {
        PrintMessageLine("(1,\"No Slash found found!\")");
        start = 0;
    } else {
        ++start;
    }
    size_t end = full.FindLast(u'.');
    if (end == MvrString::npos) {
        PrintMessageLine("(1,\"No Extension found!\")");
        end = full.GetLength();
    }
    // The last dot can lie before the name. In "\a.b\c" the name starts at 5 and the dot is at 2,
    // so the whole name "c" is taken; end - start would wrap around as an unsigned value. In
    // "\d\.profile" both are 3 and the result is empty.
    if (start >= end) {
        PrintCheckLine("dotLoc > slashLoc");
        outName = start == end ? MvrString() : full.Mid(start);
    } else {
        outName = full.Mid(start, end - start);
    }
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::GetFolder(IFolderIdentifier** outFolder)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    if (!outFolder)
        return MvrResult::InvalidArgument;
    if (*outFolder) {
        (*outFolder)->Release();
        *outFolder = nullptr;
    }
    void* created = nullptr;
    if (CreateObjectByIid(IFolderIdentifier::kIid, &created) != 0 || !created)
        return MvrResult::Failed;
    auto* folder = static_cast<CFolderIdentifier*>(static_cast<IFolderIdentifier*>(created));
    // Parses the joined path again to make an independent copy. Masked backslashes survive this,
    // because they are ordinary characters to the parser.
    folder->SetFullPath(fFolder.FullPathInternal());
    *outFolder = folder;
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::GetAttributes(FileAttributes&)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    Stub("TFileIdentifier::GetFileContextAttributes()");
    return MvrResult::Failed;
}

MvrResult CFileIdentifier::ReservedAttributesOperation()
{
    if (!CountOk())
        return MvrResult::NoObject;
    return IsSetInternal() ? MvrResult::NotImplemented : MvrResult::NoObject;
}

MvrResult CFileIdentifier::DeleteOnDisk()
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    const std::string path = NativePathOf(FullPathInternal());
    // lstat looks at the entry itself, so a link whose target is gone is still found and removed.
    // A path that is already absent counts as deleted.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return MvrResult::Ok;
    return std::remove(path.c_str()) == 0 ? MvrResult::Ok : MvrResult::Failed;
}

MvrResult CFileIdentifier::RenameOnDisk(const MvrString&)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    Stub("TFileIdentifier::RenameOnDisk()");
    return MvrResult::Failed;
}

MvrResult CFileIdentifier::DuplicateOnDisk(IFileIdentifier* destination, bool)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    // The destination's path is read through this class, so another implementation or a null
    // pointer is refused. The destination supplies only a path; its file need not exist.
    auto* dest = dynamic_cast<CFileIdentifier*>(destination);
    if (!dest)
        return MvrResult::InvalidArgument;
    // The whole file passes through memory, and the write replaces an existing destination by
    // renaming.
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(FullPathInternal(), bytes))
        WriteWholeFileAtomically(dest->FullPathInternal(), bytes.data(), bytes.size());
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::LaunchInOS()
{
    if (!CountOk(false) || !IsSetInternal())
        return MvrResult::NoObject;
    Stub("TFileIdentifier::LaunchInOS()");
    return MvrResult::Failed;
}

MvrResult CFileIdentifier::RevealInOS()
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    Stub("TFileIdentifier::RevealInOS()");
    return MvrResult::Failed;
}

MvrResult CFileIdentifier::GetDisplayPath(MvrString& outPath, int32_t width)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    outPath = FormatPathForDisplay(FullPathInternal(), width);
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::EscapeFileName(MvrString& inOutName)
{
    Filing::EscapeFileName(inOutName);
    return MvrResult::Ok;
}

MvrResult CFileIdentifier::GetStorageTimeData(int32_t, StorageTimeData&)
{
    if (!CountOk())
        return MvrResult::NoObject;
    if (!IsSetInternal())
        return MvrResult::NoObject;
    Stub("TStorageAccessFactory::CreateStorageAccess()");
    return MvrResult::Failed;
}

MvrResult CFileIdentifier::ReservedTimeDataOperation() { return ReservedAttributesOperation(); }

MvrResult CFileIdentifier::GetFileSize(uint64_t& outSize)
{
    if (!IsSetInternal())
        return MvrResult::Failed;
    const std::string path = NativePathOf(FullPathInternal());
    struct stat st {};
    // The open test keeps out directories and unreadable files, for which stat alone would still
    // give a size. outSize is left untouched on failure.
    if (!FileOpensForReading(path) || ::stat(path.c_str(), &st) != 0)
        return MvrResult::Failed;
    outSize = static_cast<uint64_t>(st.st_size);
    return MvrResult::Ok;
}

// ---------------------------------------------------------------------------
// Plain file

CRawOSFileImpl::~CRawOSFileImpl()
{
    // Closes a file the owner left open, which also flushes buffered writes.
    if (fFile)
        std::fclose(fFile);
}

// Expects no file to be open, so call Close before opening again. An unset identifier leaves the
// path empty and nothing is opened.
MvrResult CRawOSFileImpl::Open(IFileIdentifier* file, bool read, bool write, bool, bool mode)
{
    if (!file)
        return MvrResult::InvalidArgument;
    MvrString full;
    file->GetFileFullPath(full);
    // Stays null when neither read nor write is asked for, which ends in Failed. "wb" and "wb+"
    // empty an existing file; "ab" and "ab+" keep it, and the C library then puts writes at its
    // end whatever the position.
    const char* openMode = nullptr;
    if (read && !write)
        openMode = "rb";
    else if (read && write)
        openMode = mode ? "wb+" : "ab+";
    else if (write)
        openMode = mode ? "ab" : "wb";
    if (openMode && !full.IsEmpty()) {
        const std::string path = NativePathOf(full);
        struct stat st {};
        // Never follow a link planted where a file is to be written.
        const bool isLink = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        // The link test applies to writing only; reading through a link is allowed.
        if (!(write && isLink))
            fFile = std::fopen(path.c_str(), openMode);
    }
    return fFile ? MvrResult::Ok : MvrResult::Failed;
}

MvrResult CRawOSFileImpl::Close()
{
    if (fFile)
        std::fclose(fFile);
    // Cleared so that neither a second Close nor the destructor closes the same stream again.
    fFile = nullptr;
    return MvrResult::Ok;
}

MvrResult CRawOSFileImpl::GetFileSize(uint64_t& outSize)
{
    if (!fFile)
        return MvrResult::NoObject;
    // Measures by moving to the end, which also flushes pending writes into the count. The moved
    // position does no harm, since Read and Write each seek first.
    if (fseeko(fFile, 0, SEEK_END) != 0)
        return MvrResult::Failed;
    const off_t pos = ftello(fFile);
    if (pos < 0)
        return MvrResult::Failed;
    outSize = static_cast<uint64_t>(pos);
    return MvrResult::Ok;
}

MvrResult CRawOSFileImpl::Read(uint64_t offset, uint64_t& inOutSize, void* destination)
{
    if (!fFile)
        return MvrResult::NoObject;
    // Besides placing the read, this seek is required by the C library between a write and a read
    // on a stream opened for both.
    if (fseeko(fFile, static_cast<off_t>(offset), SEEK_SET) != 0)
        return MvrResult::Failed;
    const size_t read = std::fread(destination, 1, static_cast<size_t>(inOutSize), fFile);
    if (read != inOutSize)
        PrintCheckLine("read == inoutSize");
    // Reading 4 bytes at offset 8 of a 10-byte file prints the check message, sets the size to 2
    // and answers Ok.
    inOutSize = read;
    return MvrResult::Ok;
}

MvrResult CRawOSFileImpl::Write(uint64_t offset, uint64_t size, const void* data)
{
    if (!fFile)
        return MvrResult::NoObject;
    if (fseeko(fFile, static_cast<off_t>(offset), SEEK_SET) != 0)
        return MvrResult::Failed;
    // The bytes may still sit in the stream's buffer after Ok; Close or a later seek passes them
    // on. A size of 0 writes nothing and is Ok.
    return std::fwrite(data, 1, static_cast<size_t>(size), fFile) == size ? MvrResult::Ok : MvrResult::Failed;
}

}  // namespace MvrGdtf::Filing
