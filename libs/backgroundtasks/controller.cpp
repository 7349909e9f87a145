/*
 * Fixes the order in which a controller's signals, work and flags act, and lets two controllers on
 * different threads meet before and after the work of one of them. Flags live in one atomic word,
 * so other threads can query a controller without a lock. Partners share a section guarded by its
 * own mutex; a destroyed partner leaves it, so the other does not wait for it.
 */
#include "libs/backgroundtasks/controller.h"

namespace ov::backgroundtasks {

Controller::Controller() = default;

Controller::~Controller() = default;

// A willExecute slot that throws ends the call before run, and didExecute is then not emitted.
void Controller::execute() {
    flags.fetch_or(kStarted);
    willExecute(*this);
    try {
        run();
    } catch (...) {
        // The exception of run is the one to report; a slot failing now is dropped with it.
        try {
            didExecute(*this);
        } catch (...) {
        }
        throw;
    }
    didExecute(*this);
}

void Controller::interrupt() { flags.fetch_or(kInterrupted); }

void Controller::shutdown() {
    disconnect();
    willExecute.disconnect_all_slots();
    didExecute.disconnect_all_slots();
    flags.fetch_or(kInterrupted);
}

// Bits are only ever added: started gives 1, interrupted 2, both 3, and each of these ends the
// waiting state for good.
bool Controller::isWaitingToExecute() const { return flags.load() == 0; }

bool Controller::isInterrupted() const { return (flags.load() & kInterrupted) != 0; }

void SynchronizedSection::meet(std::uint64_t& count) {
    std::unique_lock lock(mutex);
    // With two participants the first arrival makes the count 1 and waits; the second makes it 2
    // and wakes the first. After one release participants is 1, so a lone arrival passes at once.
    if (++count < participants)
        condition.wait(lock, [&] { return count >= participants; });
    else
        condition.notify_all();
}

void SynchronizedSection::begin() { meet(arrived); }

void SynchronizedSection::end() { meet(finished); }

void SynchronizedSection::release() {
    std::lock_guard lock(mutex);
    --participants;
    condition.notify_all();
}

SynchronizableController::SynchronizableController() = default;

SynchronizableController::~SynchronizableController() {
    if (auto s = section.load()) s->release();
}

std::shared_ptr<SynchronizingController> SynchronizableController::getSynchronizingController() const {
    auto created = std::make_shared<SynchronizedSection>();
    std::shared_ptr<SynchronizedSection> expected;
    if (!section.compare_exchange_strong(expected, created)) return nullptr;
    return std::make_shared<SynchronizingController>(not_null<std::shared_ptr<SynchronizedSection>>(created));
}

void SynchronizableController::run() {
    const auto s = section.load();
    if (!s) {
        runSynchronized();
        return;
    }
    s->begin();
    try {
        runSynchronized();
    } catch (...) {
        s->end();
        throw;
    }
    s->end();
}

SynchronizingController::SynchronizingController(not_null<std::shared_ptr<SynchronizedSection>> section)
    : section(std::move(section)) {}

SynchronizingController::~SynchronizingController() { section->release(); }

void SynchronizingController::run() {
    section->begin();
    section->end();
}

void SynchronizingController::disconnect() {}

}  // namespace ov::backgroundtasks
