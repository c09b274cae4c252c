// A stand-in client for the monitor's tests. Reads commands from its input, one per line:
//   send <socket path> <file>   connects and sends the file's bytes, then says "sent" or "failed"
//   exit                        ends with 0 (also at the end of the input)

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool sendFile(const std::string &socketPath, const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            break; // a server that stops reading is what some cases test
        at += size_t(n);
    }
    ::close(fd);
    return true;
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, socketPath, file;
        words >> command >> socketPath >> file;
        if (command == "send") {
            std::puts(sendFile(socketPath, file) ? "sent" : "failed");
            std::fflush(stdout);
        } else if (command == "exit") {
            break;
        }
    }
    return 0;
}
