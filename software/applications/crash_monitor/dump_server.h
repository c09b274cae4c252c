#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// The server end of the crash client's socket (see crash_dump_format.h). Listens at
// <service folder>/<client pid>, accepts only the client process of our own user, reads one
// dump with bounds taken from the dump format, and stores it in the crash folder (written to
// a temporary file there and renamed). Runs on a thread of its own.
class DumpServer
{
public:
    struct Setup {
        QString socketPath;
        QString crashFolder;
        qint64 clientPid = 0;
        int readTimeoutMs = 10000; // a peer that stalls longer loses its dump
    };
    // Called on the server thread: once when the client starts sending, and once the dump
    // is stored (with its path) or refused (with an empty path).
    std::function<void()> onReceiving;
    std::function<void(const QString &dumpPath)> onDumpFinished;

    explicit DumpServer(const Setup &setup);
    ~DumpServer();
    DumpServer(const DumpServer &) = delete;
    DumpServer &operator=(const DumpServer &) = delete;

    // False when the socket cannot be made; nothing runs then.
    bool start();
    void stop();

    // The most bytes a dump of this format can hold; a longer stream is refused.
    static qint64 maximumDumpSize();

private:
    void run();
    void serve(int connection);

    Setup m_setup;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stored{false};
};
