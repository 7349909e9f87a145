// Speed of the master's queue over RPC and of its state file.
//
//   AddJobsThroughRpc    10,000 "MasterAddProcessingJob" calls, one after another, against
//                        10,000 "Ping" calls of the same connection (ratio_to_ping)
//   ListJobsThroughRpc   one "GetAllProcessingJobInformation" of 10,000 jobs (answer bytes)
//   SaveState/LoadState  the state of 10,000 jobs with 20 log lines each, through memory, against
//                        copying the same bytes (ratio_to_copy)
//   SaveStateFile        the same state through the synced temporary file and rename
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "libs/serialization/polymorphic.h"
#include "server/master/master.h"
#include "server/master/job_queue.h"
#include "libs/base/random_uuid.h"
#include "server/master/server_state.h"
#include "server/master/tests/test_parameters.h"
#include "server/network/socket_connect_transport.h"
#include "server/network/socket_event_driver.h"
#include "server/protocol/functions.h"
#include "server/rpc/endpoint.h"
#include "server/rpc/errors.h"

using namespace Distribution;
namespace M = Protocol::Master;
using Clock = std::chrono::steady_clock;

namespace {

// Shared by the RPC benchmarks and the built state, so per-job figures divide by the same number
// that was added.
constexpr int jobCount = 10000;

MasterTimings benchTimings() {
    MasterTimings timings;
    timings.discoveryPort = 0;
    return timings;
}

// A master of its own for one benchmark. The parameter archiving is added in the constructor, so
// it is in place before start() or loadState() has to handle job parameters.
struct BenchMaster {
    BenchMaster() : master(nullptr, nullptr, nullptr, nullptr, benchTimings()) {
        master.addArchivingStrategy(std::make_shared<testing::TestParametersArchiving>());
    }
    Master master;
};

// A client of the RPC port.
struct Client {
    explicit Client(std::uint16_t port)
        : transport(std::make_shared<SocketConnectNetworkTransport>("127.0.0.1", port, std::chrono::milliseconds(2000))),
          endpoint(std::make_shared<Rpc::Endpoint>(transport)) {
        // Archiving and timeout are set before the transport is registered, so the endpoint is
        // fully configured by the time the driver starts to serve it.
        endpoint->setArchivingStrategy(std::make_shared<ov::serialization::CombinedArchiving>(
            std::make_shared<Protocol::ErrorArchiving>(), std::make_shared<testing::TestParametersArchiving>()));
        endpoint->setTimeout(std::chrono::milliseconds(10000));
        driver->registerTransport(transport, endpoint);
    }
    // Runs before the members are destroyed, so the driver lets go of the transport while all
    // three objects still exist.
    ~Client() { driver->unregisterTransport(transport); }

    // Declared first and therefore built first and destroyed last. The transport must likewise
    // stay ahead of the endpoint, whose initializer uses it.
    std::shared_ptr<SocketNetworkTransportEventDriver> driver = std::make_shared<SocketNetworkTransportEventDriver>();
    std::shared_ptr<SocketConnectNetworkTransport> transport;
    std::shared_ptr<Rpc::Endpoint> endpoint;
};

// Converts to fractional seconds, so nothing is cut off: 2.5 ms gives 0.0025.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Measures the archived size without keeping the data: the sink only adds up the length of each
// chunk it is handed. What the RPC layer puts around an answer is not part of the count.
template <class T>
std::uint64_t archivedBytes(const T& value) {
    std::uint64_t bytes = 0;
    ov::serialization::Archiver counter(
        std::make_shared<ov::serialization::CombinedArchiving>(std::make_shared<testing::TestParametersArchiving>()),
        [&bytes](const void*, std::uint64_t n) { bytes += n; });
    counter.write(value);
    return bytes;
}

// Each iteration starts a new master, so the queue grows from 0 to 10,000 jobs every time.
// Starting, connecting and shutting down lie outside the two clock readings that make up the
// reported time.
void AddJobsThroughRpc(benchmark::State& state) {
    for (auto _ : state) {
        BenchMaster bench;
        if (!bench.master.start(0, 0, Master::DoNotAnnounce)) state.SkipWithError("master did not start");
        Client client(bench.master.rpcPort());
        const auto sender = ov::generateRandomUuid();
        const auto parameters = testing::makeParameters("benchmark job", L"/data/scans/benchmark");
        const auto start = Clock::now();
        // get() waits for the answer before the next call goes out, so this times 10,000 full
        // round trips and not a pipelined burst.
        for (int i = 0; i < jobCount; ++i) client.endpoint->asynchronousRemoteCall<M::AddProcessingJob>(sender, parameters).get();
        const auto added = Clock::now();
        // The baseline runs on the same connection with the same number of calls; what the ratio
        // shows beyond 1 is the cost of adding a job over a bare round trip.
        for (int i = 0; i < jobCount; ++i) client.endpoint->asynchronousRemoteCall<Protocol::Ping>(i).get();
        const auto pinged = Clock::now();
        state.SetIterationTime(seconds(added - start));
        // If 10,000 calls take 0.5 s, this gives 0.5 * 1e6 / 10000 = 50 microseconds. The counters
        // are assigned anew in each iteration, so the report shows the last one.
        state.counters["per_add_us"] = seconds(added - start) * 1e6 / jobCount;
        state.counters["ratio_to_ping"] = seconds(added - start) / seconds(pinged - added);
        bench.master.shutdown();
    }
}
BENCHMARK(AddJobsThroughRpc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The queue is filled once, before the loop, because listing does not change it. The jobs carry
// default parameters, so the answer size reflects the job records and not a payload.
void ListJobsThroughRpc(benchmark::State& state) {
    BenchMaster bench;
    if (!bench.master.start(0, 0, Master::DoNotAnnounce)) state.SkipWithError("master did not start");
    Client client(bench.master.rpcPort());
    const auto sender = ov::generateRandomUuid();
    for (int i = 0; i < jobCount; ++i)
        client.endpoint->asynchronousRemoteCall<M::AddProcessingJob>(sender, Protocol::JobParameters{}).get();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto all = client.endpoint->asynchronousRemoteCall<M::GetAllProcessingJobInformation>().get();
        const auto listed = Clock::now();
        // One listing is compared with one ping, so this ratio grows with the number of jobs,
        // unlike the per-call ratio of AddJobsThroughRpc.
        client.endpoint->asynchronousRemoteCall<Protocol::Ping>(1).get();
        const auto pinged = Clock::now();
        if (all.size() != static_cast<std::size_t>(jobCount)) state.SkipWithError("jobs missing");
        // Counting archives the whole answer again, so it happens after the last clock reading.
        bytes = archivedBytes(all);
        state.SetIterationTime(seconds(listed - start));
        state.counters["ratio_to_ping"] = seconds(listed - start) / seconds(pinged - listed);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    bench.master.shutdown();
}
BENCHMARK(ListJobsThroughRpc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// A master with 10,000 jobs, each with 20 log lines.
class StateFixture : public benchmark::Fixture {
public:
    // Runs before every benchmark of the fixture, but the static buffer is filled only the first
    // time; all three then work on identical bytes.
    void SetUp(const benchmark::State&) override {
        if (bytes.empty()) bytes = buildState();
    }
    static std::string buildState();
    static inline std::string bytes;
};

// Fills a JobQueue directly and writes it with an empty node list, so no running master is needed.
// The result holds 10,000 * 20 = 200,000 log lines.
std::string StateFixture::buildState() {
    JobQueue queue;
    std::vector<Protocol::LogMessage> log(20);
    for (std::size_t i = 0; i < log.size(); ++i) {
        log[i].time = boost::posix_time::ptime(boost::gregorian::date(2024, 1, 1)) + boost::posix_time::seconds(static_cast<long>(i));
        log[i].kind = 1;
        log[i].text = L"Processing step " + std::to_wstring(i) + L" of the measurement: fitting the appearance model";
    }
    for (int i = 0; i < jobCount; ++i) {
        auto job = std::make_shared<JobData>(testing::makeParameters("job " + std::to_string(i), L"/data/scans/job"));
        job->setLogMessages(0, log);
        queue.addJob(job);
    }
    std::ostringstream out;
    ov::serialization::StreamArchiver archiver(out);
    // The strategies must be known to the archiver before writeServerState meets the first job,
    // whose parameters are of an application type.
    addStateArchiving(*archiver.getStrategy(),
                      std::make_shared<ov::serialization::CombinedArchiving>(std::make_shared<Protocol::ErrorArchiving>(),
                                                                             std::make_shared<testing::TestParametersArchiving>()));
    writeServerState(archiver, ov::generateRandomUuid(), queue, {});
    return out.str();
}

BENCHMARK_DEFINE_F(StateFixture, SaveState)(benchmark::State& state) {
    BenchMaster bench;
    std::istringstream in(bytes);
    if (!bench.master.loadState(in)) state.SkipWithError("state did not load");
    std::size_t written = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::ostringstream out;
        bench.master.saveState(out);
        // Taking the string out of the stream is part of the measured time; the baseline below
        // does the same two steps, a stream write and str(), so the ratio compares like with like.
        const std::string saved = out.str();
        const auto end = Clock::now();
        std::ostringstream copy;
        copy.write(saved.data(), static_cast<std::streamsize>(saved.size()));
        const std::string copied = copy.str();
        const auto copiedAt = Clock::now();
        written = saved.size();
        state.SetIterationTime(seconds(end - start));
        state.counters["ratio_to_copy"] = seconds(end - start) / seconds(copiedAt - end);
        // Keeps the compiler from dropping the copy, whose result is otherwise unused.
        benchmark::DoNotOptimize(copied.data());
    }
    state.counters["bytes"] = static_cast<double>(written);
    state.SetBytesProcessed(static_cast<std::int64_t>(written) * state.iterations());
}
BENCHMARK_REGISTER_F(StateFixture, SaveState)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same master loads the state in each iteration. Building the input stream from the bytes is
// timed too, and the baseline builds one as well.
BENCHMARK_DEFINE_F(StateFixture, LoadState)(benchmark::State& state) {
    BenchMaster bench;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::istringstream in(bytes);
        // Passes the input's size along, which the call in SaveState leaves out.
        if (!bench.master.loadState(in, static_cast<std::int64_t>(bytes.size()))) state.SkipWithError("state did not load");
        const auto end = Clock::now();
        std::string copy(bytes.size(), '\0');
        std::istringstream again(bytes);
        again.read(copy.data(), static_cast<std::streamsize>(copy.size()));
        const auto copiedAt = Clock::now();
        state.SetIterationTime(seconds(end - start));
        state.counters["ratio_to_copy"] = seconds(end - start) / seconds(copiedAt - end);
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["jobs"] = static_cast<double>(bench.master.getAllJobInformation().size());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
}
BENCHMARK_REGISTER_F(StateFixture, LoadState)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_DEFINE_F(StateFixture, SaveStateFile)(benchmark::State& state) {
    BenchMaster bench;
    std::istringstream in(bytes);
    bench.master.loadState(in);
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps benchmarks running at the same time from writing to one file. An empty
    // TMPDIR counts as unset and falls back to /tmp.
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/ov-master-bench-" + std::to_string(::getpid()) + ".state";
    for (auto _ : state) {
        if (!bench.master.saveStateFile(path)) state.SkipWithError("save failed");
    }
    ::unlink(path.c_str());
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
}
// Without UseManualTime the library times the loop body itself, which here is just the save call.
BENCHMARK_REGISTER_F(StateFixture, SaveStateFile)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
