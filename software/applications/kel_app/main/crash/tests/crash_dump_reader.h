#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Reads a dump by the documented byte layout, independently of the writer's code, as the
// monitor will.
struct ReadDump {
    bool valid = false;     // magic and version right, every section within the bytes
    bool complete = false;  // the end section was found
    QString error;
    uint32_t processId = 0;
    uint32_t threadId = 0;
    int32_t signal = 0;
    int32_t signalCode = 0;
    uint64_t faultAddress = 0;
    int64_t time = 0;
    uint32_t machine = 0;
    uint32_t registerCount = 0;
    uint64_t stackPointer = 0; // the register, where the machine is known
    uint64_t stackAddress = 0;
    QByteArray stack;
    QByteArray memoryMap;
};

ReadDump readDump(const QByteArray &bytes);
