// Console control on Linux. The terminal's control events arrive as SIGINT, SIGTERM, SIGHUP and
// SIGQUIT; they are blocked in every thread (block them in main before any thread exists, and
// every later thread inherits the mask) and taken by one thread with sigwait, which calls the
// handler outside any signal context, so the handler may post Qt events. SIGPIPE is ignored
// process-wide: a peer that goes away is a failed send, not the end of the server.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace Distribution {

// Blocks the console signals in the calling thread and ignores SIGPIPE.
void blockConsoleSignals();

// The thread that takes the console signals and hands each to the handler, in order.
class ConsoleControlThread {
public:
    // `handler` receives the signal number and runs on the control thread.
    explicit ConsoleControlThread(std::function<void(int)> handler);
    // Ends the thread; signals arriving later stay blocked and pending.
    ~ConsoleControlThread();
    ConsoleControlThread(const ConsoleControlThread&) = delete;
    ConsoleControlThread& operator=(const ConsoleControlThread&) = delete;

private:
    void run();

    std::function<void(int)> handler_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace Distribution
