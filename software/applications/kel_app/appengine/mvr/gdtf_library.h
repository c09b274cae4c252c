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

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Gdtf {

using SpecName = QString;

struct FileContent
{
    QStringList dmxModes;
    QVector3D headOffset;
    bool archiveRefused = false; // the archive, or an entry of it, was refused unread
};

// A file's spec name: its name without the ".gdtf" extension, every other dot kept, so that
// revisions such as "@V_1.15" and "@V_1.16" stay apart and an MVR scene names the file it holds.
SpecName specNameOfFile(const QString &fileName);
// The name earlier versions gave a file: up to its first dot. Pins and MVR files they
// saved hold such names.
QString cutSpecName(const SpecName &spec);

// Reads one file; the empty content when it cannot be read. Touches no library state.
FileContent readGdtfFile(const QString &filePath);

using SpecAndPath = QPair<SpecName, QString>;

class Library : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString filePath;
        SpecName specName;
        std::optional<FileContent> content;
    };

    explicit Library(QObject *parent = nullptr);
    ~Library() override;

    // Rescans a folder tree; false when the folder or a sub-folder is missing. `added` gets
    // the files whose names the folder did not hold before.
    bool updateFolder(const QString &folder, QStringList *added = nullptr);

    QList<SpecAndPath> availableSpecs() const;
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
    bool archiveRefused(const QString &filePath);
    const QStringList &dmxModesForSpec(const SpecName &spec);
    QVector3D headOffsetForSpec(const SpecName &spec);
    void setFileContent(const QString &filePath, const FileContent &content);

signals:
    void availableGdtfChanged();

private:
    bool scanFolder(const QString &folder, std::set<SpecName> &names);
    void addEntry(const QString &filePath, const SpecName &spec);
    void removeEntry(const SpecName &spec);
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
