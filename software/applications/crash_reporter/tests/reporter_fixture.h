#pragma once

#include "crash_reporter/t6_crash_reporter.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

// A crash as the reporter meets it: a private crash folder holding a dump, a show on disk,
// and a shared client block of a key of the test's own.
class ReporterFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    // Fills the block as the controller program does.
    void publish(int32_t crashWait, bool initialised, const QString &showPath);
    T6CrashReporter::Setup setup() const;
    // The dump of the crash (again: a reporter that saved it removes it when it ends).
    void writeDump() const;

    QString root() const { return m_root.path(); }
    QString m_crashFolder;
    QString m_dumpPath;
    QString m_showFolder;
    QString m_blockKey;
    uint8_t *m_block = nullptr;
    HandoffFile::Facts m_facts;

private:
    QTemporaryDir m_root;
};

// The entries of a package as `tar tzf` lists them; a failure of tar lists "tar failed".
QStringList tarListing(const QString &package);
QByteArray readAll(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);
