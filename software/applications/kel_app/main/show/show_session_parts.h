#pragma once

// What the show session's source files share: the show's database, the texts they give the
// operator and the lines they log.

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace ShowSessionParts {

constexpr uint32_t kCurrentShowDatabase = 1;
constexpr int kSaveAttempts = 3;
// A failed autosave is tried again this long after (the disk may have space again).
constexpr int kSaveRetryMs = 3000;

inline QString text(const char *source)
{
    return QCoreApplication::translate("KelApplication", source);
}

// The log names the file alone, in UTF-8 as the recent-message log reads it.
inline QByteArray logFileName(const QString &path)
{
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1).toUtf8();
}

// Where the show went, or why it was not saved, when that may be the program's last word: the
// recent-message log ends with the program, standard error outlives it.
inline void logAndPrint(const QByteArray &line)
{
    Pylon::logPrint(Pylon::LogSystemCritical, "%s", line.constData());
    Pylon::debugPrint("%s\n", line.constData());
}

inline QString openShowCopyText()
{
    return text("A copy cannot replace the open show file");
}

// An archive's refusal reaches the operator by its cause, as a runtime error.
template <typename Write>
void writeShowFile(Write write)
{
    try {
        write();
    } catch (const Archive::archive_exception &e) {
        throw std::runtime_error(e.reason());
    }
}

} // namespace ShowSessionParts
