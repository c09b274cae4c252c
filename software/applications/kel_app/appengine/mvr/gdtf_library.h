#pragma once
// The index of the GDTF files the program can offer as MVR fixture types: every "*.gdtf"
// below the scanned folders, named by its spec name (the file name without its ".gdtf"),
// with the DMX mode names and the head offset of each file once it has been read.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector3D>

#include <cstdint>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Gdtf {

using SpecName = QString;

// Why a file cannot be read as a GDTF file.
enum class Problem : uint8_t {
    None,
    CannotOpen,            // missing, empty, unreadable from disk or too large to read
    NotAnArchive,          // not a ZIP archive at all (a text file named ".gdtf")
    DamagedArchive,        // an archive without a description: damaged or cut short
    DamagedDescription,    // its description is not well-formed XML
    ArchiveRefused,        // the archive, or an entry of it, was refused unread
    NoDescription,         // a sound archive that holds no description (none, or no entries)
};

struct FileContent
{
    QStringList dmxModes;
    QVector3D headOffset;
    // The head's offset as earlier versions read it, from its own matrix alone.
    QVector3D earlierHeadOffset;
    Problem problem = Problem::None;
};

// A file's spec name: its name without the ".gdtf" extension, every other dot kept, so that
// revisions such as "@V_1.15" and "@V_1.16" stay apart and an MVR scene names the file it holds.
SpecName specNameOfFile(const QString &fileName);
// The name earlier versions gave a file: up to its first dot. Pins and MVR files they
// saved hold such names.
QString cutSpecName(const SpecName &spec);

// Reads one file; the empty content with its problem when it cannot be read. Touches no
// library state.
FileContent readGdtfFile(const QString &filePath);

using SpecAndPath = QPair<SpecName, QString>;

// A file's size and modification time, as a scan finds them.
struct FileStamp
{
    int64_t size = -1;
    int64_t modifiedNs = 0;
    bool operator!=(const FileStamp &o) const { return size != o.size || modifiedNs != o.modifiedNs; }
};

class Library : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString filePath;
        SpecName specName;
        std::optional<FileContent> content;
        // The file as the last scan that stamped it found it: a file replaced under its name is
        // read again.
        FileStamp stamp;
    };

    explicit Library(QObject *parent = nullptr);
    ~Library() override;

    // Rescans a folder tree; false when the folder or a sub-folder is missing. `added` gets
    // the files whose names the folder did not hold before, and the files replaced under a
    // name it held since the last scan that asked for `added` (what was read of them is
    // dropped). Only such scans look at each file's size and time, and at the ends of each
    // file they add: one that is no whole archive with a description is known unreadable at
    // once, without being read.
    bool updateFolder(const QString &folder, QStringList *added = nullptr);

    QList<SpecAndPath> availableSpecs() const;
    // What an operator may choose: the available specs but for files known to be no GDTF file,
    // from their ends when a scan added them or from a full read (nothing is read here).
    QList<SpecAndPath> offeredSpecs();
    // Look-ups by exact name also take a name cut at its first dot, as earlier versions
    // stored them: the first file found under that short name answers.
    std::optional<QString> filePathForSpec(const SpecName &spec) const;
    bool gdtfFileExists(const SpecName &spec) const;
    bool hasSpecWithPrefix(const QString &prefix) const;
    QList<SpecAndPath> specsWithPrefix(const QString &prefix) const;
    QList<SpecAndPath> specsWithPrefixInFolder(const QString &specPrefix, const QString &pathPrefix) const;
    bool isLoaded(const QString &filePath) const;
    // These read the file on the calling thread when it was not read yet.
    const QStringList &dmxModesForFile(const QString &filePath);
    // Why the file cannot be read as a GDTF file (None when it can); a path the library does not
    // hold cannot be opened.
    Problem problemOfFile(const QString &filePath);
    // As problemOfFile, but none when that is not known without reading the file.
    std::optional<Problem> knownProblemOfFile(const QString &filePath) const;
    // The reason a file with that problem cannot be read, for the operator.
    static QString problemText(Problem problem);
    const QStringList &dmxModesForSpec(const SpecName &spec);
    QVector3D headOffsetForSpec(const SpecName &spec);
    QVector3D earlierHeadOffsetForSpec(const SpecName &spec);
    void setFileContent(const QString &filePath, const FileContent &content);

signals:
    void availableGdtfChanged();

private:
    // `replaced`, when given, gets the indexed files whose stamp changed, and every file listed
    // is stamped.
    bool scanFolder(const QString &folder, std::set<SpecName> &names, QStringList *replaced);
    void addEntry(const QString &filePath, const SpecName &spec, QStringList *replaced);
    void removeEntry(const SpecName &spec);
    // What was read of an entry's file goes; with a problem its ends told, it is known
    // unreadable without being read.
    void setEnds(Entry &entry, Problem ends);
    const FileContent &loadEntry(Entry &entry);
    Entry *entryForPath(const QString &filePath) const;
    Entry *entryForSpec(const SpecName &spec) const;

    // Insertion order owns the entries; the two maps are views kept in step.
    std::vector<std::unique_ptr<Entry>> m_entries;
    // Hashed: paths of one library share long prefixes, which ordered look-ups compare
    // again and again.
    QHash<QString, Entry *> m_byPath;
    QHash<SpecName, Entry *> m_bySpec;
    std::map<QString, std::set<SpecName>> m_folderSpecs;
};

} // namespace Gdtf
