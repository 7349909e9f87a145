// What the master's tests share: a started master with recording listeners, and a client on
// loopback that calls the master's functions on the RPC port and records the notifications it
// receives on the notification port. Every wait is bounded.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "libs/serialization/polymorphic.h"
#include "server/master/master.h"
#include "server/master/operation_queue.h"
#include "libs/base/random_uuid.h"
#include "server/master/tests/test_parameters.h"
#include "server/network/socket_connect_transport.h"
#include "server/network/socket_event_driver.h"
#include "server/nodes/tests/node_test_support.h"
#include "server/protocol/functions.h"
#include "server/rpc/endpoint.h"
#include "server/rpc/errors.h"
#include "server/rpc/executor.h"

namespace Distribution::testing {

using Uuid = boost::uuids::uuid;

inline std::string text(const Uuid& id) { return boost::uuids::to_string(id); }

// All four listener interfaces of the application, as lines such as "onJobAdded <job>".
class RecordingApplication : public MasterDelegate,
                             public JobQueueListener,
                             public JobProcessingListener,
                             public RecordingDebugListener {
public:
    using Uuid = boost::uuids::uuid;

    void onNodeDiscovered(const std::string& host, std::uint16_t port) override { node("onNodeDiscovered", host, port); }
    void onNodeDiscarded(const std::string& host, std::uint16_t port) override { node("onNodeDiscarded", host, port); }
    void onNodeConnected(const std::string& host, std::uint16_t port) override { node("onNodeConnected", host, port); }
    void onNodeResynchronized(const std::string& host, std::uint16_t port) override {
        node("onNodeResynchronized", host, port);
    }
    void onNodeDisconnected(const std::string& host, std::uint16_t port) override { node("onNodeDisconnected", host, port); }
    void onMasterFailure(std::exception_ptr) override { events.add("onMasterFailure"); }

    void onJobAdded(Uuid, Uuid job, const Protocol::JobParameters&) override { events.add("onJobAdded " + text(job)); }
    void onJobRemoved(Uuid, Uuid job) override { events.add("onJobRemoved " + text(job)); }
    void onJobMoved(Uuid, Uuid job, int index, int offset) override {
        events.add("onJobMoved " + text(job) + " " + std::to_string(index) + " " + std::to_string(offset));
    }
    void onJobStarted(Uuid, Uuid job) override { events.add("onJobStarted " + text(job)); }
    void onJobStopped(Uuid sender, Uuid job, Protocol::JobFinishType type) override {
        events.add("onJobStopped " + text(sender) + " " + text(job) + " " + std::to_string(static_cast<int>(type)));
    }

    void onJobCannotBegin(Uuid node, Uuid job) override { events.add("onJobCannotBegin " + text(node) + " " + text(job)); }
    void onJobDidBegin(Uuid node, Uuid job, const std::string&, int) override {
        events.add("onJobDidBegin " + text(node) + " " + text(job));
    }
    void onJobProgressDidChange(Uuid, Uuid job, double progress) override {
        std::ostringstream line;
        line << "onJobProgressDidChange " << text(job) << " " << progress;
        events.add(line.str());
    }
    void onJobDidLogMessage(Uuid, Uuid job, std::uint64_t index, const Protocol::LogMessage&) override {
        events.add("onJobDidLogMessage " + text(job) + " " + std::to_string(index));
    }
    void onJobDidLogMessages(Uuid, Uuid job, std::uint64_t first, const std::vector<Protocol::LogMessage>& messages) override {
        events.add("onJobDidLogMessages " + text(job) + " " + std::to_string(first) + " " + std::to_string(messages.size()));
    }
    void onJobDidUpdate(Uuid node, Uuid job) override { events.add("onJobDidUpdate " + text(node) + " " + text(job)); }
    void onJobDidFinish(Uuid node, Uuid job, Protocol::JobFinishType type) override {
        events.add("onJobDidFinish " + text(node) + " " + text(job) + " " + std::to_string(static_cast<int>(type)));
    }

    Lines events;

private:
    void node(const char* what, const std::string& host, std::uint16_t port) {
        events.add(std::string(what) + " " + host + ":" + std::to_string(port));
    }
};

// Durations short enough for tests; the exclusions keep their real lengths unless a test
// shortens them.
inline MasterTimings testTimings() {
    MasterTimings timings;
    timings.slaveRpcTimeout = std::chrono::milliseconds(3000);
    timings.heartbeatInterval = std::chrono::milliseconds(1000);
    timings.discoveryPort = 0;
    return timings;
}

// A master on ports the system picks, with the test kind of processing parameters.
struct TestMaster {
    explicit TestMaster(MasterTimings timings = testTimings(), bool start = true)
        : master(&application, &application, &application, &application, timings) {
        master.addArchivingStrategy(std::make_shared<TestParametersArchiving>());
        if (start) {
            EXPECT_TRUE(master.start(0, 0, Master::DoNotAnnounce));
        }
    }
    RecordingApplication application;
    Master master;
};

inline std::shared_ptr<ov::serialization::CombinedArchiving> clientArchiving() {
    return std::make_shared<ov::serialization::CombinedArchiving>(std::make_shared<Protocol::ErrorArchiving>(),
                                                                  std::make_shared<TestParametersArchiving>());
}

// A client of the master: calls on the RPC port, and every notification of the notification port
// as a line "Name sender job [details]".
class TestClient {
public:
    TestClient(std::uint16_t rpcPort, std::uint16_t notificationPort,
               std::chrono::milliseconds callTimeout = std::chrono::milliseconds(15000))
        : rpc_(std::make_shared<SocketConnectNetworkTransport>("127.0.0.1", rpcPort, std::chrono::milliseconds(2000))),
          endpoint_(std::make_shared<Rpc::Endpoint>(rpc_)),
          subscription_(std::make_shared<SocketConnectNetworkTransport>("127.0.0.1", notificationPort,
                                                                        std::chrono::milliseconds(2000))) {
        worker_.start([](std::function<void()> body) { return std::thread(std::move(body)); });
        auto registry = std::make_shared<Rpc::Registry>();
        registerNotifications(*registry);
        executor_ = std::make_shared<Rpc::Executor>(subscription_, registry, worker_.makeInputQueue());
        endpoint_->setArchivingStrategy(clientArchiving());
        executor_->setArchivingStrategy(clientArchiving());
        endpoint_->setTimeout(callTimeout);
        executor_->setTimeout(std::chrono::milliseconds(5000));
        driver_->registerTransport(rpc_, endpoint_);
        driver_->registerTransport(subscription_, executor_);
        EXPECT_TRUE(rpc_->isOpen());
        EXPECT_TRUE(subscription_->isOpen());
        // The publish side accepts the subscription on the thread that reads the calls: once it
        // has, no notification of a call made from here on can miss this client.
        EXPECT_TRUE(eventually([&] { return connectionsAccepted(notificationPort); }));
    }
    ~TestClient() {
        driver_->unregisterTransport(rpc_);
        driver_->unregisterTransport(subscription_);
        worker_.stop();
    }

    // A call whose answer is awaited for at most 20 s; the remote error is raised here.
    template <class F, class... Args>
    typename F::Result call(Args&&... args) {
        auto future = endpoint_->asynchronousRemoteCall<F>(std::forward<Args>(args)...);
        if (future.wait_for(patience) != std::future_status::ready)
            throw std::runtime_error(std::string("no answer to ") + F().name());
        return future.get();
    }

    Uuid addJob(const Protocol::JobParameters& parameters = {}) {
        return call<Protocol::Master::AddProcessingJob>(sender, parameters);
    }

    const Uuid sender = ov::generateRandomUuid();
    Lines notifications;

private:
    template <class F, class D>
    void record(Rpc::Registry& registry, D describe) {
        registry.registerFunction<F>(std::function<typename F::Signature>([this, describe](const auto&... args) {
            notifications.add(std::string(F().name()) + " " + describe(args...));
        }));
    }

    void registerNotifications(Rpc::Registry& registry) {
        namespace N = Protocol::Notifications;
        namespace MN = Protocol::Master::Notifications;
        using Protocol::JobFinishType;
        using Protocol::JobParameters;
        using Protocol::LogMessage;
        record<MN::JobAdded>(registry, [](Uuid s, Uuid j, JobParameters p) {
            return text(s) + " " + text(j) + " " + nameOf(p);
        });
        record<MN::JobRemoved>(registry, [](Uuid s, Uuid j) { return text(s) + " " + text(j); });
        record<MN::JobStarted>(registry, [](Uuid s, Uuid j) { return text(s) + " " + text(j); });
        record<MN::JobStopped>(registry, [](Uuid s, Uuid j, JobFinishType t) {
            return text(s) + " " + text(j) + " " + std::to_string(static_cast<int>(t));
        });
        record<MN::JobMoved>(registry, [](Uuid s, Uuid j, int index, int offset) {
            return text(s) + " " + text(j) + " " + std::to_string(index) + " " + std::to_string(offset);
        });
        record<N::JobDidBegin>(
            registry, [](Uuid s, Uuid j, const std::string& host, int) { return text(s) + " " + text(j) + " " + host; });
        record<N::JobProgressDidChange>(registry, [](Uuid s, Uuid j, double p) {
            std::ostringstream line;
            line << text(s) << " " << text(j) << " " << p;
            return line.str();
        });
        record<N::JobDidLogMessage>(
            registry, [](Uuid s, Uuid j, unsigned long long index, const LogMessage&) {
                return text(s) + " " + text(j) + " " + std::to_string(index);
            });
        record<N::JobDidLogMessages>(
            registry, [](Uuid s, Uuid j, unsigned long long first, const std::vector<LogMessage>& lines) {
                return text(s) + " " + text(j) + " " + std::to_string(first) + " " + std::to_string(lines.size());
            });
        record<N::JobDidFinish>(registry, [](Uuid s, Uuid j, JobFinishType t) {
            return text(s) + " " + text(j) + " " + std::to_string(static_cast<int>(t));
        });
        record<N::JobDidUpdate>(registry, [](Uuid s, Uuid j) { return text(s) + " " + text(j); });
    }

    std::shared_ptr<SocketNetworkTransportEventDriver> driver_ = std::make_shared<SocketNetworkTransportEventDriver>();
    std::shared_ptr<SocketConnectNetworkTransport> rpc_;
    std::shared_ptr<Rpc::Endpoint> endpoint_;
    std::shared_ptr<SocketConnectNetworkTransport> subscription_;
    QueueingWorkerThread worker_;
    std::shared_ptr<Rpc::Executor> executor_;
};

}  // namespace Distribution::testing
