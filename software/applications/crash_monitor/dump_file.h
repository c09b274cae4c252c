#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

// A crash dump as read back from its bytes (layout: crash_dump_format.h). Every length is
// checked against the bytes there before use; a dump cut short reads as far as it goes.
struct DumpFile {
    bool valid = false;    // header present with the right magic and version
    bool complete = false; // the end section was reached
    QString error;
    uint32_t processId = 0;
    uint32_t threadId = 0;
    int32_t signal = 0;
    int32_t signalCode = 0;
    uint64_t faultAddress = 0;
    int64_t time = 0;
    uint32_t machine = 0;
    QVector<uint64_t> registers;
    uint64_t stackAddress = 0;
    QByteArray stack;
    QByteArray memoryMap;

    static DumpFile parse(const QByteArray &bytes);

    // The instruction pointer and the stack pointer, 0 where the machine is unknown.
    uint64_t programCounter() const;
    uint64_t stackPointer() const;
    QStringList registerNames() const;
};

// One executable mapping of the crashed process.
struct DumpModule {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t fileOffset = 0;
    QString path;
};
QVector<DumpModule> executableModules(const QByteArray &memoryMap);
