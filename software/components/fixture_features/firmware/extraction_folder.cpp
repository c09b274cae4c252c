/*
 * Makes a temporary folder on demand, hands it out emptied on each later prepare, and deletes it
 * with its contents on destruction; an empty m_path means there is none.
 */
#include "fixture_features/firmware/extraction_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

ExtractionFolder::~ExtractionFolder()
{
    if (m_path.isEmpty())
        return;
    // rmdir removes only an empty folder.
    empty();
    QDir().rmdir(m_path);
}

bool ExtractionFolder::prepare()
{
    if (!m_path.isEmpty() && QFileInfo(m_path).isDir()) {
        empty();
        return true;
    }
    // mkdtemp writes the chosen name over the X characters in this buffer, so m_path is taken from
    // it afterwards.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/t6fw-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        m_path.clear();
        return false;
    }
    m_path = QFile::decodeName(pattern);
    return true;
}

void ExtractionFolder::empty() const
{
    if (m_path.isEmpty())
        return;
    QDir dir(m_path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link is removed itself; its target is never entered.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}
