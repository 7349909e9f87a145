// Tests that start the server run in a network namespace of their own that holds only the
// loopback interface: the server broadcasts its discovery announcement on every local network at
// start, which must reach nothing outside this machine, and its fixed default ports and the
// discovery port are then free in every test process. The namespace is made once, on the main
// thread before any test starts a thread, so every later thread and child process shares it.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace Distribution::testing {

class LoopbackNamespace : public ::testing::Environment {
public:
    void SetUp() override { reason() = isolate(); }

    // Empty when the tests run isolated, else why not.
    static std::string& reason() {
        static std::string text = "the loopback-only network namespace was not set up";
        return text;
    }

private:
    static bool writeFile(const std::string& path, const std::string& text) {
        std::ofstream out(path);
        out << text;
        return static_cast<bool>(out.flush());
    }

    static std::string isolate() {
        if (::unshare(CLONE_NEWNET) != 0) {
            // Without root: a user namespace of our own gives the rights for a network namespace.
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
                return std::string("no network namespace could be made (") + std::strerror(errno) + ")";
            writeFile("/proc/self/setgroups", "deny");
            writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
            writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::string("no socket in the new namespace (") + std::strerror(errno) + ")";
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        const int error = errno;
        ::close(fd);
        if (!up) return std::string("the loopback interface could not be brought up (") + std::strerror(error) + ")";
        return {};
    }
};

inline const bool loopbackNamespaceRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new LoopbackNamespace);
    return true;
}();

// Skips the test unless it runs in the loopback-only namespace.
#define OV_REQUIRE_LOOPBACK_NAMESPACE()                                                              \
    do {                                                                                             \
        if (!::Distribution::testing::LoopbackNamespace::reason().empty())                           \
            GTEST_SKIP() << "the server would announce itself on this machine's networks: "          \
                         << ::Distribution::testing::LoopbackNamespace::reason();                    \
    } while (0)

}  // namespace Distribution::testing
