// Units of background work ("controllers") that control threads run one after another, and a
// pair of controllers that meet in a synchronized section: while the synchronizable one does
// its synchronized work on one control thread, its synchronizing partner holds another, and
// both leave the section together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/signals2/signal.hpp>

#include "libs/base/not_null.h"

namespace ov::backgroundtasks {

class Controller {
public:
    using Signal = boost::signals2::signal<void(Controller&)>;

    Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    virtual ~Controller();

    // Marks the controller started, emits willExecute, runs it, emits didExecute (also when
    // run throws; the exception then continues). An exception from a didExecute slot leaves
    // execute like one from run, so the control thread reports it instead of ending the process.
    virtual void execute();
    // Only sets the interrupted flag: a running run() must notice it and return by itself.
    virtual void interrupt();
    // disconnect(), then every slot of both signals is dropped and the controller interrupted.
    virtual void shutdown();
    // Never started and never interrupted.
    virtual bool isWaitingToExecute() const;
    virtual bool isInterrupted() const;

    // Emitted on the thread that executes the controller.
    Signal willExecute;
    Signal didExecute;

protected:
    virtual void run() = 0;
    virtual void disconnect() = 0;

private:
    static constexpr std::int32_t kStarted = 1;
    static constexpr std::int32_t kInterrupted = 2;
    std::atomic<std::int32_t> flags{0};
};

using ControllerPtr = std::shared_ptr<Controller>;

// The meeting point of one synchronizable controller and its partner; serves one meeting.
class SynchronizedSection {
public:
    // Both parties arrive before either goes on.
    void begin();
    // Both parties finish before either goes on.
    void end();
    // A party leaves for good; those waiting for it go on.
    void release();

private:
    // Counts one more party and waits until the count covers all who take part.
    void meet(std::uint64_t& count);

    std::uint64_t participants = 2;
    std::uint64_t arrived = 0;
    std::uint64_t finished = 0;
    std::mutex mutex;
    std::condition_variable condition;
};

class SynchronizingController;

class SynchronizableController : public Controller {
public:
    SynchronizableController();
    ~SynchronizableController() override;

    // The one partner of this controller; null when it was handed out already.
    virtual std::shared_ptr<SynchronizingController> getSynchronizingController() const;

protected:
    // Inside the section when there is a partner, else at once. An exception from
    // runSynchronized still lets the partner leave the section.
    void run() override;
    virtual void runSynchronized() = 0;

private:
    mutable std::atomic<std::shared_ptr<SynchronizedSection>> section;
};

class SynchronizingController : public Controller {
public:
    explicit SynchronizingController(not_null<std::shared_ptr<SynchronizedSection>> section);
    ~SynchronizingController() override;

protected:
    // Holds its control thread in the section from the moment both have arrived until both
    // have finished; no work of its own.
    void run() override;
    void disconnect() override;

private:
    not_null<std::shared_ptr<SynchronizedSection>> section;
};

}  // namespace ov::backgroundtasks
