// Test helpers shared by the libraries' tests: a temporary folder that is removed afterwards,
// and running a check as an unprivileged user, because CI runs the tests as root and root
// passes every permission check.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

namespace ov::test {

class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/ov-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        folder = pattern;
        // Checks that run as another user must reach the folder.
        std::filesystem::permissions(folder, std::filesystem::perms::all);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path operator/(const std::string& name) const { return folder / name; }

    std::filesystem::path write(const std::string& name, const std::string& contents) const {
        const auto p = folder / name;
        std::ofstream(p, std::ios::binary) << contents;
        return p;
    }
    // The whole file as bytes; empty when it cannot be read.
    std::string read(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path folder;
};

enum class AsNobody { Passed, Failed, CannotSwitch };

// Runs `check` in a child process as the user nobody when we are root, else in this process.
inline AsNobody runAsNobody(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check() ? AsNobody::Passed : AsNobody::Failed;
    const pid_t child = ::fork();
    if (child < 0) return AsNobody::CannotSwitch;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return AsNobody::Failed;
    switch (WEXITSTATUS(status)) {
        case 0: return AsNobody::Passed;
        case 2: return AsNobody::CannotSwitch;
        default: return AsNobody::Failed;
    }
}

}  // namespace ov::test

// Fails the test when the check fails and skips it, saying why, when no unprivileged user is at hand.
#define OV_EXPECT_AS_NOBODY(check)                                                                   \
    do {                                                                                             \
        const auto ovOutcome = ::ov::test::runAsNobody(check);                                       \
        if (ovOutcome == ::ov::test::AsNobody::CannotSwitch)                                         \
            GTEST_SKIP() << "cannot switch to the user nobody, so permissions cannot be denied";     \
        EXPECT_EQ(ovOutcome, ::ov::test::AsNobody::Passed);                                          \
    } while (false)
