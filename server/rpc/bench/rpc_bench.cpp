// Round trips of "Ping" through the whole RPC stack (endpoint, frames, event drivers, round-robin
// listener, executor on a worker) against a plain blocking TCP ping-pong of the same byte counts
// (a 65-byte request, a 61-byte answer) measured in the same run, and calls per second from 1 and
// from 16 concurrent clients. Prints the medians and the ratio of the two round-trip times.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/bench/console_reporter.h"
#include "server/master/operation_queue.h"
#include "server/network/socket_connect_transport.h"
#include "server/nodes/node.h"

using namespace std::chrono_literals;
namespace Protocol = Distribution::Protocol;

namespace {

constexpr std::size_t requestBytes = 65;  // Invocation "Ping" with one int
constexpr std::size_t answerBytes = 61;   // ResultValue with one int
constexpr int maxClients = 16;

struct RpcClient {
    explicit RpcClient(std::uint16_t port)
        : transport(std::make_shared<Distribution::SocketConnectNetworkTransport>("127.0.0.1", port, 2000ms)),
          endpoint(std::make_shared<Rpc::Endpoint>(transport)) {
        endpoint->setTimeout(5000ms);
        driver->registerTransport(transport, endpoint);
    }
    ~RpcClient() { driver->unregisterTransport(transport); }

    std::shared_ptr<Distribution::SocketNetworkTransportEventDriver> driver =
        std::make_shared<Distribution::SocketNetworkTransportEventDriver>();
    std::shared_ptr<Distribution::SocketConnectNetworkTransport> transport;
    std::shared_ptr<Rpc::Endpoint> endpoint;
};

struct RpcSetup {
    RpcSetup() {
        worker.start([](std::function<void()> body) { return std::thread(std::move(body)); });
        node = std::make_shared<Distribution::NodeExecutor>(1, worker.makeInputQueue(), nullptr);
        if (!node->start(0, 0)) std::abort();
        for (int i = 0; i < maxClients; ++i) clients.push_back(std::make_unique<RpcClient>(node->rpcPort()));
    }
    ~RpcSetup() {
        clients.clear();
        node->stop();
        worker.stop();
    }
    QueueingWorkerThread worker;
    std::shared_ptr<Distribution::NodeExecutor> node;
    std::vector<std::unique_ptr<RpcClient>> clients;
};

bool exchange(int socket, const char* out, std::size_t outSize, char* in, std::size_t inSize) {
    if (::send(socket, out, outSize, MSG_NOSIGNAL) != static_cast<ssize_t>(outSize)) return false;
    std::size_t got = 0;
    while (got < inSize) {
        const ssize_t n = ::recv(socket, in + got, inSize - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The baseline: a thread that answers every 65 bytes with 61, over one blocking connection.
struct PlainSetup {
    PlainSetup() {
        Distribution::Socket listener;
        listener.setReuseAddress();
        listener.bind(htonl(INADDR_LOOPBACK), 0);
        listener.listen(1);
        sockaddr_in address{};
        listener.localAddress(address);
        client.connect(address);
        server = listener.accept();
        thread = std::thread([this] {
            char request[requestBytes];
            const char answer[answerBytes] = {};
            for (;;) {
                std::size_t got = 0;
                while (got < requestBytes) {
                    const ssize_t n = ::recv(server.handle(), request + got, requestBytes - got, 0);
                    if (n <= 0) return;
                    got += static_cast<std::size_t>(n);
                }
                if (::send(server.handle(), answer, answerBytes, MSG_NOSIGNAL) != static_cast<ssize_t>(answerBytes)) return;
            }
        });
    }
    ~PlainSetup() {
        ::shutdown(client.handle(), SHUT_RDWR);
        thread.join();
    }
    Distribution::Socket client;
    Distribution::Socket server;
    std::thread thread;
};

RpcSetup* rpc = nullptr;
PlainSetup* plain = nullptr;

void PlainTcpPingPong(benchmark::State& state) {
    const char request[requestBytes] = {};
    char answer[answerBytes];
    for (auto _ : state) {
        if (!exchange(plain->client.handle(), request, requestBytes, answer, answerBytes)) state.SkipWithError("connection lost");
    }
}

void RpcPingRoundTrip(benchmark::State& state) {
    auto& endpoint = *rpc->clients[0]->endpoint;
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(endpoint.asynchronousRemoteCall<Protocol::Ping>(++i).get());
}

// Each benchmark thread is one client with its own connection.
void RpcPingCalls(benchmark::State& state) {
    auto& endpoint = *rpc->clients[static_cast<std::size_t>(state.thread_index())]->endpoint;
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(endpoint.asynchronousRemoteCall<Protocol::Ping>(++i).get());
    state.SetItemsProcessed(state.iterations());
}

// Keeps the medians so that the ratio can be printed after the run.
class MedianReporter : public ov::bench::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            medians[run.run_name.function_name + "/" + std::to_string(run.threads)] = run;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Run> medians;
};

}  // namespace

BENCHMARK(PlainTcpPingPong)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(RpcPingRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(RpcPingCalls)->Threads(1)->Threads(maxClients)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RpcSetup rpcSetup;
    PlainSetup plainSetup;
    rpc = &rpcSetup;
    plain = &plainSetup;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto plainRun = reporter.medians.find("PlainTcpPingPong/1");
    const auto rpcRun = reporter.medians.find("RpcPingRoundTrip/1");
    if (plainRun != reporter.medians.end() && rpcRun != reporter.medians.end()) {
        const double plainTime = plainRun->second.GetAdjustedRealTime();
        const double rpcTime = rpcRun->second.GetAdjustedRealTime();
        std::printf("\nmedian round trip: plain TCP %.2f us, RPC Ping %.2f us, ratio %.2f (goal: at most 3)\n", plainTime / 1000.0,
                    rpcTime / 1000.0, rpcTime / plainTime);
    }
    for (const int threads : {1, maxClients}) {
        const auto run = reporter.medians.find("RpcPingCalls/" + std::to_string(threads));
        if (run == reporter.medians.end()) continue;
        const auto items = run->second.counters.find("items_per_second");
        if (items != run->second.counters.end())
            std::printf("median calls per second from %d client%s: %.0f\n", threads, threads == 1 ? "" : "s",
                        static_cast<double>(items->second));
    }
    benchmark::Shutdown();
    return 0;
}
