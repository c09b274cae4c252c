#pragma once

// Sends what a library prints on standard output (its check lines) to /dev/null while it
// lives, so that they do not mix with the benchmark report.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace BenchSupport {

class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int m_saved = -1;
};

} // namespace BenchSupport
