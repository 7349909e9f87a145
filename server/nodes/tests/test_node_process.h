// Starts the test processing node (test_processing_node.cpp) as a child process on loopback and
// talks to it: its "ready" line gives the ports and the identifier, the lines it prints are
// collected, and steps are written to its standard input. The child is killed when this goes.
//
//   TestNodeProcess node({"--script=begin;progress=0.5;finish=succeeded"});
//   ASSERT_TRUE(node.ready());
//   endpoint->connectToNode("127.0.0.1", node.rpcPort, node.notificationPort);
//   node.send("log=one more line");
//   EXPECT_TRUE(node.waitForLine("call SlaveStopJob"));
//
// The program's file name comes from OV_TEST_NODE_PROGRAM, set by the build; it is built beside
// the tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include "libs/base/tests/child_process.h"

namespace Distribution::testing {

class TestNodeProcess {
public:
    // Standard error stays the test's, so what the node complains about shows in the test log.
    // `environment` is added to this process's for the node.
    explicit TestNodeProcess(const std::vector<std::string>& arguments,
                             std::chrono::milliseconds readyLimit = std::chrono::milliseconds(20000),
                             const std::map<std::string, std::string>& environment = {})
        : process_(OV_TEST_NODE_PROGRAM, arguments,
                   {.environment = environment, .inputPipe = true, .mergeErrors = false}) {
        const auto at = process_.waitForLine("ready ", readyLimit, 0, ov::test::LineMatch::Prefix);
        if (!at) return;
        std::istringstream fields(process_.lines()[*at]);
        std::string word, identifierText;
        fields >> word >> rpcPort >> notificationPort >> identifierText;
        if (!identifierText.empty()) {
            identifier = boost::uuids::string_generator()(identifierText);
            ready_ = true;
        }
    }

    bool ready() const { return ready_; }

    // One step on the node's standard input.
    void send(const std::string& step) { process_.send(step); }

    // Ends the node at once (SIGKILL) and reaps it.
    void kill() { process_.kill(); }

    // Waits until the node has exited on its own; its exit code, or -1 when it did not end in time.
    int waitForExit(std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
        return process_.waitForExit(limit).value_or(-1);
    }

    // Waits until the node has printed `line` at least `times` times in all.
    bool waitForLine(const std::string& line, int times = 1,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
        return process_.waitUntil([&](const std::vector<std::string>& lines) { return countIn(lines, line) >= times; },
                                  limit);
    }

    int count(const std::string& line) const { return countIn(process_.lines(), line); }

    std::vector<std::string> lines() const { return process_.lines(); }

    std::uint16_t rpcPort = 0;
    std::uint16_t notificationPort = 0;
    boost::uuids::uuid identifier{};

private:
    static int countIn(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    ov::test::ChildProcess process_;
    bool ready_ = false;
};

}  // namespace Distribution::testing
