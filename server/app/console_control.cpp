#include "server/app/console_control.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

#include "libs/base/safe_thread.h"

namespace Distribution {

namespace {

sigset_t consoleSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

}  // namespace

void blockConsoleSignals() {
    const sigset_t set = consoleSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

ConsoleControlThread::ConsoleControlThread(std::function<void(int)> handler) : handler_(std::move(handler)) {
    // Blocked before the thread exists, so none of them can end the process on the way.
    const sigset_t set = consoleSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = ov::SafeThread("console-control", ov::CrashHandling::GetDefaultCrashHandler(), [this] { run(); });
}

ConsoleControlThread::~ConsoleControlThread() {
    stopping_.store(true);
    // A signal aimed at the thread itself wakes its sigwait; the flag tells it to end.
    pthread_kill(thread_.native_handle(), SIGHUP);
    thread_.join();
}

void ConsoleControlThread::run() {
    const sigset_t set = consoleSignals();
    while (true) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (stopping_.load()) return;
        handler_(signal);
    }
}

}  // namespace Distribution
