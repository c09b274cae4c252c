/*
 * Finds the function behind a file offset in an ELF file. load reads the file whole and keeps two
 * lists: the loadable segments and the defined function symbols. functionAtFileOffset uses the
 * first list to turn a file offset into a virtual address and the second to find the symbol
 * covering that address. The file's bytes are dropped when load returns, so symbol names are kept
 * as copies, still mangled, and are demangled only on a hit.
 */
#include "elf_symbols.h"

#include "regular_file.h"

#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <memory>

namespace {

template <typename T>
bool readAt(const QByteArray &file, uint64_t offset, T &out)
{
    // The offset is compared first, so the subtraction cannot wrap. In a 100-byte file, a 64-byte
    // structure at offset 40 is refused because 64 exceeds the 60 bytes left.
    if (offset > uint64_t(file.size()) || sizeof(T) > uint64_t(file.size()) - offset)
        return false;
    // Copied rather than cast, because the offset need not be aligned for T.
    std::memcpy(&out, file.constData() + offset, sizeof(T));
    return true;
}

QString demangled(const QByteArray &name)
{
    int status = 0;
    // __cxa_demangle returns malloc memory, hence free as the deleter. A plain C name such as main
    // is not a mangled one; it gives a non-zero status and is returned as stored.
    std::unique_ptr<char, void (*)(void *)> plain(abi::__cxa_demangle(name.constData(), nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? QString::fromUtf8(plain.get()) : QString::fromUtf8(name);
}

} // namespace

bool ElfSymbols::load(const QString &path)
{
    m_symbols.clear();
    m_segments.clear();
    // Modules are read whole; a dump names only the program and its libraries. The dump is
    // outside data: a path it names may be a device, a FIFO or a folder, which is no module.
    constexpr qint64 kModuleLimit = 1024LL * 1024 * 1024;
    QByteArray file;
    QString error;
    if (!readRegularFile(path, kModuleLimit, &file, &error))
        return false;
    Elf64_Ehdr header{};
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;

    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!readAt(file, header.e_phoff + i * sizeof segment, segment))
            return false;
        if (segment.p_type == PT_LOAD)
            m_segments.append({segment.p_offset, segment.p_filesz, segment.p_vaddr});
    }
    for (uint64_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr table{};
        if (!readAt(file, header.e_shoff + i * sizeof table, table))
            return false;
        if (table.sh_type != SHT_SYMTAB && table.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strings{};
        // Unlike an unreadable header, a bad link to the string table costs only this symbol
        // table.
        if (!readAt(file, header.e_shoff + uint64_t(table.sh_link) * sizeof strings, strings))
            continue;
        const uint64_t count = table.sh_size / sizeof(Elf64_Sym);
        for (uint64_t s = 0; s < count; ++s) {
            Elf64_Sym symbol{};
            // The count comes from the file and may be far too large; the first entry past the end
            // of the file stops the loop.
            if (!readAt(file, table.sh_offset + s * sizeof symbol, symbol))
                break;
            // Imported functions have the value 0 here and cover no code in this file.
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0)
                continue;
            if (symbol.st_name >= strings.sh_size || strings.sh_offset > uint64_t(file.size())
                || strings.sh_offset + symbol.st_name >= uint64_t(file.size()))
                continue;
            const char *start = file.constData() + strings.sh_offset + symbol.st_name;
            // The name ends at its terminator, or at the end of the string table or of the file,
            // whichever comes first.
            const uint64_t room = qMin<uint64_t>(strings.sh_size - symbol.st_name,
                                                 uint64_t(file.size()) - strings.sh_offset - symbol.st_name);
            m_symbols.append({symbol.st_value, symbol.st_size, QByteArray(start, int(qstrnlen(start, room)))});
        }
    }
    return true;
}

QString ElfSymbols::functionAtFileOffset(uint64_t fileOffset) const
{
    uint64_t address = 0;
    bool mapped = false;
    for (const Segment &segment : m_segments) {
        if (fileOffset >= segment.fileOffset && fileOffset - segment.fileOffset < segment.fileSize) {
            // With a segment at file offset 0x1000 and address 0x401000, offset 0x1234 becomes
            // address 0x401234.
            address = fileOffset - segment.fileOffset + segment.address;
            mapped = true;
            break;
        }
    }
    if (!mapped)
        return QString();
    for (const Symbol &symbol : m_symbols) {
        // A symbol of size 0 counts as one byte long, so it matches its own address only. The
        // first match in table order wins.
        if (address >= symbol.address && address - symbol.address < qMax<uint64_t>(symbol.size, 1))
            return demangled(symbol.name);
    }
    return QString();
}
