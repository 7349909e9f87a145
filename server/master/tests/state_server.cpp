// A master with a state file, as the application runs it, for the tests that kill the server:
// it loads the file, serves on ports the system picks and saves the file after every job change.
//
//   server-master-state-server STATE-FILE
//
// Output, one line each: "loaded OUTCOME" (loaded, missing, kept-aside, unreadable), then
// "ready RPC-PORT NOTIFICATION-PORT"; "save failed" whenever a save did not succeed. It runs until
// standard input closes (or it is killed).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "server/master/master.h"
#include "server/master/tests/test_parameters.h"

using namespace Distribution;

namespace {

void say(const std::string& line) {
    const std::string text = line + "\n";
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    static_cast<void>(written);
}

// Saves after every change of the queue, like the application; the answer to the client's call
// goes out only after the save.
class Saver : public JobQueueListener {
public:
    explicit Saver(std::string path) : path_(std::move(path)) {}
    void attach(Master* master) { master_ = master; }

    void onJobAdded(Uuid, Uuid, const Protocol::JobParameters&) override { save(); }
    void onJobRemoved(Uuid, Uuid) override { save(); }
    void onJobMoved(Uuid, Uuid, int, int) override { save(); }
    void onJobStarted(Uuid, Uuid) override { save(); }
    void onJobStopped(Uuid, Uuid, Protocol::JobFinishType) override { save(); }

private:
    void save() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (master_ != nullptr && !master_->saveStateFile(path_)) say("save failed");
    }

    std::string path_;
    std::mutex mutex_;
    Master* master_ = nullptr;
};

const char* outcomeText(StateFileLoad outcome) {
    switch (outcome) {
        case StateFileLoad::Loaded: return "loaded";
        case StateFileLoad::Missing: return "missing";
        case StateFileLoad::KeptAside: return "kept-aside";
        case StateFileLoad::Unreadable: return "unreadable";
        case StateFileLoad::Refused: return "refused";
        case StateFileLoad::CannotOpen: return "cannot-open";
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s STATE-FILE\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    Saver saver(path);
    MasterTimings timings;
    timings.discoveryPort = 0;
    auto master = std::make_unique<Master>(nullptr, nullptr, &saver, nullptr, timings);
    master->addArchivingStrategy(std::make_shared<testing::TestParametersArchiving>());
    say(std::string("loaded ") + outcomeText(master->loadStateFile(path).outcome));
    saver.attach(master.get());
    if (!master->start(0, 0, Master::DoNotAnnounce)) {
        say("cannot start");
        return 1;
    }
    say("ready " + std::to_string(master->rpcPort()) + " " + std::to_string(master->notificationPort()));
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    master->shutdown();
    return 0;
}
