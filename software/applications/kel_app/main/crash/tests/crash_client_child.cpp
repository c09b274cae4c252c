// A program that crashes on request, for the crash client's tests.
//
//   crash_client_child crash <segv|abort|overflow|exit> <monitor folder> <service key>
//     waits for a line on its input, sets up the crash client, then does as asked.
//   crash_client_child shm <key> <serial> <show path> <crash wait>
//     fills the shared client block, says "written", waits for a line, then crashes.

#include "kel_app/main/crash/crash_client.h"
#include "kel_app/main/crash/shared_client_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

void waitForGo()
{
    std::string line;
    std::getline(std::cin, line);
}

void segfault()
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

// Recursion the compiler can neither turn into a loop nor see the end of.
volatile int g_depthLimit = 1 << 30;

int overflow(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth > g_depthLimit)
        return frame[0];
    return overflow(depth + 1) + frame[0];
}

int crashMode(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    waitForGo();
    CrashClient client({QString::fromLocal8Bit(argv[3]), QString::fromLatin1(CrashClient::kMonitorFileName),
                        QString::fromLocal8Bit(argv[4])});
    const std::string what = argv[2];
    if (what == "segv")
        segfault();
    else if (what == "abort")
        std::abort();
    else if (what == "overflow")
        return overflow(0);
    return 0;
}

int sharedMemoryMode(int argc, char **argv)
{
    if (argc < 6)
        return 2;
    uint8_t *block = SharedClientInfo::attach(SharedClientInfo::kSize, QString::fromLocal8Bit(argv[2]));
    if (!block)
        return 3;
    SharedClientInfo::writeStartup(block, QString::fromLocal8Bit(argv[3]), 2, Pylon::SoftwareVersion::program(),
                                   std::atoi(argv[5]));
    SharedClientInfo::writeShowPath(block, QString::fromUtf8(argv[4]));
    std::printf("written\n");
    std::fflush(stdout);
    waitForGo();
    segfault();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "crash") == 0)
        return crashMode(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "shm") == 0)
        return sharedMemoryMode(argc, argv);
    return 2;
}
