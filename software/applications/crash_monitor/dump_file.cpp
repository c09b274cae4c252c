/*
 * Turns the bytes of a crash dump into a DumpFile, and the text of its memory map into a list of
 * executable mappings. Parsing checks the header, then walks the sections until the end section,
 * keeping what was read when a length or the end of the bytes stops it. Register values are stored
 * without names, so the program counter and stack pointer are found by the position of their name
 * in the machine's register list.
 */
#include "crash_monitor/dump_file.h"

#include "kel_app/main/crash/crash_dump_format.h"

#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace {

// Checks no bounds: the caller must know that offset plus the size of T lies within the bytes. The
// offset need not be aligned.
template <typename T>
T at(const QByteArray &bytes, qint64 offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

} // namespace

DumpFile DumpFile::parse(const QByteArray &bytes)
{
    DumpFile dump;
    if (bytes.size() < CrashDump::kHeaderSize || std::memcmp(bytes.constData(), CrashDump::kMagic, 8) != 0) {
        dump.error = QStringLiteral("not a crash dump");
        return dump;
    }
    if (at<uint32_t>(bytes, 8) != CrashDump::kFormatVersion) {
        dump.error = QStringLiteral("unknown dump format version %1").arg(at<uint32_t>(bytes, 8));
        return dump;
    }
    // Set before any section is read, so a dump cut short is still valid, with complete left false
    // and error set.
    dump.valid = true;
    dump.processId = at<uint32_t>(bytes, 12);
    dump.threadId = at<uint32_t>(bytes, 16);
    dump.signal = at<int32_t>(bytes, 20);
    dump.signalCode = at<int32_t>(bytes, 24);
    dump.faultAddress = at<uint64_t>(bytes, 32);
    dump.time = at<int64_t>(bytes, 40);

    qint64 offset = CrashDump::kHeaderSize;
    const qint64 size = bytes.size();
    while (offset + CrashDump::kSectionHeaderSize <= size) {
        const uint32_t type = at<uint32_t>(bytes, offset);
        const uint64_t length = at<uint64_t>(bytes, offset + 8);
        offset += CrashDump::kSectionHeaderSize;
        if (type == CrashDump::EndSection) {
            dump.complete = true;
            return dump;
        }
        // Compared with the bytes left instead of added to the offset, so a huge length cannot
        // wrap around. The casts to signed below rely on this check.
        if (length > uint64_t(size - offset)) {
            dump.error = QStringLiteral("section %1 runs past the end of the dump").arg(type);
            return dump;
        }
        const qint64 end = offset + qint64(length);
        if (type == CrashDump::RegistersSection && length >= 8) {
            dump.machine = at<uint32_t>(bytes, offset);
            const uint64_t count = at<uint32_t>(bytes, offset + 4);
            // The first 8 bytes hold the machine and the count. A section of length 24 has room
            // for (24 - 8) / 8 = 2 registers, even if its count says 100.
            const uint64_t fits = (length - 8) / 8;
            for (uint64_t i = 0; i < qMin(count, fits); ++i)
                dump.registers << at<uint64_t>(bytes, offset + 8 + qint64(i) * 8);
        } else if (type == CrashDump::StackSection && length >= 8) {
            dump.stackAddress = at<uint64_t>(bytes, offset);
            dump.stack = bytes.mid(int(offset + 8), int(length - 8));
        } else if (type == CrashDump::MemoryMapSection) {
            dump.memoryMap = bytes.mid(int(offset), int(length));
        }
        offset = end;
    }
    dump.error = QStringLiteral("the dump ends early");
    return dump;
}

QStringList DumpFile::registerNames() const
{
    QStringList names;
    if (machine == CrashDump::X86_64) {
        for (const char *name : CrashDump::kX86_64Registers)
            names << QString::fromLatin1(name);
    } else if (machine == CrashDump::Aarch64) {
        for (int i = 0; i < CrashDump::kAarch64GeneralRegisters; ++i)
            names << QStringLiteral("x%1").arg(i);
        for (const char *name : CrashDump::kAarch64Extra)
            names << QString::fromLatin1(name);
    }
    return names;
}

uint64_t DumpFile::programCounter() const
{
    // For an unknown machine the name list is empty, so the index is -1 and the result 0. A
    // register list too short to reach the index gives 0 as well.
    const int index = registerNames().indexOf(machine == CrashDump::Aarch64 ? QStringLiteral("pc") : QStringLiteral("rip"));
    return index >= 0 && index < registers.size() ? registers.at(index) : 0;
}

uint64_t DumpFile::stackPointer() const
{
    const int index = registerNames().indexOf(machine == CrashDump::Aarch64 ? QStringLiteral("sp") : QStringLiteral("rsp"));
    return index >= 0 && index < registers.size() ? registers.at(index) : 0;
}

QVector<DumpModule> executableModules(const QByteArray &memoryMap)
{
    QVector<DumpModule> modules;
    for (const QByteArray &line : memoryMap.split('\n')) {
        // start-end perms offset dev inode path
        const QList<QByteArray> fields = line.simplified().split(' ');
        // An anonymous mapping has only five fields and is skipped; in "r-xp" the character at
        // index 2 is the x.
        if (fields.size() < 6 || fields.at(1).size() < 3 || fields.at(1).at(2) != 'x')
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        if (range.size() != 2)
            continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        DumpModule module;
        module.start = range.at(0).toULongLong(&ok1, 16);
        module.end = range.at(1).toULongLong(&ok2, 16);
        module.fileOffset = fields.at(2).toULongLong(&ok3, 16);
        // The path may hold spaces: everything after the inode.
        const int pathAt = line.indexOf('/');
        // Cut from the raw line because simplified() folds runs of spaces. An entry without a
        // slash, such as [vdso], uses its sixth field.
        module.path = pathAt >= 0 ? QString::fromUtf8(line.mid(pathAt)) : QString::fromUtf8(fields.at(5));
        if (ok1 && ok2 && ok3 && module.start < module.end)
            modules << module;
    }
    return modules;
}
