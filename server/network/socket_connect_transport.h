// The client side of the socket transports: one outgoing TCP connection to a host and port that
// carries the frames of one RPC transport. start() connects asynchronously; the future is ready
// when the attempt has ended, and isOpen() tells whether it succeeded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "server/network/socket_transports.h"

namespace Distribution {

class SocketConnectNetworkTransport : public SocketNetworkTransport, public SocketDelegate {
public:
    // `host` is kept as resolveHostAddress gives it; `connectTimeout` bounds one attempt.
    SocketConnectNetworkTransport(const std::string& host, std::uint16_t port, std::chrono::milliseconds connectTimeout);

    // Ready at once after an immediate success or failure, or when the connect task has ended.
    std::future<void> start() override;
    // From connected only: drops the connection. An attempt under way is not cancelled.
    void stop() override;
    bool isOpen() override { return state_.load() == 2; }
    bool isConnected() override { return isOpen() && canSend(); }
    bool hasDataAvailable() override;
    std::size_t read(void* destination, std::size_t maximum) override;
    void attachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) override;
    void detachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) override;
    // Reports onClosed on every pass while not connected, so the owner unregisters or restarts it.
    bool processEvents(Rpc::EventDrivenNetworkTransportHandler& handler) override;
    bool hasConnections() override { return isOpen(); }
    void sendBuffer(std::shared_ptr<std::vector<std::byte>> buffer, bool partial) override;

    void socketDidBecomeReadable(const std::shared_ptr<BufferedSocket>& socket, SocketEventDriver& driver) override;
    void socketDidBecomeWritable(const std::shared_ptr<BufferedSocket>&, SocketEventDriver&) override {}

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }

protected:
    bool hasMessageAvailable(Rpc::EventDrivenNetworkTransportHandler& handler) override;

private:
    void waitForConnection(Socket& socket);
    void adoptConnection(Socket&& socket);
    void resetConnection();

    std::atomic<std::int32_t> state_{0};
    std::string host_;
    std::uint16_t port_;
    std::shared_mutex connectionLock_;
    std::shared_ptr<BufferedSocket> connection_;
};

}  // namespace Distribution
