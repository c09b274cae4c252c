// The claim of a device-network adapter between copies of the program run by different users:
// whatever another user left where a lock file of the adapter would go (a FIFO, a link, a
// folder, a file of theirs, one they hold with flock) neither blocks a claim nor lets a second
// copy drive the adapter, and the holder a refused copy names is the process and user the
// system reports. Each claimant is a process of its own, run as the user of the case.
#include "network_comms/platform/adapter_claim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kAnswerMs = 4000; // a claim that has not answered by then blocks

struct User
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

bool findUser(const char* name, User& user)
{
    const passwd* entry = ::getpwnam(name);
    if (!entry)
        return false;
    user = {entry->pw_uid, entry->pw_gid, name};
    return true;
}

// A process of its own, run as `user`: it does its part, writes one line of what came of it
// and keeps what it holds until it is released.
class Party
{
public:
    using Part = std::function<std::string(std::shared_ptr<void>& keep)>;

    Party(const User& user, const Part& part)
    {
        int said[2], hold[2];
        if (::pipe2(said, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only its own ends: another party's hold must end when the test lets go of it.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != said[1] && fd != hold[0])
                    ::close(fd);
            if (user.uid != 0
                && (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0
                    || ::setresuid(user.uid, user.uid, user.uid) != 0))
                ::_exit(3);
            std::shared_ptr<void> keep;
            const std::string line = part(keep) + "\n";
            (void)::write(said[1], line.data(), line.size());
            char byte;
            while (::read(hold[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(said[1]);
        ::close(hold[0]);
        m_said = said[0];
        m_hold = hold[1];
    }
    ~Party() { end(); }
    Party(const Party&) = delete;
    Party& operator=(const Party&) = delete;

    pid_t pid() const { return m_pid; }
    // Its line; "(no answer)" when it gave none in time.
    std::string answer()
    {
        std::string line;
        pollfd wait = {m_said, POLLIN, 0};
        while (m_said >= 0 && line.find('\n') == std::string::npos && ::poll(&wait, 1, kAnswerMs) == 1) {
            char text[256];
            const ssize_t n = ::read(m_said, text, sizeof text);
            if (n <= 0)
                break;
            line.append(text, size_t(n));
        }
        if (line.find('\n') == std::string::npos)
            return "(no answer)";
        return line.substr(0, line.find('\n'));
    }
    // Lets go of what it holds and ends; a party still blocked is killed.
    void end()
    {
        if (m_pid <= 0)
            return;
        ::close(m_hold);
        ::close(m_said);
        m_hold = m_said = -1;
        pollfd none = {-1, 0, 0};
        for (int waited = 0; ::waitpid(m_pid, nullptr, WNOHANG) == 0; waited += 50) {
            if (waited >= kAnswerMs) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                break;
            }
            ::poll(&none, 0, 50);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_said = -1;
    int m_hold = -1;
};

Party::Part claimOf(const std::string& adapter)
{
    return [adapter](std::shared_ptr<void>& keep) {
        std::string holder;
        keep = AdapterClaim::claim(adapter, holder);
        return keep ? std::string("claimed") : "refused: " + holder;
    };
}

std::string namespaceNumber()
{
    char link[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/net", link, sizeof link - 1);
    std::string digits;
    for (ssize_t i = 0; i < n; ++i)
        if (link[i] >= '0' && link[i] <= '9')
            digits += link[i];
    return digits;
}

// What another user leaves where a lock file of the adapter would go.
enum class Planted { Nothing, Fifo0644, Fifo0666, Link, Folder, PrivateFile, HeldFileWithText, HeldClaim };

struct Row
{
    const char* name;
    Planted planted;
};

class AdapterClaimFromOtherUsers : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "other users are played by root";
        if (!findUser("nobody", m_other) || !findUser("daemon", m_user))
            GTEST_SKIP() << "no users nobody and daemon";
        m_adapter = "claimtest" + std::to_string(::getpid()) + "x" + std::to_string(int(GetParam().planted));
        m_lockPath = std::string(::access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock" : "/tmp")
            + "/kel-device-adapter-" + namespaceNumber() + "-" + m_adapter + ".lock";
    }
    void TearDown() override
    {
        m_planter.reset();
        ::unlink(m_lockPath.c_str());
        ::rmdir(m_lockPath.c_str());
    }

    // Made as the other user would make it (root makes it and gives it to them).
    void plant(Planted planted)
    {
        const char* path = m_lockPath.c_str();
        switch (planted) {
        case Planted::Nothing:
        case Planted::HeldClaim:
            break;
        case Planted::Fifo0644:
        case Planted::Fifo0666:
            ASSERT_EQ(::mkfifo(path, 0600), 0) << std::strerror(errno);
            ASSERT_EQ(::chown(path, m_other.uid, m_other.gid), 0);
            ASSERT_EQ(::chmod(path, planted == Planted::Fifo0644 ? 0644 : 0666), 0);
            break;
        case Planted::Link:
            ASSERT_EQ(::symlink("/etc/hostname", path), 0) << std::strerror(errno);
            ASSERT_EQ(::lchown(path, m_other.uid, m_other.gid), 0);
            break;
        case Planted::Folder:
            ASSERT_EQ(::mkdir(path, 0755), 0) << std::strerror(errno);
            ASSERT_EQ(::chown(path, m_other.uid, m_other.gid), 0);
            break;
        case Planted::PrivateFile: {
            const int fd = ::open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            ASSERT_EQ(::fchown(fd, m_other.uid, m_other.gid), 0);
            ::close(fd);
            break;
        }
        case Planted::HeldFileWithText: {
            const std::string where = m_lockPath;
            m_planter = std::make_unique<Party>(m_other, [where](std::shared_ptr<void>& keep) {
                const int fd = ::open(where.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
                const std::string text = "Planted by nobody: call 555-0100\n";
                if (fd < 0 || ::write(fd, text.data(), text.size()) < 0 || ::flock(fd, LOCK_EX) != 0)
                    return std::string("not planted: ") + std::strerror(errno);
                keep = std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
                return std::string("planted");
            });
            ASSERT_EQ(m_planter->answer(), "planted");
            break;
        }
        }
        if (planted == Planted::HeldClaim) {
            m_planter = std::make_unique<Party>(m_other, claimOf(m_adapter));
            ASSERT_EQ(m_planter->answer(), "claimed");
        }
    }

    User m_other; // the user who plants
    User m_user;  // the user who runs the program
    std::string m_adapter;
    std::string m_lockPath;
    std::unique_ptr<Party> m_planter;
};

// One holder at a time, named by the system, and released when it ends; nothing another user
// left at the lock file's place blocks a claim or lets a second holder in.
TEST_P(AdapterClaimFromOtherUsers, OneHolderNamedByTheSystemAndNothingBlocks)
{
    const Row row = GetParam();
    ASSERT_NO_FATAL_FAILURE(plant(row.planted));
    const std::string byProcess = ", process ";

    if (row.planted == Planted::HeldClaim) {
        // Another user's copy holds the adapter: this one stands down and names it.
        Party program(m_user, claimOf(m_adapter));
        const std::string said = program.answer();
        EXPECT_EQ(said.rfind("refused: ", 0), 0u) << said;
        EXPECT_NE(said.find(byProcess + std::to_string(m_planter->pid()) + ", user nobody"), std::string::npos)
            << said;
        m_planter->end();
        Party after(m_user, claimOf(m_adapter));
        EXPECT_EQ(after.answer(), "claimed") << "the claim stayed with a holder that ended";
        return;
    }

    Party program(m_user, claimOf(m_adapter));
    ASSERT_EQ(program.answer(), "claimed");
    {
        User root {0, 0, "root"};
        Party second(root, claimOf(m_adapter));
        const std::string said = second.answer();
        EXPECT_EQ(said.rfind("refused: ", 0), 0u) << "a second holder: " << said;
        EXPECT_NE(said.find(byProcess + std::to_string(program.pid()) + ", user daemon"), std::string::npos) << said;
        EXPECT_EQ(said.find("Planted"), std::string::npos) << said;
    }
    program.end();
    Party after(m_user, claimOf(m_adapter));
    EXPECT_EQ(after.answer(), "claimed") << "the claim stayed with a holder that ended";
    after.end();
    if (row.planted == Planted::Nothing) {
        struct stat left {};
        EXPECT_NE(::lstat(m_lockPath.c_str(), &left), 0) << "a lock file was left at " << m_lockPath;
    }
}

INSTANTIATE_TEST_SUITE_P(, AdapterClaimFromOtherUsers,
                         ::testing::Values(Row{"NothingThere", Planted::Nothing},
                                           Row{"AFifoOthersCannotWrite", Planted::Fifo0644},
                                           Row{"AFifoAnyoneCanWrite", Planted::Fifo0666},
                                           Row{"ALink", Planted::Link},
                                           Row{"AFolder", Planted::Folder},
                                           Row{"AnotherUsersPrivateFile", Planted::PrivateFile},
                                           Row{"AnotherUsersFileHeldWithText", Planted::HeldFileWithText},
                                           Row{"AnotherUsersCopyHoldingIt", Planted::HeldClaim}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A name bound by someone who does not listen (so no one can connect and ask): still refused,
// never taken beside it.
TEST(AdapterClaim, ANameBoundWithoutListeningIsRefused)
{
    const std::string adapter = "claimtest" + std::to_string(::getpid()) + "bound";
    const std::string name = "kel-device-adapter-" + adapter;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                     socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0)
        << std::strerror(errno);
    std::string holder;
    EXPECT_FALSE(AdapterClaim::claim(adapter, holder));
    // This process may look at its own descriptors: the system names it.
    EXPECT_NE(holder.find(", process " + std::to_string(::getpid()) + ", user "), std::string::npos) << holder;
    ::close(fd);
    EXPECT_TRUE(AdapterClaim::claim(adapter, holder)) << "the name was not let go with its socket";
}

} // namespace
