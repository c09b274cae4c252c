/*
 * Prints a readable listing of an open database: a short header, then the arrays in table order
 * with their slots. On request an object's slot line is followed by the object's own elements.
 * Those are obtained by writing the object through an in-memory text archive and cutting away the
 * lines that belong to the file.
 */
#include "show_printer.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/archive/stream_containers.h"
#include "pylon_core/archive/text_stream.h"

namespace {

QString typeName(int32_t code)
{
    return Archive::ArchiveRegistry::contains(code) ? Archive::ArchiveRegistry::nameForCode(code)
                                                    : QStringLiteral("?");
}

// The object's own elements, as the text form writes them, without the file lines.
QStringList objectLines(const Archive::ObjectBase &object)
{
    // Each call makes a whole small text archive for one object, so its output has the same frame
    // as a file.
    Archive::TextOutStream out(Archive::InStream::NewestVersion);
    out.openInMemory();
    object.write(out);
    out.close();
    // Empty parts are dropped before counting, so a trailing newline is not taken for the closing
    // line. Of 10 lines, mid(3, 6) keeps indices 3 to 8.
    QStringList lines = out.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Declaration, StreamData and ArchiveStream lines, and the closing line.
    return lines.mid(3, lines.size() - 4);
}

} // namespace

void printShow(const Archive::Database &database, QTextStream &out, bool withObjects)
{
    out << "path: " << database.path() << "\n";
    out << "dbGuid: " << database.dbGuid().toString() << "\n";
    out << "form: " << (database.isSingleFile() ? "single file" : "folder") << ", "
        << (database.isBinary() ? "binary" : "text") << "\n";
    const QByteArray callerData = database.callerData();
    out << "caller data: " << callerData.size() << " bytes\n";
    for (uint32_t arrayId : database.tableOrder()) {
        Archive::ArchiveArray &array = database.array(arrayId);
        out << "array " << arrayId << (array.isRuntime() ? " (run-time)" : "") << ": " << array.objectCount()
            << " objects in " << array.slotCount() << " slots, capacity " << array.capacity() << "\n";
        for (uint32_t slot = 0; slot < array.slotCount(); ++slot) {
            const Archive::ObjectPtr entry = array.getEntry(slot);
            if (!entry) {
                // The sequence number comes from the entry itself, not the object, so an empty
                // slot can still report it.
                out << "  " << slot << ": empty (SequenceNum " << entry.sequenceNum() << ")\n";
                continue;
            }
            out << "  " << slot << ": " << typeName(entry->typeId()) << " (" << entry->typeId() << "), SequenceNum "
                << entry.sequenceNum() << ", TimeStamp " << entry.timeStamp() << "\n";
            if (withObjects) {
                for (const QString &line : objectLines(*entry))
                    out << "      " << line << "\n";
            }
        }
    }
}
