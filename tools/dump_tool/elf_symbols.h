#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

// The function symbols of one 64-bit ELF file, to name the frames of a crash dump. Every
// table offset and size is checked against the file before it is used.
class ElfSymbols
{
public:
    bool load(const QString &path);
    // The function that holds the given offset into the file, demangled; empty when none.
    QString functionAtFileOffset(uint64_t fileOffset) const;

private:
    struct Symbol {
        uint64_t address;
        uint64_t size;
        QByteArray name;
    };
    struct Segment {
        uint64_t fileOffset;
        uint64_t fileSize;
        uint64_t address;
    };
    QVector<Symbol> m_symbols;
    QVector<Segment> m_segments;
};
