/*
 * Reads, builds, edits and checks ZIP archives held whole in a memory buffer, which is tied to a
 * file when one is given. Lookups go from the end record to the central directory, and from there
 * to an entry's local header and data. Adding or removing an entry rebuilds the whole buffer, so
 * positions found earlier no longer hold afterwards. Walking the names remembers the last record
 * handed out, and inflating draws on a budget that lasts until another archive is opened. An
 * archive takes new entries only between opening for writing and Close.
 */
#include "mvr_gdtf/core/zip_file.h"

#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/node_helpers.h"
#include "mvr_gdtf/core/parsing_error.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include <zlib.h>

namespace MvrGdtf::Filing {

namespace {

// Signatures are written as little-endian numbers: 0x04034b50 ends up in the archive as the bytes
// 50 4B 03 04, which begin with the letters PK.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
// Longest entry name, in bytes, that LookUp will match.
constexpr size_t kScratchSize = 1024;

// ZIP stores its numbers low byte first. Shifting instead of copying memory gives that order on a
// machine of either byte order.
void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Packs the current time into the two 16-bit DOS fields of a ZIP header. Seconds are stored
// halved, so they have a resolution of two: 13:45:30 becomes 13<<11 | 45<<5 | 15, which is 0x6DAF.
void DosDateTime(uint16_t& date, uint16_t& time)
{
    const std::time_t local = static_cast<std::time_t>(SceneData::GetLocalTimeStamp());
    std::tm t {};
    // gmtime_r applies no time zone, so the fields are those of the time stamp exactly as it was
    // delivered.
    gmtime_r(&local, &t);
    // DOS years count from 1980 and cannot be negative; an earlier clock is stored as year 0.
    const int year = std::max(0, t.tm_year + 1900 - 1980);
    date = static_cast<uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// Compresses in a single call. Empty input still yields a short valid stream, so a deflated entry
// has at least some stored bytes.
bool RawDeflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    z_stream zs {};
    // The negative window size asks zlib for a bare deflate stream without its header and
    // checksum. ZIP expects that form and keeps its own CRC; RawInflate uses the same value.
    if (deflateInit2(&zs, 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound gives the worst-case size, so one Z_FINISH call can complete the stream. Any
    // result other than Z_STREAM_END is treated as failure below.
    out.resize(deflateBound(&zs, static_cast<uLong>(size)) + 16);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const size_t produced = out.size() - zs.avail_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return false;
    out.resize(produced);
    return true;
}

// Inflates a raw deflate stream; refuses output beyond `limit` so that a small
// entry cannot expand into unbounded memory.
bool RawInflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
{
    z_stream zs {};
    if (inflateInit2(&zs, -15) != Z_OK)
        return false;
    out.clear();
    // Deflate data grows at most about 1032-fold, so the size the record states is
    // reserved at once when the stream can reach it: the output is not moved as it
    // grows. A hostile record gets no more than a modest reservation from this.
    constexpr size_t kMaxReserve = size_t(64) << 20;
    // The comparison keeps the multiplication from wrapping. For 100 packed bytes the reachable
    // size is 103264, so an entry stating 500 MiB reserves only 103264 bytes.
    const size_t reachable = size > (SIZE_MAX - 64) / 1032 ? SIZE_MAX : size * 1032 + 64;
    out.reserve(std::min({limit, reachable, kMaxReserve}));
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    // Growing in steps of at least 4096 bytes keeps tiny entries from needing many rounds.
    const size_t chunk = std::max<size_t>(size, 4096);
    int rc = Z_OK;
    while (rc == Z_OK) {
        const size_t old = out.size();
        // Output may reach limit + 1 bytes, one more than allowed, so that an overrun shows itself
        // instead of looking like an exact fit. With a limit of 10000 and steps of 4096, the
        // rounds grow by 4096, 4096 and 1809.
        if (old >= limit + 1) {
            rc = Z_DATA_ERROR;
            break;
        }
        const size_t grow = std::min(chunk, limit + 1 - old);
        out.resize(old + grow);
        zs.next_out = out.data() + old;
        zs.avail_out = static_cast<uInt>(grow);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Trims the part of the step that inflate left unused, so the next round continues right
        // behind the last real byte.
        out.resize(old + grow - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;  // truncated stream
        // No progress was possible, but input remains: the next round offers fresh output space.
        if (rc == Z_BUF_ERROR)
            rc = Z_OK;
    }
    inflateEnd(&zs);
    // Both conditions matter: the stream must have reached its own end, and the spare byte beyond
    // the limit must not have been used. On failure the output can hold partial data, which
    // InflateEntry discards.
    return rc == Z_STREAM_END && out.size() <= limit;
}

}  // namespace

// Computes the CRC four bits at a time, so each byte takes two table steps, low half first. The
// table needs only 16 entries that way.
uint32_t ZipCrc32(const uint8_t* data, size_t length)
{
    static const uint32_t kTable[16] = {0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4,
                                        0x4DB26158, 0x5005713C, 0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C,
                                        0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};
    // Gives the same answer as the full computation, since inverting the untouched start value
    // also yields 0.
    if (length == 0)
        return 0;
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        crc = (crc >> 4) ^ kTable[crc & 0x0F];
        crc = (crc >> 4) ^ kTable[crc & 0x0F];
    }
    return ~crc;
}

// Accepts only relative names with forward slashes that cannot climb out of the folder they are
// joined to. Absolute names, backslashes, embedded zeros and ".." parts are refused.
bool IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos
        || name.find('\0') != std::string::npos)
        return false;
    // Refuses drive prefixes such as "C:"; a colon further along is let through.
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    // Runs once more when start equals the size, so the part behind a trailing slash is examined
    // too. For "a/" that last part is empty and ends at the size, which is allowed, so folder
    // entries pass.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return false;
        if (part.empty() && end != name.size())
            return false;  // "a//b"
        start = end + 1;
    }
    return true;
}

CZIPFileImpl::CZIPFileImpl() = default;

CZIPFileImpl::~CZIPFileImpl() = default;

// Returns false and leaves the output untouched when the two bytes do not lie fully inside the
// archive.
bool CZIPFileImpl::ReadU16(size_t pos, uint16_t& out) const
{
    // Subtracting from the size, after checking that pos is within it, avoids the wrap that pos +
    // 2 could suffer for a huge pos.
    if (!fArchive || pos > fArchive->Size() || fArchive->Size() - pos < 2)
        return false;
    const uint8_t* p = fArchive->Data() + pos;
    out = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return true;
}

bool CZIPFileImpl::ReadU32(size_t pos, uint32_t& out) const
{
    if (!fArchive || pos > fArchive->Size() || fArchive->Size() - pos < 4)
        return false;
    const uint8_t* p = fArchive->Data() + pos;
    out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
          | (static_cast<uint32_t>(p[3]) << 24);
    return true;
}

// Searches backwards because a comment of varying length may follow the end record.
bool CZIPFileImpl::FindEndRecord(size_t& outPos) const
{
    // A full end record takes 22 bytes. The check also keeps the subtraction below from wrapping.
    if (!fArchive || fArchive->Size() < 22)
        return false;
    // Stopping at 1 keeps the unsigned counter from wrapping. An archive made up of nothing but an
    // end record at position 0 therefore counts as having none, and AddFileFromBuffer starts it
    // afresh.
    for (size_t pos = fArchive->Size() - 5; pos >= 1; --pos) {
        uint32_t sig = 0;
        if (ReadU32(pos, sig) && sig == kEndSig) {
            outPos = pos;
            return true;
        }
    }
    return false;
}

// Fields that cannot be read keep the defaults of a new ZipEndRecord. A central directory offset
// of 0 tells LookUp and GetNextFile that there is no directory to walk.
bool CZIPFileImpl::ReadEndRecord(ZipEndRecord& out) const
{
    size_t pos = 0;
    if (!FindEndRecord(pos))
        return false;
    out = ZipEndRecord();
    ReadU16(pos + 4, out.thisDisk);
    ReadU16(pos + 6, out.centralDirectoryDisk);
    ReadU16(pos + 8, out.entriesOnDisk);
    ReadU16(pos + 10, out.totalEntries);
    ReadU32(pos + 12, out.centralDirectorySize);
    if (!ReadU32(pos + 16, out.centralDirectoryOffset))
        out.centralDirectoryOffset = 0;
    ReadU16(pos + 20, out.commentLength);
    out.diskStart = out.centralDirectoryDisk;
    const size_t start = pos + 22;
    const size_t avail = fArchive->Size() > start ? fArchive->Size() - start : 0;
    // The comment is cut to the bytes really present, whatever length the record states.
    const size_t n = std::min<size_t>(out.commentLength, avail);
    out.comment = MvrString(reinterpret_cast<const char*>(fArchive->Data() + start), n, MvrString::kUtf8);
    return true;
}

// A central record is 46 fixed bytes plus name, extra field and comment. At position 1000 with an
// 8-byte name and nothing else, the next one starts at 1054. Returns 0 if a length cannot be read,
// so callers test for a result that did not move forward, which also rules out endless walks.
size_t CZIPFileImpl::NextRecordPos(size_t pos) const
{
    uint16_t n = 0, e = 0, c = 0;
    if (!ReadU16(pos + 28, n) || !ReadU16(pos + 30, e) || !ReadU16(pos + 32, c))
        return 0;
    return pos + 46 + n + e + c;
}

// Decodes one central record, copying its name and comment. On failure the output may be partly
// filled. rawName, if given, receives the name's exact bytes, which LookUp compares against and
// the walk remembers.
bool CZIPFileImpl::ReadCentralRecord(size_t pos, ZipEntryRecord& out, std::string* rawName) const
{
    uint32_t sig = 0;
    if (!ReadU32(pos, sig) || sig != kCentralSig)
        return false;
    uint16_t n = 0, e = 0, c = 0;
    bool ok = ReadU16(pos + 6, out.version) && ReadU16(pos + 8, out.flags) && ReadU16(pos + 10, out.method)
              && ReadU16(pos + 12, out.dosTime) && ReadU16(pos + 14, out.dosDate) && ReadU32(pos + 16, out.crc32)
              && ReadU32(pos + 20, out.compressedSize) && ReadU32(pos + 24, out.uncompressedSize)
              && ReadU16(pos + 28, n) && ReadU16(pos + 30, e) && ReadU16(pos + 32, c)
              && ReadU16(pos + 36, out.internalAttributes) && ReadU32(pos + 38, out.externalAttributes)
              && ReadU32(pos + 42, out.localHeaderOffset);
    if (!ok)
        return false;
    const size_t size = fArchive->Size();
    const size_t nameStart = pos + 46;
    // The three lengths are added as size_t, so the sum cannot wrap, and name, extra field and
    // comment must all fit before any of them is touched.
    if (nameStart > size || size - nameStart < static_cast<size_t>(n) + e + c)
        return false;
    const char* base = reinterpret_cast<const char*>(fArchive->Data());
    if (rawName)
        rawName->assign(base + nameStart, n);
    out.name = MvrString(base + nameStart, n, MvrString::kUtf8);
    out.comment = MvrString(base + nameStart + n + e, c, MvrString::kUtf8);
    return true;
}

// Walks the central directory from its start and returns the position of the first record with
// exactly these name bytes. Zero means not found; it cannot be a real position because a directory
// at offset 0 is refused. localOffset is written only on a match.
size_t CZIPFileImpl::LookUp(const std::string& name, uint32_t* localOffset) const
{
    ZipEndRecord end;
    if (!ReadEndRecord(end) || end.centralDirectoryOffset == 0)
        return 0;
    size_t pos = end.centralDirectoryOffset;
    const size_t size = fArchive->Size();
    while (pos < size) {
        uint32_t sig = 0;
        if (!ReadU32(pos, sig) || sig != kCentralSig)
            return 0;
        uint16_t n = 0;
        if (!ReadU16(pos + 28, n))
            return 0;
        const size_t nameStart = pos + 46;
        if (nameStart > size || size - nameStart < n)
            return 0;
        // Names longer than the scratch area cannot match a caller's name.
        if (n <= kScratchSize && n == name.size()
            && std::memcmp(fArchive->Data() + nameStart, name.data(), n) == 0) {
            if (localOffset)
                ReadU32(pos + 42, *localOffset);
            return pos;
        }
        const size_t next = NextRecordPos(pos);
        if (next <= pos)
            return 0;
        pos = next;
    }
    return 0;
}

// Releases the current archive before another is opened, flushing it first if it was open for
// writing. Clearing the remembered record and the inflate count matters, as both belong to the
// archive being dropped.
void CZIPFileImpl::DropArchive()
{
    if (fArchive) {
        if (fWritable)
            fArchive->Flush();
        fArchive.reset();
    }
    fWritable = 0;
    fLastRecordPos = 0;
    fLastName.clear();
    fInflated = 0;
}

MvrResult CZIPFileImpl::OpenReadFromMemory(const void* bytes, size_t length)
{
    DropArchive();
    fArchive = std::make_unique<SceneData::ZIPFileBuffer>();
    fArchive->SetData(static_cast<const uint8_t*>(bytes), length);
    return MvrResult::Ok;
}

// Like OpenReadFromMemory, but hands the shared bytes to the archive buffer by moving the pointer.
MvrResult CZIPFileImpl::OpenReadFromSharedBytes(std::shared_ptr<const FileBytes> bytes)
{
    DropArchive();
    fArchive = std::make_unique<SceneData::ZIPFileBuffer>();
    fArchive->Share(std::move(bytes));
    return MvrResult::Ok;
}

MvrResult CZIPFileImpl::OpenRead(IFileIdentifier* file)
{
    DropArchive();
    fArchive = std::make_unique<SceneData::ZIPFileBuffer>();
    fArchive->SetFile(file, true);
    // Takes the reference that fFile will hold, leaving the caller's own reference untouched.
    if (file)
        file->AddRef();
    fFile = RefPtr<IFileIdentifier>(file);
    // The paths are cleared before being filled, so a null file or a failed query does not leave
    // those of the previous archive behind.
    fFilePath.Clear();
    fFolderPath.Clear();
    if (file) {
        file->GetFileFullPath(fFilePath);
        RefPtr<IFolderIdentifier> folder;
        if (file->GetFolder(&folder) == 0 && folder)
            folder->GetFullPath(fFolderPath);
    }
    return MvrResult::Ok;
}

// Common part of both write openers, which differ only in whether entries are deflated or stored.
void CZIPFileImpl::OpenForWriting(IFileIdentifier* file, bool compress)
{
    DropArchive();
    fArchive = std::make_unique<SceneData::ZIPFileBuffer>();
    fArchive->SetFile(file, false);
    if (file)
        file->AddRef();
    fFile = RefPtr<IFileIdentifier>(file);
    fFilePath.Clear();
    fFolderPath.Clear();
    if (file) {
        file->GetFileFullPath(fFilePath);
        RefPtr<IFolderIdentifier> folder;
        if (file->GetFolder(&folder) == 0 && folder)
            folder->GetFullPath(fFolderPath);
    }
    // Must follow DropArchive, which resets this flag and would also take a set flag as a sign
    // that the old archive needs flushing.
    fWritable = 1;
    fCompress = compress ? 1 : 0;
}

MvrResult CZIPFileImpl::OpenWrite(IFileIdentifier* file)
{
    OpenForWriting(file, true);
    return MvrResult::Ok;
}

MvrResult CZIPFileImpl::OpenWriteWithCompression(IFileIdentifier* file, bool compress)
{
    OpenForWriting(file, compress);
    return MvrResult::Ok;
}

// Ends writing but keeps the archive object, so GetData and GetSize can still reach it. An empty
// archive is not flushed.
MvrResult CZIPFileImpl::Close()
{
    // A file that could not be written is reported, so that a caller never
    // takes an archive that stayed in memory for a saved one.
    MvrResult result = MvrResult::Ok;
    if (fArchive) {
        if (fWritable && fArchive->Size() > 0 && fArchive->Flush() != 0)
            result = MvrResult::Failed;
        // From here on AddFileFromBuffer refuses entries, and a later DropArchive does not flush a
        // second time.
        fWritable = 0;
        // ExtractFile needs the folder path, so it fails once the archive has been closed.
        fFilePath.Clear();
        fFolderPath.Clear();
    }
    fLastRecordPos = 0;
    fLastName.clear();
    return result;
}

MvrResult CZIPFileImpl::GetData(uint8_t*& outBytes, size_t& outLength)
{
    if (!fArchive)
        return MvrResult::NoObject;
    fArchive->CopyData(outBytes, outLength);
    return MvrResult::Ok;
}

MvrResult CZIPFileImpl::GetSize(size_t& outSize)
{
    outSize = fArchive ? fArchive->Size() : 0;
    return MvrResult::Ok;
}

MvrResult CZIPFileImpl::IgnoreName(const char*) { return MvrResult::Ok; }

// One step of a walk over the entry names. A null or empty name asks for the first entry, and each
// returned name is passed back in for the next. EntryNotFound marks the normal end as well as a
// name that is not in the archive.
MvrResult CZIPFileImpl::GetNextFile(const char* currentName, std::string& outNextName)
{
    ZipEndRecord end;
    if (!fArchive || !ReadEndRecord(end) || end.centralDirectoryOffset == 0)
        return MvrResult::Failed;
    const std::string current = currentName ? currentName : "";
    size_t pos = 0;
    if (current.empty()) {
        pos = end.centralDirectoryOffset;
    } else {
        // Continue from the record handed out last when the caller names it:
        // the walk then moves strictly forward, also past duplicate names.
        size_t found = (fLastRecordPos != 0 && current == fLastName) ? fLastRecordPos : LookUp(current);
        if (found == 0)
            return MvrResult::EntryNotFound;
        pos = NextRecordPos(found);
        if (pos <= found)
            return MvrResult::EntryNotFound;
    }
    uint32_t sig = 0;
    // Behind the last central record comes something with another signature, normally the end
    // record, and that is where the walk ends.
    if (!ReadU32(pos, sig) || sig != kCentralSig)
        return MvrResult::EntryNotFound;
    ZipEntryRecord record;
    std::string raw;
    if (!ReadCentralRecord(pos, record, &raw) || raw.empty())
        return MvrResult::Failed;
    outNextName = raw;
    // Remembered so that the next step, or GetFileInfo for this name, goes straight to this record
    // without searching the directory.
    fLastRecordPos = pos;
    fLastName = raw;
    return MvrResult::Ok;
}

// During a walk the record handed out last is preferred over a search, so of two entries with the
// same name the one being visited is described, not the first.
MvrResult CZIPFileImpl::GetFileInfo(const char* name, ZipEntryRecord& outRecord)
{
    if (!fArchive)
        return MvrResult::NoObject;
    const std::string wanted = name ? name : "";
    const size_t pos = (fLastRecordPos != 0 && wanted == fLastName) ? fLastRecordPos : LookUp(wanted);
    if (pos == 0 || !ReadCentralRecord(pos, outRecord))
        return MvrResult::EntryNotFound;
    return MvrResult::Ok;
}

// Writes one entry into the folder of the archive and points target at the new path, replacing
// whatever path it had. It needs an archive opened from a file and not yet closed, because that is
// when the folder is known.
MvrResult CZIPFileImpl::ExtractFile(const char* name, IFileIdentifier* target)
{
    if (!fArchive)
        return MvrResult::NoObject;
    if (!target || !name || !IsSafeEntryName(name) || fFolderPath.IsEmpty())
        return MvrResult::Failed;
    SceneData::ISceneDataZipBuffer buffer;
    // The content is fetched before anything is created on disk, so an entry that cannot be read
    // leaves no empty file behind.
    if (GetFile(name, &buffer) != 0)
        return MvrResult::Failed;
    // Nothing is inserted between the two parts, so the folder path has to end with its own
    // separator.
    if (target->SetFullPath(fFolderPath + MvrString(name)) != 0)
        return MvrResult::Failed;
    auto raw = CreateObject<IRawOSFile>();
    if (!raw || raw->Open(target, false, true, false, false) != 0)
        return MvrResult::Failed;
    if (buffer.GetSize() > 0)
        raw->Write(0, buffer.GetSize(), buffer.GetData());
    raw->Close();
    return MvrResult::Ok;
}

// Finds an entry's packed bytes and checks that they can be handled. The returned pointer refers
// into the archive buffer, so it is valid only until the archive is changed or dropped.
MvrResult CZIPFileImpl::LocateEntry(const char* name, ZipEntryRecord& record, const uint8_t*& data)
{
    if (!fArchive)
        return MvrResult::NoObject;
    if (GetFileInfo(name, record) != 0)
        return MvrResult::Failed;
    uint16_t localName = 0, localExtra = 0;
    uint32_t sig = 0;
    if (!ReadU32(record.localHeaderOffset, sig) || !ReadU16(record.localHeaderOffset + 26, localName)
        || !ReadU16(record.localHeaderOffset + 28, localExtra))
        return MvrResult::Failed;
    // The local header has its own name and extra lengths, and the extra length may differ from
    // the central one, so the start is worked out from the local values. A header at 0 with an
    // 8-byte name and no extra field puts the data at 38.
    const size_t dataStart = static_cast<size_t>(record.localHeaderOffset) + 30 + localName + localExtra;
    const size_t size = fArchive->Size();
    if (dataStart > size || size - dataStart < record.compressedSize)
        return MvrResult::Failed;
    data = fArchive->Data() + dataStart;
    // This method gets an error of its own in the container, so the user learns that the
    // compression is unsupported. Other unknown methods simply fail below.
    if (record.method == 12) {
        SceneData::GdtfParsingError error(SceneData::eValueError_ZipMethodUnsupported);
        SceneData::GdtfParsingError::AddToErrorContainer(error);
        return MvrResult::Failed;
    }
    // The size cap concerns deflated entries only; a stored entry cannot yield more bytes than the
    // archive already holds.
    if (record.method != 0 && (record.method != 8 || record.uncompressedSize > kMaxEntrySize))
        return MvrResult::Failed;
    return MvrResult::Ok;
}

// Delivers an entry as a vector of plain bytes. The vector is emptied first, so no failure leaves
// old content in it.
MvrResult CZIPFileImpl::GetFileBytes(const char* name, std::vector<uint8_t>& outBytes)
{
    outBytes.clear();
    ZipEntryRecord record;
    const uint8_t* data = nullptr;
    if (const MvrResult located = LocateEntry(name, record, data); located != 0)
        return located;
    if (record.method == 0) {
        outBytes.assign(data, data + record.compressedSize);
        return MvrResult::Ok;
    }
    return InflateEntry(record, data, outBytes) ? MvrResult::Ok : MvrResult::Failed;
}

// Reports sizes from the central record without unpacking anything. Returns false if no archive is
// open or the name is missing, leaving both outputs unchanged.
bool CZIPFileImpl::GetEntrySizes(const char* name, uint64_t& outPacked, uint64_t& outUnpacked)
{
    ZipEntryRecord record;
    if (!fArchive || GetFileInfo(name, record) != 0)
        return false;
    // For a stored entry the larger of the two stated sizes counts, so a record stating 10 and 500
    // is reported as 500 for both outputs.
    outUnpacked =
        record.method == 0 ? std::max(record.compressedSize, record.uncompressedSize) : record.uncompressedSize;
    // A stored entry's bytes are what it unpacks to.
    outPacked = record.method == 0 ? outUnpacked : record.compressedSize;
    return true;
}

// Inflates one entry and charges the result to the archive's running total. Inflating the same
// entry twice counts twice; stored entries do not pass through here. If 900 MiB of the 1024 are
// used, an entry stating 200 is refused because only 124 are left.
bool CZIPFileImpl::InflateEntry(const ZipEntryRecord& record, const uint8_t* data, std::vector<uint8_t>& out)
{
    // The entry may not grow past the size its record states, nor take the archive past
    // its budget: a claim beyond what is left is refused before anything is inflated.
    const uint64_t left = fInflated < kMaxArchiveSize ? kMaxArchiveSize - fInflated : 0;
    if (record.uncompressedSize > left) {
        out.clear();
        return false;
    }
    const bool inflated = RawInflate(data, record.compressedSize, record.uncompressedSize, out);
    // Charged even when inflating failed, so repeated attempts on a broken entry use up the budget
    // as well.
    fInflated += out.size();
    if (!inflated)
        std::vector<uint8_t>().swap(out);
    return inflated;
}

// Same route as GetFileBytes, but delivers into a buffer object. With a null buffer it only tells
// whether the entry can be read, though a deflated one is still inflated and counted.
MvrResult CZIPFileImpl::GetFile(const char* name, IZIPFileIOBuffer* outBuffer)
{
    ZipEntryRecord record;
    const uint8_t* data = nullptr;
    if (const MvrResult located = LocateEntry(name, record, data); located != 0)
        return located;
    if (record.method == 0) {
        if (outBuffer)
            outBuffer->SetData(data, record.compressedSize);
        return MvrResult::Ok;
    }
    std::vector<uint8_t> out;
    if (!InflateEntry(record, data, out))
        return MvrResult::Failed;
    if (outBuffer)
        outBuffer->SetData(out.data(), out.size());
    return MvrResult::Ok;
}

// Loads the source whole and goes through AddFileFromBuffer, so the same rules for names and
// duplicates apply.
MvrResult CZIPFileImpl::AddFile(const MvrString& name, IFileIdentifier* source)
{
    CZIPFileIOBufferImpl buffer;
    std::vector<uint8_t> bytes;
    MvrString path;
    if (source && source->GetFileFullPath(path) == 0 && ReadWholeFile(path, bytes))
        buffer.SetData(bytes.data(), bytes.size());
    return AddFileFromBuffer(name, &buffer);
}

// Adds an entry by laying out the archive anew: old local entries, the new one, old central
// records, the new one, and a fresh end record. Refuses archives not open for writing, names
// already present, and anything too large for the 16-bit and 32-bit ZIP fields.
MvrResult CZIPFileImpl::AddFileFromBuffer(const MvrString& name, IZIPFileIOBuffer* data)
{
    MvrString fixed(name);
    // ZIP names use forward slashes. Converting before the lookup lets "a\b.png" collide with an
    // existing "a/b.png".
    fixed.Replace(MvrString("\\"), MvrString("/"));
    if (!fArchive || !fWritable)
        return MvrResult::NoObject;
    const std::string entryName = fixed.ToStdString();
    // The name length is a 16-bit field in both headers.
    if (entryName.size() > 0xFFFF)
        return MvrResult::InvalidArgument;
    if (LookUp(entryName) != 0)
        return MvrResult::InvalidArgument;

    size_t size = 0;
    if (data)
        data->GetDataSize(size);
    std::vector<uint8_t> plain(size);
    // CopyDataInto reports an error for an empty buffer, and data may be null here when size is 0.
    if (size > 0)
        data->CopyDataInto(plain.data(), size);
    std::vector<uint8_t> stored;
    uint16_t method = 0;
    if (fCompress) {
        if (!RawDeflate(plain.data(), plain.size(), stored))
            return MvrResult::Failed;
        method = 8;
    } else {
        stored = plain;
    }
    if (stored.size() > UINT32_MAX || plain.size() > UINT32_MAX)
        return MvrResult::InvalidArgument;

    uint16_t dosDate = 0, dosTime = 0;
    DosDateTime(dosDate, dosTime);
    // ZIP defines the checksum over the unpacked bytes, so it is taken from plain and not from
    // stored.
    const uint32_t crc = ZipCrc32(plain.data(), plain.size());
    const uint16_t nameLen = static_cast<uint16_t>(entryName.size());
    // General-purpose bit 11: the name is UTF-8. Without it readers take a name past ASCII as
    // CP437 and miss the file a scene names; ASCII names stay unflagged, as they always were.
    const bool pastAscii = std::any_of(entryName.begin(), entryName.end(),
                                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const uint16_t flags = pastAscii ? 0x0800 : 0;

    ZipEndRecord end;
    // Without a usable end record and directory there is nothing to carry over; the entry then
    // becomes the first one, at offset 0.
    const bool fresh = fArchive->Size() == 0 || !ReadEndRecord(end) || end.centralDirectoryOffset == 0;
    std::vector<uint8_t> before, central;
    std::string comment;
    uint16_t entries = 0;
    uint32_t cdSize = 0;
    uint32_t localOffset = 0;
    if (!fresh) {
        size_t endPos = 0;
        FindEndRecord(endPos);
        const size_t cdOffset = end.centralDirectoryOffset;
        if (cdOffset > endPos)
            return MvrResult::Failed;
        // These are copies because the buffer is reset before being rebuilt. The first part holds
        // the local entries, the second the central records up to the end record.
        before.assign(fArchive->Data(), fArchive->Data() + cdOffset);
        central.assign(fArchive->Data() + cdOffset, fArchive->Data() + endPos);
        comment = end.comment.ToStdString();
        entries = end.totalEntries;
        cdSize = end.centralDirectorySize;
        // The new entry goes where the directory used to begin. Earlier entries keep their places,
        // so their central records can be reused unchanged.
        localOffset = static_cast<uint32_t>(cdOffset);
    }
    // Offsets are 32 bits wide, and the entry count 16 bits: one more than 0xFFFF would wrap to 0.
    // The sum is formed in 64 bits so that it cannot wrap itself.
    if (static_cast<uint64_t>(localOffset) + 30 + nameLen + stored.size() > UINT32_MAX || entries == 0xFFFF)
        return MvrResult::InvalidArgument;

    // The local header: 30 fixed bytes in the order the format prescribes, then the name. No extra
    // field is written, so the data follows the name directly.
    std::vector<uint8_t> local;
    PutU32(local, kLocalSig);
    PutU16(local, 20);
    PutU16(local, flags);
    PutU16(local, method);
    PutU16(local, dosTime);
    PutU16(local, dosDate);
    PutU32(local, crc);
    PutU32(local, static_cast<uint32_t>(stored.size()));
    PutU32(local, static_cast<uint32_t>(plain.size()));
    PutU16(local, nameLen);
    PutU16(local, 0);
    local.insert(local.end(), entryName.begin(), entryName.end());

    // The central record repeats the local values and adds the offset of the local header. Its
    // field order must match the positions ReadCentralRecord reads.
    std::vector<uint8_t> record;
    PutU32(record, kCentralSig);
    PutU16(record, 20);
    PutU16(record, 20);
    PutU16(record, flags);
    PutU16(record, method);
    PutU16(record, dosTime);
    PutU16(record, dosDate);
    PutU32(record, crc);
    PutU32(record, static_cast<uint32_t>(stored.size()));
    PutU32(record, static_cast<uint32_t>(plain.size()));
    PutU16(record, nameLen);
    // Zeros for the extra length, comment length, disk number, internal attributes and external
    // attributes, the last being 32 bits wide. Dropping one would shift the local offset away from
    // byte 42.
    PutU16(record, 0);
    PutU16(record, 0);
    PutU16(record, 0);
    PutU16(record, 0);
    PutU32(record, 0);
    PutU32(record, localOffset);
    record.insert(record.end(), entryName.begin(), entryName.end());

    // The directory moves behind the new data. A first entry with a 5-byte name and 10 stored
    // bytes has a 35-byte header, so the directory begins at 45 and a second entry would start
    // there.
    const uint32_t newCdOffset = static_cast<uint32_t>(localOffset + local.size() + stored.size());
    std::vector<uint8_t> endRecord;
    PutU32(endRecord, kEndSig);
    PutU16(endRecord, 0);
    PutU16(endRecord, 0);
    // Written twice: entries on this disk and entries in total, which agree in a single-disk
    // archive.
    PutU16(endRecord, static_cast<uint16_t>(entries + 1));
    PutU16(endRecord, static_cast<uint16_t>(entries + 1));
    PutU32(endRecord, cdSize + static_cast<uint32_t>(record.size()));
    PutU32(endRecord, newCdOffset);
    PutU16(endRecord, static_cast<uint16_t>(comment.size()));
    endRecord.insert(endRecord.end(), comment.begin(), comment.end());

    // The order of the appends must match the offsets computed above, since the records already
    // state where each part lies.
    fArchive->Reset();
    fArchive->Append(0, before.size(), before.data());
    fArchive->Append(0, local.size(), local.data());
    fArchive->Append(0, stored.size(), stored.data());
    fArchive->Append(0, central.size(), central.data());
    fArchive->Append(0, record.size(), record.data());
    fArchive->Append(0, endRecord.size(), endRecord.data());
    // The directory has moved, so a remembered position would point at the wrong bytes. The walk
    // can still continue, as GetNextFile then looks the name up again.
    fLastRecordPos = 0;
    fLastName.clear();
    return (stored.empty() && !fCompress) ? MvrResult::Failed : MvrResult::Ok;
}

// Cuts an entry out and closes the gap. A name that is not present, an archive not open for
// writing, or a layout that does not add up leaves everything unchanged and still returns Ok.
MvrResult CZIPFileImpl::RemoveFile(const MvrString& name)
{
    if (!fArchive)
        return MvrResult::NoObject;
    const std::string wanted = name.ToStdString();
    uint32_t localOffset = 0;
    const size_t cdPos = LookUp(wanted, &localOffset);
    if (cdPos == 0 || !fWritable)
        return MvrResult::Ok;
    uint32_t compressed = 0;
    uint16_t localName = 0, localExtra = 0;
    // Sizes come from the local header here, because what has to go is the exact stretch of
    // header, name, extra field and data.
    if (!ReadU32(localOffset + 18, compressed) || !ReadU16(localOffset + 26, localName)
        || !ReadU16(localOffset + 28, localExtra))
        return MvrResult::Ok;
    const uint64_t localSize = 30ull + localName + localExtra + compressed;
    ZipEndRecord end;
    size_t endPos = 0;
    if (!ReadEndRecord(end) || !FindEndRecord(endPos))
        return MvrResult::Ok;
    const size_t cdOffset = end.centralDirectoryOffset;
    // The stretch must end before the directory and the directory before the end record; otherwise
    // the copies below would run over the wrong parts.
    if (localOffset + localSize > cdOffset || cdOffset > endPos)
        return MvrResult::Ok;

    // Rebuild: entries before, entries after, and the kept central records
    // with their local offsets moved down.
    std::vector<uint8_t> out(fArchive->Data(), fArchive->Data() + localOffset);
    // Continues right behind the removed stretch, up to the old directory.
    out.insert(out.end(), fArchive->Data() + localOffset + localSize, fArchive->Data() + cdOffset);
    std::vector<uint8_t> central;
    // Counted during the walk, so the new end record states exactly the records that were copied.
    uint16_t kept = 0;
    for (size_t pos = cdOffset; pos < endPos;) {
        ZipEntryRecord rec;
        std::string raw;
        if (!ReadCentralRecord(pos, rec, &raw))
            break;
        const size_t next = NextRecordPos(pos);
        if (next <= pos || next > endPos)
            break;
        if (!(rec.name == name)) {
            std::vector<uint8_t> copy(fArchive->Data() + pos, fArchive->Data() + next);
            uint32_t off = rec.localHeaderOffset;
            // Only entries behind the removed one move. With entries at 0, 45 and 100, removing
            // the 55 bytes at 45 brings the last one to 45 and leaves the first at 0.
            if (off > localOffset)
                off -= static_cast<uint32_t>(localSize);
            // Bytes 42 to 45 of a central record hold the local header offset, low byte first.
            for (int i = 0; i < 4; ++i)
                copy[42 + i] = static_cast<uint8_t>(off >> (8 * i));
            central.insert(central.end(), copy.begin(), copy.end());
            ++kept;
        }
        pos = next;
    }
    const uint32_t newCdOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    const std::string comment = end.comment.ToStdString();
    PutU32(out, kEndSig);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, kept);
    PutU16(out, kept);
    PutU32(out, static_cast<uint32_t>(central.size()));
    PutU32(out, newCdOffset);
    PutU16(out, static_cast<uint16_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    // The new archive is complete in its own vector by now, so resetting the buffer loses nothing
    // that is still needed.
    fArchive->Reset();
    fArchive->Append(0, out.size(), out.data());
    fLastRecordPos = 0;
    fLastName.clear();
    return MvrResult::Ok;
}

MvrResult CZIPFileImpl::MoveTo(const MvrString& path)
{
    if (!fArchive)
        return MvrResult::NoObject;
    auto target = CreateObject<IFileIdentifier>();
    if (!target || target->SetFullPath(path) != 0)
        return MvrResult::Failed;
    // Flushed before the copy, so that the file being duplicated already holds the entries added
    // so far.
    if (fWritable)
        fArchive->Flush();
    if (fFile) {
        fFile->DuplicateOnDisk(target, true);
        fFile->DeleteOnDisk();
    }
    fFile = target;
    // The second argument is true for reading, as in OpenRead, so the archive keeps its mode at
    // the new place.
    fArchive->SetFile(fFile, !fWritable);
    return MvrResult::Ok;
}

// Checks the whole structure without unpacking: one disk, no ZIP64, known methods, sizes within
// budget, unique names, and local entries that lie apart from each other and before the directory.
// checkNames adds the path rules of IsSafeEntryName. An archive without entries whose end record
// sits at position 0 fails, as FindEndRecord does not look there.
MvrResult CZIPFileImpl::ValidateArchive(bool checkNames)
{
    // Set only when a size limit is the reason for refusal. Clearing it first lets a caller tell
    // that case from other failures.
    fBudgetRefusal = nullptr;
    if (!fArchive)
        return MvrResult::NoObject;
    ZipEndRecord end;
    size_t endPos = 0;
    if (!FindEndRecord(endPos) || !ReadEndRecord(end))
        return MvrResult::Failed;
    // ZIP64 archives carry a locator just before the end record.
    uint32_t sig = 0;
    if (endPos >= 20 && ReadU32(endPos - 20, sig) && sig == kZip64LocatorSig)
        return MvrResult::Failed;
    // Fields with all bits set are the ZIP64 sign that the real value is kept elsewhere. Archives
    // split over several disks are refused as well.
    if (end.totalEntries == 0xFFFF || end.centralDirectoryOffset == 0xFFFFFFFF
        || end.centralDirectorySize == 0xFFFFFFFF || end.thisDisk != 0 || end.centralDirectoryDisk != 0)
        return MvrResult::Failed;
    if (end.centralDirectoryOffset > endPos)
        return MvrResult::Failed;
    std::set<std::string> names;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // Summed in 64 bits, as several 32-bit sizes together can exceed 32 bits.
    uint64_t declared = 0;
    size_t pos = end.centralDirectoryOffset;
    for (uint32_t i = 0; i < end.totalEntries; ++i) {
        ZipEntryRecord rec;
        std::string raw;
        if (pos >= endPos || !ReadCentralRecord(pos, rec, &raw))
            return MvrResult::Failed;
        const size_t next = NextRecordPos(pos);
        if (next <= pos || next > endPos)
            return MvrResult::Failed;
        if (rec.flags & 0x0001)
            return MvrResult::Failed;  // encrypted
        // Method 12 passes here although LocateEntry refuses it. The archive can thus be opened,
        // and the unsupported entry is reported when it is read.
        if (rec.method != 0 && rec.method != 8 && rec.method != 12)
            return MvrResult::Failed;
        if (rec.compressedSize == 0xFFFFFFFF || rec.uncompressedSize == 0xFFFFFFFF
            || rec.localHeaderOffset == 0xFFFFFFFF)
            return MvrResult::Failed;  // ZIP64 sizes
        static_assert(kMaxEntrySize == 512ull << 20 && kMaxArchiveSize == 1024ull << 20, "the texts name them");
        if (rec.uncompressedSize > kMaxEntrySize) {
            fBudgetRefusal = "an entry of the archive unpacks to more than 512 MiB";
            return MvrResult::Failed;
        }
        declared += rec.uncompressedSize;
        if (declared > kMaxArchiveSize) {
            // a small archive that unpacks to more than any real one
            fBudgetRefusal = "the archive unpacks to more than 1024 MiB";
            return MvrResult::Failed;
        }
        // Duplicate names are refused even when checkNames is false, since a lookup by name would
        // reach only the first of them.
        if ((checkNames && !IsSafeEntryName(raw)) || !names.insert(raw).second)
            return MvrResult::Failed;
        uint32_t localSig = 0;
        uint16_t ln = 0, le = 0;
        if (!ReadU32(rec.localHeaderOffset, localSig) || localSig != kLocalSig
            || !ReadU16(rec.localHeaderOffset + 26, ln) || !ReadU16(rec.localHeaderOffset + 28, le))
            return MvrResult::Failed;
        const uint64_t start = rec.localHeaderOffset;
        // Worked out in 64 bits, so large stated sizes cannot wrap around to a small end position.
        const uint64_t stop = start + 30 + ln + le + rec.compressedSize;
        if (stop > end.centralDirectoryOffset)
            return MvrResult::Failed;
        ranges.emplace_back(start, stop);
        pos = next;
    }
    // The walk goes on while records follow; one the end record does not count
    // would be handed out without having been checked.
    uint32_t after = 0;
    if (ReadU32(pos, after) && after == kCentralSig)
        return MvrResult::Failed;
    std::sort(ranges.begin(), ranges.end());
    // After sorting by start, comparing neighbours is enough: if each range begins no earlier than
    // the previous one stops, no two can overlap. Ranges 0 to 45 and 45 to 90 pass, while 0 to 45
    // and 40 to 90 do not.
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second)
            return MvrResult::Failed;  // overlapping entries
    return MvrResult::Ok;
}

// ---------------------------------------------------------------------------

CZIPFileIOBufferImpl::~CZIPFileIOBufferImpl() { delete[] fData; }

MvrResult CZIPFileIOBufferImpl::GetDataSize(size_t& outSize)
{
    outSize = fSize;
    return MvrResult::Ok;
}

// Copies at most what is held, so a larger destination keeps its remaining bytes as they were. An
// empty buffer returns NoObject, not Ok, so callers check the size first.
MvrResult CZIPFileIOBufferImpl::CopyDataInto(void* destination, size_t length)
{
    if (!fData || fSize == 0)
        return MvrResult::NoObject;
    std::memcpy(destination, fData, std::min(length, fSize));
    return MvrResult::Ok;
}

// Replaces the content with a copy. The old block is freed first, so bytes must not point into
// this buffer.
MvrResult CZIPFileIOBufferImpl::SetData(const void* bytes, size_t length)
{
    delete[] fData;
    // The extra byte gives even empty content a block of its own, so GetData is not null after
    // SetData with length 0.
    fData = new uint8_t[length + 1];
    if (length > 0)
        std::memcpy(fData, bytes, length);
    fSize = length;
    return MvrResult::Ok;
}

// Each call moves the whole content into a new block of exactly the needed size, so many small
// appends cost more and more copying.
MvrResult CZIPFileIOBufferImpl::AppendData(const void* bytes, size_t length)
{
    if (!fData)
        return SetData(bytes, length);
    auto* block = new uint8_t[fSize + length + 1];
    std::memcpy(block, fData, fSize);
    if (length > 0)
        std::memcpy(block + fSize, bytes, length);
    // Freed only after both copies, so the appended bytes may come from this buffer itself.
    delete[] fData;
    fData = block;
    fSize += length;
    return MvrResult::Ok;
}

}  // namespace MvrGdtf::Filing
