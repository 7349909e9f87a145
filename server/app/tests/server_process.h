// Starts the real server program as a child process and reads what it prints. Its data folder
// is a temporary one (XDG_DATA_HOME), its locale C.UTF-8, and standard output and error come
// through one pipe as lines. Every wait is bounded; the child is killed when this object goes,
// so a failing test never leaves a server running.
//
// The program's file name comes from OV_SERVER_PROGRAM, set by the build; it is built beside
// the tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/tests/child_process.h"

namespace Distribution::testing {

class ServerProcess {
public:
    // `dataHome` becomes XDG_DATA_HOME; `environment` adds or replaces further variables. A
    // `launcher` (a program and its words, such as setpriv with another user) runs the server.
    ServerProcess(const std::vector<std::string>& arguments, const std::string& dataHome,
                  const std::map<std::string, std::string>& environment = {},
                  const std::vector<std::string>& launcher = {})
        : process_(launcher.empty() ? std::string(OV_SERVER_PROGRAM) : launcher.front(),
                   launched(launcher, arguments),
                   {.environment = variables(dataHome, environment), .inputPipe = false, .mergeErrors = true}) {}

    bool started() const { return process_.started(); }
    int pid() const { return process_.pid(); }
    bool running() const { return process_.running(); }
    void signal(int number) { process_.signal(number); }

    // The exit code once the program has ended within `limit` (-1 after a signal), else empty.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return process_.waitForExit(limit);
    }

    // The first line from `from` on that contains `part`: its index, or empty when none came
    // within `limit`.
    std::optional<std::size_t> waitForLine(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(15),
                                           std::size_t from = 0) {
        return process_.waitForLine(part, limit, from);
    }

    std::vector<std::string> lines() const { return process_.lines(); }
    std::string output() const { return process_.output(); }

private:
    static std::vector<std::string> launched(const std::vector<std::string>& launcher,
                                             const std::vector<std::string>& arguments) {
        if (launcher.empty()) return arguments;
        std::vector<std::string> words(launcher.begin() + 1, launcher.end());
        words.push_back(ov::test::programPath(OV_SERVER_PROGRAM));
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }

    static std::map<std::string, std::string> variables(const std::string& dataHome,
                                                        std::map<std::string, std::string> environment) {
        environment.try_emplace("XDG_DATA_HOME", dataHome);
        environment.try_emplace("LC_ALL", "C.UTF-8");
        return environment;
    }

    ov::test::ChildProcess process_;
};

}  // namespace Distribution::testing
