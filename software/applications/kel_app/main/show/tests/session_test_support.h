#pragma once

// A show session over the program's two show databases in a private folder, with services
// whose capture sources a test chooses, the crash programs' block under a key of its own,
// scripted answers to the boxes and the log lines the session wrote.

#include "kel_app/main/show/show_services.h"
#include "kel_app/main/show/show_session.h"

#include "support/scripted_prompts.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ShowSessionTest {

class TestServices : public ShowServices
{
public:
    unsigned supportedCaptureSources() const override { return sources; }
    std::optional<std::set<ShowObjects::EdidResolution>> edidResolutions() const override { return edid; }
    void startShowServices() override { ++started; }
    void stopShowServices() override { ++stopped; }

    unsigned sources = 0;
    std::optional<std::set<ShowObjects::EdidResolution>> edid;
    int started = 0;
    int stopped = 0;
};

class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString &name) const { return m_folder.filePath(name); }
    // The show path the crash programs would read.
    QString publishedPath() const;
    // Log lines of the show life cycle since the test began.
    QStringList logLines() const;
    // show_tool's print of a show, without the lines that differ between two saves of one show.
    static QString printed(const QString &showPath);
    static QByteArray bytes(const QString &file);

    TestServices m_services;
    std::unique_ptr<ShowSession> m_session;
    std::unique_ptr<QSignalSpy> m_succeeded;
    std::unique_ptr<QSignalSpy> m_loadFailed;
    std::unique_ptr<QSignalSpy> m_createFailed;

private:
    QTemporaryDir m_folder;
    uint8_t *m_block = nullptr;
};

// Saves the default database, as it is, to a file of the given stream version.
void writeShowAtVersion(const QString &path, uint16_t version);

} // namespace ShowSessionTest
