// Prints a crash dump written by the controller program's crash client: signal, registers,
// and the frames found on the stack with their modules and functions.
//
//   dump_tool <dump file>
//
// Exit code 0 for a dump (also one cut short, which is said), 1 for a file that is not one,
// 2 for a wrong invocation.

#include "crash_monitor/dump_file.h"
#include "elf_symbols.h"
#include "regular_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>

#include <cstring>

namespace {

// Larger than any dump the format allows (64 KB stack, 1 MB memory map).
constexpr qint64 kDumpLimit = 4 * 1024 * 1024;
constexpr int kFrameLimit = 64;

QString hex(uint64_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

QString signalName(int signal)
{
    const char *name = ::sigabbrev_np(signal);
    return name ? QStringLiteral("SIG") + QString::fromLatin1(name) : QStringLiteral("unknown");
}

const DumpModule *moduleOf(const QVector<DumpModule> &modules, uint64_t address)
{
    for (const DumpModule &module : modules) {
        if (address >= module.start && address < module.end)
            return &module;
    }
    return nullptr;
}

class FrameNamer
{
public:
    explicit FrameNamer(const QVector<DumpModule> &modules) : m_modules(modules) {}

    // "module+offset function", or empty for an address outside every executable mapping.
    QString describe(uint64_t address)
    {
        const DumpModule *module = moduleOf(m_modules, address);
        if (!module)
            return QString();
        const uint64_t fileOffset = address - module->start + module->fileOffset;
        auto symbols = m_symbols.find(module->path);
        if (symbols == m_symbols.end()) {
            symbols = m_symbols.insert(module->path, ElfSymbols());
            symbols->load(module->path);
        }
        const QString function = symbols->functionAtFileOffset(fileOffset);
        return QFileInfo(module->path).fileName() + QLatin1Char('+') + hex(fileOffset)
               + (function.isEmpty() ? QString() : QLatin1Char(' ') + function);
    }

private:
    const QVector<DumpModule> &m_modules;
    QHash<QString, ElfSymbols> m_symbols;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: dump_tool <dump file>\n";
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    QByteArray bytes;
    QString error;
    if (!readRegularFile(path, kDumpLimit, &bytes, &error)) {
        err << "dump_tool: cannot read " << path << ": " << error << "\n";
        return 1;
    }
    const DumpFile dump = DumpFile::parse(bytes);
    if (!dump.valid) {
        err << "dump_tool: " << path << ": " << dump.error << "\n";
        return 1;
    }

    out << "Process: " << dump.processId << "  Thread: " << dump.threadId << "\n";
    out << "Signal: " << dump.signal << " (" << signalName(dump.signal) << ")  code " << dump.signalCode
        << "  address " << hex(dump.faultAddress) << "\n";
    out << "Time: " << QDateTime::fromSecsSinceEpoch(dump.time, Qt::UTC).toString(Qt::ISODate) << "\n";
    out << "Complete: " << (dump.complete ? "yes" : QStringLiteral("no (%1)").arg(dump.error)) << "\n";

    const QStringList names = dump.registerNames();
    out << "Registers:\n";
    for (int i = 0; i < dump.registers.size(); ++i)
        out << "  " << (i < names.size() ? names.at(i) : QStringLiteral("r%1").arg(i)) << " "
            << hex(dump.registers.at(i)) << "\n";

    // The crashing instruction, then every stack word that points into executable code:
    // return addresses, and now and then a stale one.
    const QVector<DumpModule> modules = executableModules(dump.memoryMap);
    FrameNamer namer(modules);
    out << "Frames:\n";
    int frame = 0;
    const uint64_t pc = dump.programCounter();
    if (pc) {
        const QString where = namer.describe(pc);
        out << "  #" << frame++ << " " << hex(pc) << " " << (where.isEmpty() ? QStringLiteral("?") : where) << "\n";
    }
    for (int at = 0; at + 8 <= dump.stack.size() && frame < kFrameLimit; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, dump.stack.constData() + at, 8);
        const QString where = namer.describe(word);
        if (!where.isEmpty())
            out << "  #" << frame++ << " " << hex(word) << " " << where << "\n";
    }
    out << "Modules:\n";
    for (const DumpModule &module : modules)
        out << "  " << hex(module.start) << "-" << hex(module.end) << " " << module.path << "\n";
    return 0;
}
