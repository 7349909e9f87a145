// An application object in the test process, with its signals recorded as lines ("serverDidStart
// 1", "jobAdded <job>", ...) and a bounded way to run its event loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "server/app/distribution_server_application.h"

namespace Distribution::testing {

// Turns the application's signals into text lines that a test compares in order. The constructor
// passes chosen signals to record(), whose handler formats the arguments and hands the line to
// add(); events() and count() read a copy taken under the same mutex. Work that finishes later,
// such as a restart, is awaited with runUntil().
class ApplicationFixture {
public:
    ApplicationFixture() {
        registerMetaTypeAliases();
        app = std::make_shared<DistributionServerApplication>(argc_, argv_);
        using A = DistributionServerApplication;
        A* a = app.get();
        record(a, &A::serverWillStart, [] { return std::string("serverWillStart"); });
        record(a, &A::serverDidStart, [](bool ok) { return "serverDidStart " + std::to_string(ok); });
        record(a, &A::serverWillStop, [] { return std::string("serverWillStop"); });
        record(a, &A::serverDidStop, [] { return std::string("serverDidStop"); });
        record(a, &A::serverFailure, [](std::exception_ptr) { return std::string("serverFailure"); });
        record(a, &A::backupFailed, [](std::exception_ptr e) { return std::string("backupFailed ") + (e ? "error" : "empty"); });
        record(a, &A::jobAdded, [](QString, QString job, Protocol::JobParameters) { return "jobAdded " + job.toStdString(); });
        record(a, &A::jobDidLogMessage, [](QString job, qulonglong index, Protocol::LogMessage) {
            return "jobDidLogMessage " + job.toStdString() + " " + std::to_string(index);
        });
    }
    ~ApplicationFixture() {
        app->stop();
        // Members are destroyed in reverse order, so without this reset the application would
        // outlive the mutex and the event list that its signal handlers write to.
        app.reset();
    }

    template <class Signal, class Describe>
    void record(DistributionServerApplication* a, Signal signal, Describe describe) {
        // A direct connection runs the handler inside the emit, on the emitting thread: the line
        // is in the list before the emitting call goes on, and the list needs its mutex.
        QObject::connect(a, signal, a, [this, describe](auto... args) { add(describe(args...)); }, Qt::DirectConnection);
    }

    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void clearEvents() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    int count(const std::string& event) {
        int n = 0;
        // Whole lines are compared, so "serverDidStart 0" does not count towards "serverDidStart
        // 1".
        for (const auto& e : events()) n += e == event;
        return n;
    }

    // Runs the event loop until `done` holds or `limit` has passed; returns `done`'s answer.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is asked before the clock, so one that already holds gives true even with
        // a limit of zero.
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::shared_ptr<DistributionServerApplication> app;

private:
    int argc_ = 1;
    char name_[32] = "server-app-tests";
    char* argv_[2] = {name_, nullptr};
    std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace Distribution::testing
