// What the node connection tests share: a recording debug listener, the master's worker threads
// for node calls and heartbeats, and a port on which nothing listens.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/master/master_listeners.h"
#include "server/master/operation_queue.h"
#include "server/network/guarded_thread.h"
#include "server/network/socket.h"
#include "server/network/tests/loopback_client.h"
#include "server/nodes/tests/test_node_process.h"

#include <netinet/in.h>

namespace Distribution::testing {

// Lines in arrival order, waited for with a bound.
class Lines {
public:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
        changed_.notify_all();
    }
    int count(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }
    bool has(const std::string& line) { return count(line) > 0; }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.size();
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // The lines that contain `part`, in order.
    std::vector<std::string> with(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        for (const auto& line : lines_)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }
    bool waitFor(const std::string& line, int times = 1, std::chrono::milliseconds limit = patience) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit,
                                 [&] { return std::count(lines_.begin(), lines_.end(), line) >= times; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Lines as "Category: text".
class RecordingDebugListener : public DebugListener, public Lines {
public:
    void onDebugOutput(DebugCategory category, const std::string& text) override {
        add(std::string(toString(category)) + ": " + text);
    }
};

// The two workers a master lends its node connections: "master-slaves" and "master-heartbeat".
// Declare it before the endpoints that use its queues, so they go first.
struct NodeWorkers {
    NodeWorkers() {
        auto factory = [](const char* name) {
            return [name](std::function<void()> body) { return startGuardedThread(name, std::move(body)); };
        };
        slaves.start(factory("master-slaves"));
        heartbeat.start(factory("master-heartbeat"));
    }
    ~NodeWorkers() {
        slaves.stop();
        heartbeat.stop();
    }
    QueueingWorkerThread slaves;
    QueueingWorkerThread heartbeat;
};

// A loopback port that refuses connections: bound, never listening, for as long as this lives.
struct RefusingPort {
    RefusingPort() {
        socket.bind(htonl(INADDR_LOOPBACK), 0);
        sockaddr_in address{};
        if (socket.localAddress(address)) port = ntohs(address.sin_port);
    }
    Socket socket;
    std::uint16_t port = 0;
};

}  // namespace Distribution::testing
