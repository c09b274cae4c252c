#pragma once

#include "crash_monitor/handoff_file.h"

#include <QString>

#include <cstdint>

class QIODevice;

// The crash package: a gzip-compressed tar holding the dump, "report.xml" and the show that
// was open (its file, or its whole folder).
namespace CrashPackage {

struct ReportRecord {
    QDateTime crashTime;
    const uint8_t *block = nullptr; // the shared client block; null leaves out ApplicationInfo
    QStringList logLines;
    QString comments;
};

// The report's XML with the root element in `namespaceUri`.
bool writeCrashReportXml(QIODevice *device, const ReportRecord &record, const QString &namespaceUri);

// "<product name> (<kernel> <kernel version>)"
QString platformText();

struct Input {
    HandoffFile::Facts facts;
    const uint8_t *block = nullptr;
    QString comments;
    QString crashFolder;  // the dump counts only as a regular file directly inside it
    QString namespaceUri;
};

// Builds the package beside `packagePath` and renames it into place, so that a failure
// leaves whatever was there untouched. Fails when the block is missing, the dump is not a
// regular file in the crash folder, or any entry (dump, report, a show that exists) cannot
// be added whole.
bool create(const QString &packagePath, const Input &input);

} // namespace CrashPackage
