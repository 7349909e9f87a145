// What the server program's tests share: temporary folders, free loopback ports, a client of the
// server on our RPC library, job parameters made of the step library's wrapper, and a reader of
// the state file that goes through the master itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "libs/base/string_conversion.h"
#include "libs/serialization/polymorphic.h"
#include "postprocessing/copy_file_step.h"
#include "postprocessing/processing_parameters_wrapper.h"
#include "postprocessing/simulated_step.h"
#include "postprocessing/vyr7/scanner_step_archiving.h"
#include "postprocessing/processing_step_archiving.h"
#include "server/master/master.h"
#include "server/network/socket_connect_transport.h"
#include "server/network/socket_event_driver.h"
#include "server/protocol/functions.h"
#include "server/rpc/endpoint.h"
#include "server/rpc/errors.h"

namespace Distribution::testing {

using Uuid = boost::uuids::uuid;
using Wrapper = Libraries::Devices::Postprocessing::Distributed::ProcessingParametersWrapper;

inline std::string text(const Uuid& id) { return boost::uuids::to_string(id); }

// Expected lines made of two parts.
inline std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A fresh folder below $TMPDIR, removed with everything in it. Declare it before whatever may
// still write into it when destroyed (an application saves its state), or that makes it again.
struct TemporaryFolder {
    TemporaryFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ov-app-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    // Where the server keeps its state with XDG_DATA_HOME set to this folder.
    std::string stateFolder() const { return path + "/Orvane/KORVELT Distribution Server"; }
    std::string stateFile() const { return stateFolder() + "/server.state"; }

    std::string path;
};

// A TCP listener on 127.0.0.1 (port 0: the system picks); closed with the object.
class Listener {
public:
    explicit Listener(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0) {
            close();
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool bound() const { return fd_ >= 0; }
    std::uint16_t port() const { return port_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

inline bool portIsFree(std::uint16_t port) { return Listener(port).bound(); }

// An RPC port whose next port is free too (the notification port).
inline std::uint16_t freePortPair() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint16_t port;
        {
            Listener probe(0);
            port = probe.port();
        }
        if (port != 0 && port < 65534 && portIsFree(port) && portIsFree(static_cast<std::uint16_t>(port + 1))) return port;
    }
    throw std::runtime_error("no free pair of loopback ports");
}

inline bool canConnect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return connected;
}

// Job parameters as a client of the scanner sends them: the wrapper with two steps.
inline Protocol::JobParameters makeJobParameters(const std::wstring& name) {
    auto wrapper = std::make_shared<Wrapper>();
    wrapper->name = name;
    wrapper->steps.push_back(ov::not_null<std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep>>(
        std::make_shared<Libraries::Devices::Postprocessing::SimulatedProcessingStep>(L"settle", 2.5)));
    auto copy = std::make_shared<Libraries::Devices::Postprocessing::CopyFileStep>();
    copy->source = "/srv/scans/in.axf";
    copy->target = "/srv/scans/out.axf";
    wrapper->steps.push_back(ov::not_null<std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep>>(copy));
    wrapper->path = "/srv/scans/" + ov::to_utf8(name);
    Protocol::JobParameters parameters;
    parameters.processingParameters = wrapper;
    return parameters;
}

inline std::shared_ptr<ov::serialization::CombinedArchiving> clientArchiving() {
    auto archiving = std::make_shared<ov::serialization::CombinedArchiving>(std::make_shared<Protocol::ErrorArchiving>());
    Libraries::Devices::Postprocessing::addProcessingArchiving(*archiving);
    return archiving;
}

// A client on the server's RPC port. Calls wait at most 8 s for their answer. A client may archive
// more types than the server reads.
class TestClient {
public:
    explicit TestClient(std::uint16_t rpcPort,
                        std::shared_ptr<ov::serialization::CombinedArchiving> archiving = clientArchiving())
        : rpc_(std::make_shared<SocketConnectNetworkTransport>("127.0.0.1", rpcPort, std::chrono::milliseconds(2000))),
          endpoint_(std::make_shared<Rpc::Endpoint>(rpc_)) {
        endpoint_->setArchivingStrategy(std::move(archiving));
        endpoint_->setTimeout(std::chrono::milliseconds(5000));
        driver_->registerTransport(rpc_, endpoint_);
    }
    ~TestClient() { driver_->unregisterTransport(rpc_); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() { return rpc_->isOpen(); }

    template <class F, class... Args>
    typename F::Result call(Args&&... args) {
        auto future = endpoint_->asynchronousRemoteCall<F>(std::forward<Args>(args)...);
        if (future.wait_for(std::chrono::seconds(8)) != std::future_status::ready)
            throw std::runtime_error(std::string("no answer to ") + F().name());
        return future.get();
    }

    Uuid addJob(const std::wstring& name) {
        return call<Protocol::Master::AddProcessingJob>(sender, makeJobParameters(name));
    }

    const Uuid sender = boost::uuids::uuid{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x47, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc,
                                            0xdd, 0xee, 0xff}};

private:
    std::shared_ptr<SocketNetworkTransportEventDriver> driver_ = std::make_shared<SocketNetworkTransportEventDriver>();
    std::shared_ptr<SocketConnectNetworkTransport> rpc_;
    std::shared_ptr<Rpc::Endpoint> endpoint_;
};

// The jobs of a state file, read by a master with the server's archive types from a copy (a
// file the master cannot read would be moved aside). Empty when it cannot be read.
struct StateContents {
    bool loaded = false;
    Uuid identifier{};
    std::vector<std::pair<Uuid, Protocol::JobParameters>> jobs;
    std::vector<std::tuple<Uuid, Uuid, Protocol::JobProgress>> information;  // job, node, progress
    std::map<Uuid, std::vector<Protocol::LogMessage>> logs;                   // by job
};

inline StateContents readStateFile(const std::string& path) {
    StateContents contents;
    TemporaryFolder copy;
    std::error_code error;
    std::filesystem::copy_file(path, copy.file("server.state"), error);
    if (error) return contents;
    MasterTimings timings;
    timings.discoveryPort = 0;
    Master master(nullptr, nullptr, nullptr, nullptr, timings);
    master.addArchivingStrategy(Libraries::Devices::Postprocessing::Distributed::makeProcessingParametersArchiving());
    master.addArchivingStrategy(Libraries::Devices::Postprocessing::makeProcessingStepArchiving());
    master.addArchivingStrategy(Quarvel::Devices::VYR7::Postprocessing::makeProcessingStepArchiving());
    contents.loaded = master.loadStateFile(copy.file("server.state")).outcome == StateFileLoad::Loaded;
    if (!contents.loaded) return contents;
    contents.identifier = master.identifier();
    contents.jobs = master.getAllProcessingJobParameters();
    contents.information = master.getAllJobInformation();
    for (const auto& job : contents.jobs) contents.logs[job.first] = master.getAllLogMessages(job.first);
    return contents;
}

// The wrapper inside job parameters, or null.
inline std::shared_ptr<Wrapper> wrapperOf(const Protocol::JobParameters& parameters) {
    return std::dynamic_pointer_cast<Wrapper>(parameters.processingParameters);
}

}  // namespace Distribution::testing
