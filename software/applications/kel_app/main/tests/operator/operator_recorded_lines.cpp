#include "operator_recorded_lines.h"
#include "composed_program.h"

#include "kel_app/main/main_window.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"

#include <QMutexLocker>
#include <QStatusBar>

namespace Operator {
namespace {

RecordedLines *g_debugRecorder = nullptr;

} // namespace

StatusLines::StatusLines()
{
    QObject::connect(program().mainWindow()->statusBar(), &QStatusBar::messageChanged, &m_listening,
                     [this](const QString &line) {
                         if (!line.isEmpty())
                             m_lines << line;
                     });
}

int StatusLines::count(const QString &start) const
{
    QStringList found;
    for (const QString &line : m_lines) {
        if (line.startsWith(start) && !found.contains(line))
            found << line;
    }
    return int(found.size());
}

QString StatusLines::current()
{
    return program().mainWindow()->statusBar()->currentMessage();
}

RecordedLines::RecordedLines(bool debug) : m_debug(debug)
{
    if (m_debug) {
        g_debugRecorder = this;
        Pylon::setDebugOutputHandler(&RecordedLines::noteDebug);
    } else {
        Pylon::logAddSink(&RecordedLines::noteLog, this);
    }
}

RecordedLines::~RecordedLines()
{
    if (m_debug) {
        Pylon::setDebugOutputHandler(nullptr);
        g_debugRecorder = nullptr;
    } else {
        Pylon::logRemoveSink(&RecordedLines::noteLog, this);
    }
}

void RecordedLines::noteLog(uint32_t, int64_t, const char *text, void *context)
{
    auto *self = static_cast<RecordedLines *>(context);
    QMutexLocker lock(&self->m_mutex);
    self->m_lines << QString::fromUtf8(text);
}

void RecordedLines::noteDebug(const char *text)
{
    if (!g_debugRecorder)
        return;
    QMutexLocker lock(&g_debugRecorder->m_mutex);
    g_debugRecorder->m_lines << QString::fromUtf8(text);
}

QStringList RecordedLines::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

bool RecordedLines::contains(const QString &text) const
{
    QMutexLocker lock(&m_mutex);
    for (const QString &line : m_lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

} // namespace Operator
