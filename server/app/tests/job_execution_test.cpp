// Jobs run the way they will in production: a client on loopback adds and starts jobs made of
// the step library's steps, the real server program hands them to the test processing node in
// its executing mode, and the node's progress, log lines and outcome come back to the client as
// notifications, into the server's job log and into the state file.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "axf/document.h"
#include "libs/base/progress.h"
#include "libs/base/string_conversion.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/polymorphic_types_serialization.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/appearance_import_step.h"
#include "postprocessing/copy_file_step.h"
#include "postprocessing/measurement_steps.h"
#include "postprocessing/metadata_step.h"
#include "postprocessing/multi_angle_cpa_step.h"
#include "postprocessing/simulated_step.h"
#include "postprocessing/tests/axf_materials.h"
#include "postprocessing/tests/cxf_file_check.h"
#include "postprocessing/tests/metadata_files.h"
#include "postprocessing/tests/svbrdf_material_file.h"
#include "processing/import/material_source.h"
#include "processing/measurementexchange/cxf3_read_adaptor.h"
#include "processing/utils/application.h"
#include "postprocessing/vyr7/clear_intermediate_data_step.h"
#include "postprocessing/vyr7/write_target_xml_files_step.h"
#include "server/app/tests/app_test_support.h"
#include "server/network/tests/loopback_client.h"
#include "server/app/tests/loopback_namespace.h"
#include "server/app/tests/server_process.h"
#include "server/master/operation_queue.h"
#include "server/nodes/tests/job_execution.h"
#include "server/nodes/tests/test_node_process.h"
#include "server/rpc/executor.h"

using namespace std::chrono_literals;
using namespace Distribution;
using namespace Distribution::testing;
namespace M = Protocol::Master;
namespace N = Protocol::Notifications;
namespace MN = Protocol::Master::Notifications;
namespace Steps = Libraries::Devices::Postprocessing;
namespace Scanner = Quarvel::Devices::VYR7::Postprocessing;
using Protocol::JobFinishType;
using Protocol::JobState;
using Protocol::LogMessage;
using StepPointer = std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep>;

namespace {

// What a client heard of one job, in arrival order.
struct JobEvents {
    // A batch of log lines adds one "log" per message, so the number of "log" entries equals the
    // size of logs.
    std::vector<std::string> order;  // "begin", "progress", "log", "stopped", "finish"
    std::vector<double> progress;
    std::vector<std::pair<unsigned long long, LogMessage>> logs;
    // Empty until the finish notification arrives; waitForFinish waits for exactly this.
    std::optional<JobFinishType> finish;
};

// A client's subscription to the server's notification port.
class Subscription {
public:
    // The functions are registered before the executor gets the registry, and the transport is
    // registered with the driver last, when the executor has its strategy and timeout. In another
    // order a notification could meet an executor that is not ready for it.
    explicit Subscription(std::uint16_t notificationPort)
        : transport_(std::make_shared<SocketConnectNetworkTransport>("127.0.0.1", notificationPort, 2000ms)) {
        // The worker does not create its thread itself but is given a function that makes one from
        // the loop body. It has to be running before the executor's queue can be served.
        worker_.start([](std::function<void()> body) { return std::thread(std::move(body)); });
        auto registry = std::make_shared<Rpc::Registry>();
        registerNotifications(*registry);
        executor_ = std::make_shared<Rpc::Executor>(transport_, registry, worker_.makeInputQueue());
        // The notification of an added job carries its parameters, so this side needs the same
        // strategies as the client that sends them.
        executor_->setArchivingStrategy(clientArchiving());
        executor_->setTimeout(5000ms);
        driver_->registerTransport(transport_, executor_);
        // The publish side accepts the subscription on the thread that reads the calls: once it
        // has, no notification of a call made from here on can miss this subscription.
        EXPECT_TRUE(eventually([&] { return connectionsAccepted(notificationPort); }));
    }
    // The handlers use this object through `this`. The transport is taken off the driver first so
    // that no new work comes in, then the worker is stopped, and after that the members may go.
    // Leaving it to the member destructors would destroy jobs_ and mutex_ before worker_.
    ~Subscription() {
        driver_->unregisterTransport(transport_);
        worker_.stop();
    }
    // The registered functions hold the address of this object, so a copy would leave them
    // recording into the original.
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    bool connected() { return transport_->isOpen(); }

    // True once `condition` holds for the job's events, false after `limit`.
    bool waitFor(const Uuid& job, const std::function<bool(const JobEvents&)>& condition,
                 std::chrono::milliseconds limit = 15s) {
        // The condition runs with the mutex held, so it must not call events() or waitFor() on the
        // same subscription; that would lock the mutex twice. jobs_[job] creates an empty record
        // for a job not heard of yet, which is why waiting may begin before its first event.
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return condition(jobs_[job]); });
    }
    // "finish" in the order and the finish type are recorded under one lock, so a caller that sees
    // true finds both.
    bool waitForFinish(const Uuid& job, std::chrono::milliseconds limit = 15s) {
        return waitFor(job, [](const JobEvents& events) { return events.finish.has_value(); }, limit);
    }

    // Returns a copy, which the caller can read at leisure while further notifications arrive. A
    // job without events gives an empty record.
    JobEvents events(const Uuid& job) {
        std::lock_guard<std::mutex> lock(mutex_);
        return jobs_[job];
    }

private:
    // Wraps a recording function for notification F: it takes the lock, records and wakes the
    // waiters. The functions passed in can therefore change jobs_ without locking, and must not
    // lock themselves. The generic argument list fits the signature of whichever notification is
    // named.
    template <class F, class Record>
    void on(Rpc::Registry& registry, Record record) {
        registry.registerFunction<F>(std::function<typename F::Signature>([this, record](const auto&... arguments) {
            std::lock_guard<std::mutex> lock(mutex_);
            record(arguments...);
            changed_.notify_all();
        }));
    }

    // The identifier before the job's is ignored throughout; records are kept by job alone.
    void registerNotifications(Rpc::Registry& registry) {
        on<N::JobDidBegin>(registry, [this](Uuid, Uuid job, const std::string&, int) { jobs_[job].order.push_back("begin"); });
        on<N::JobProgressDidChange>(registry, [this](Uuid, Uuid job, double progress) {
            jobs_[job].order.push_back("progress");
            jobs_[job].progress.push_back(progress);
        });
        // The server's index is stored beside the message, so a test can tell lost, repeated or
        // swapped lines from a merely short log.
        on<N::JobDidLogMessage>(registry, [this](Uuid, Uuid job, unsigned long long index, const LogMessage& message) {
            jobs_[job].order.push_back("log");
            jobs_[job].logs.emplace_back(index, message);
        });
        // A batch names the index of its first message and the rest count up from there: first = 4
        // with three messages is stored as 4, 5 and 6, just as if they had come one by one.
        on<N::JobDidLogMessages>(registry,
                                 [this](Uuid, Uuid job, unsigned long long first, const std::vector<LogMessage>& messages) {
                                     for (const auto& message : messages) {
                                         jobs_[job].order.push_back("log");
                                         jobs_[job].logs.emplace_back(first++, message);
                                     }
                                 });
        on<N::JobDidFinish>(registry, [this](Uuid, Uuid job, JobFinishType type) {
            jobs_[job].order.push_back("finish");
            jobs_[job].finish = type;
        });
        // Noted in the order alone; the finish type it carries is dropped, since `finish` is to
        // come from the finish notification.
        on<MN::JobStopped>(registry, [this](Uuid, Uuid job, JobFinishType) { jobs_[job].order.push_back("stopped"); });
        // The rest of what the server publishes is heard and not kept.
        on<MN::JobAdded>(registry, [](Uuid, Uuid, const Protocol::JobParameters&) {});
        on<MN::JobRemoved>(registry, [](Uuid, Uuid) {});
        on<MN::JobStarted>(registry, [](Uuid, Uuid) {});
        on<MN::JobMoved>(registry, [](Uuid, Uuid, int, int) {});
        on<N::JobDidUpdate>(registry, [](Uuid, Uuid) {});
    }

    std::shared_ptr<SocketNetworkTransportEventDriver> driver_ = std::make_shared<SocketNetworkTransportEventDriver>();
    std::shared_ptr<SocketConnectNetworkTransport> transport_;
    QueueingWorkerThread worker_;
    std::shared_ptr<Rpc::Executor> executor_;
    // Guards jobs_, which the handlers write and the test thread reads; changed_ is signalled
    // after each recorded notification.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Uuid, JobEvents> jobs_;
};

// The lines a step's summary writes, as the node logs them before running it.
class LineRecorder : public ov::LoggingListener {
public:
    // Converted to UTF-8, the same form texts() gives, so that expected and received lines can be
    // compared directly.
    void log(const std::wstring& text) override { lines.push_back(ov::to_utf8(text)); }
    std::vector<std::string> lines;
};

// Asks the step itself for its summary, so the expected logs follow the steps' wording instead of
// repeating it. The recorder is a local that the logger points to, so it has to outlive the call.
std::vector<std::string> summaryOf(const StepPointer& step) {
    LineRecorder recorder;
    step->logSummary(ov::Logger(&recorder));
    return recorder.lines;
}

// Texts and kinds are compared apart from the time, which can't be predicted for a line the node
// writes.
std::vector<std::string> texts(const std::vector<LogMessage>& messages) {
    std::vector<std::string> found;
    for (const auto& message : messages) found.push_back(ov::to_utf8(message.text));
    return found;
}

std::vector<std::uint32_t> kinds(const std::vector<LogMessage>& messages) {
    std::vector<std::uint32_t> found;
    for (const auto& message : messages) found.push_back(message.kind);
    return found;
}

// Packs the steps into the wrapper that travels as the job's parameters. The step objects are
// shared, not copied, so one step may appear in several jobs. They go to the node's process
// through an archive, so running a job leaves the objects here as they were.
Protocol::JobParameters jobOf(const std::wstring& name, const std::vector<StepPointer>& steps,
                              const std::filesystem::path& path) {
    auto wrapper = std::make_shared<Wrapper>();
    wrapper->name = name;
    for (const auto& step : steps) wrapper->steps.emplace_back(step);
    wrapper->path = path.string();
    Protocol::JobParameters parameters;
    parameters.processingParameters = wrapper;
    return parameters;
}

// Binary, so that a zero byte or a line end comes back as written. A missing file reads as an
// empty string, so comparing with non-empty text also proves that the file exists.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a measurement as the server would read one of the base class itself (the base type's
// index, size tag and record), so that what it cannot read is the instrument inside.
class BaseMeasurementArchiving : public ov::serialization::ArchivingStrategy {
public:
    bool write(ov::serialization::Archiver& archiver, const object_view& view, std::uint64_t) const override {
        // Both types have to be Measurement itself: the cast below relies on it, and a derived
        // object would lose its own part if it were written as the base. For anything else nothing
        // is written and false is returned.
        if (view.requested != typeid(ov::measurement::Measurement) || view.dynamic != typeid(ov::measurement::Measurement))
            return false;
        // The index and the size tag come before the record because the reader takes them in this
        // order.
        archiver.write(ov::serialization::kBaseTypeIndex).write(ov::measurement::Measurement::archiveSizeTag);
        archiver.writeRecord<ov::measurement::Measurement>(*static_cast<const ov::measurement::Measurement*>(view.object));
        return true;
    }
    // For writing alone: it reads nothing and counts no types of its own.
    bool read(ov::serialization::Unarchiver&, read_request&, std::uint64_t) const override { return false; }
    std::uint64_t getTypeCount() const override { return 0; }
};

// What a client would write for a material source if it had a strategy for one: the
// unregistered-base form with an empty record. The server knows no material source.
class MaterialSourceArchiving : public ov::serialization::ArchivingStrategy {
public:
    bool write(ov::serialization::Archiver& archiver, const object_view& view, std::uint64_t) const override {
        // Tests the requested type and not the dynamic one, so the test's own derived source below
        // is accepted. The object's content is never looked at.
        if (view.requested != typeid(KORVELT::import::MaterialSource)) return false;
        archiver.write(ov::serialization::kBaseTypeIndex).write(std::uint64_t{88});
        archiver.write(std::int32_t{1}).write(std::int32_t{0});
        return true;
    }
    bool read(ov::serialization::Unarchiver&, read_request&, std::uint64_t) const override { return false; }
    std::uint64_t getTypeCount() const override { return 0; }
};

// A source of no importer, for the client's side of the refusal.
class NamedMaterialSource : public KORVELT::import::MaterialSource {
public:
    // The base class leaves these functions to be defined, so a small class is needed to have an
    // object at all. It exists on the client's side and is never asked to import; hence the null
    // importer.
    NamedMaterialSource() : MaterialSource(L"carried") {}
    bool acceptsSettings(const KORVELT::import::ImporterSettings&) const override { return false; }
    std::shared_ptr<KORVELT::import::MaterialImporter> createImporter(KORVELT::import::MaterialSourceFilter*) override {
        return nullptr;
    }
};

// Held as the plain number that LogMessage::kind uses, so that the expected kinds compare without
// casts.
constexpr std::uint32_t kInformation = static_cast<std::uint32_t>(LogKind::Information);
constexpr std::uint32_t kError = static_cast<std::uint32_t>(LogKind::Error);

// A server with the executing test node connected and idle, a client and its subscription; every
// folder a job uses lies below `data`.
class JobExecution : public ::testing::Test {
protected:
    void SetUp() override {
        OV_REQUIRE_LOOPBACK_NAMESPACE();
        // The node's default metadata definition sets: one set in its user data folder.
        const std::filesystem::path nodeData = std::filesystem::path(data.path) / "node-data";
        // The definitions must be on disk before the node starts, since the node receives this
        // folder through its environment. The stream on the next line is a temporary and is closed
        // at the end of its statement.
        std::filesystem::create_directories(nodeData / "Definitions");
        std::ofstream(nodeData / "Definitions/material.xml") << postprocessing_test::kMaterialDefinitions;
        node_ = std::make_unique<TestNodeProcess>(std::vector<std::string>{"--execute"}, 10s,
                                                  std::map<std::string, std::string>{
                                                      {"XDG_DATA_HOME", nodeData.string()}});
        ASSERT_TRUE(node_->ready());
        // Two neighbouring ports are needed: the server takes calls on rpc and publishes its
        // notifications on rpc + 1.
        rpc = freePortPair();
        server_ = std::make_unique<ServerProcess>(std::vector<std::string>{"--port", std::to_string(rpc)}, data.path);
        // Connecting makes sense once the server has reported its start, so the client and the
        // subscription come after this line. On failure the server's output is shown.
        ASSERT_TRUE(server_->waitForLine("Starting done", 15s)) << server_->output();
        client_ = std::make_unique<TestClient>(rpc);
        subscription_ = std::make_unique<Subscription>(static_cast<std::uint16_t>(rpc + 1));
        ASSERT_TRUE(subscription_->connected());
        // The node joins last, when the client already listens. Adding it does not mean it can
        // work yet, so the next line waits until the server lists it as idle; otherwise a first
        // job could find no free node.
        client_->call<M::AddSlave>(std::string("127.0.0.1"), node_->rpcPort, node_->notificationPort);
        ASSERT_TRUE(nodeIsIdle()) << server_->output();
    }

    // Asks the server every 50 ms for up to 10 s and looks for the test node by its identifier,
    // not just for any idle node. A steady clock keeps a change of the system time from altering
    // the limit.
    bool nodeIsIdle() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& info : client_->call<M::GetAllSlaveInfo>())
                if (info.identifier == node_->identifier && info.state == Protocol::SlaveState::Idle) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Returns as soon as the server has accepted the start, not when the job runs. Events may
    // already have arrived by then; they are kept by the subscription, so waiting for them
    // afterwards misses none.
    Uuid start(const Protocol::JobParameters& parameters) {
        const Uuid job = client_->call<M::AddProcessingJob>(client_->sender, parameters);
        client_->call<M::StartJob>(client_->sender, job);
        return job;
    }

    JobState stateOf(const Uuid& job) {
        // A job the server does not know has no information and is reported as Unknown, so a
        // comparison fails instead of an empty result being read.
        const auto information = client_->call<M::GetProcessingJobInformation>(job);
        return information ? information->second.state : JobState::Unknown;
    }

    // What every finished job shows the client: begun first, finished last, progress within
    // [0, 1] and never falling, log lines by consecutive indices, the same lines in the server's
    // job log, and the job's final state.
    void expectConsistent(const Uuid& job, JobFinishType finish) {
        // Call this after waitForFinish has succeeded: the checks below take the events as
        // complete. An assertion that fails here leaves this function and not the test that called
        // it.
        const JobEvents events = subscription_->events(job);
        ASSERT_FALSE(events.order.empty());
        EXPECT_EQ(events.order.front(), "begin");
        EXPECT_EQ(events.order.back(), "finish");
        EXPECT_EQ(events.finish, finish);
        // Equal neighbours are allowed, a smaller value after a larger one is not.
        EXPECT_TRUE(std::is_sorted(events.progress.begin(), events.progress.end()));
        for (double progress : events.progress) {
            EXPECT_GE(progress, 0.0);
            EXPECT_LE(progress, 1.0);
        }
        std::vector<LogMessage> heard;
        // The line at place i must carry index i, counted from 0. A gap, a repetition or a swap
        // breaks this at the first place concerned.
        for (std::size_t i = 0; i < events.logs.size(); ++i) {
            EXPECT_EQ(events.logs[i].first, i);
            EXPECT_FALSE(events.logs[i].second.time.is_not_a_date_time());
            heard.push_back(events.logs[i].second);
        }
        // Whole messages are compared, with kind, time and text, so the notification and the job
        // log have to come from the same message.
        EXPECT_EQ(client_->call<M::GetAllLogMessages>(job), heard);
        // Whatever is neither Succeeded nor Failed is expected to end as Aborted.
        const JobState final = finish == JobFinishType::Succeeded ? JobState::Succeeded
                               : finish == JobFinishType::Failed  ? JobState::Failed
                                                                  : JobState::Aborted;
        EXPECT_EQ(stateOf(job), final);
    }

    // Stops the server (which saves its state) and reads the state file.
    StateContents stopAndReadState() {
        // The exit must be awaited before the file is read, since it is written while the server
        // shuts down. No call to the server works after this, so a test does it last.
        server_->signal(SIGINT);
        EXPECT_EQ(server_->waitForExit(20s), 0) << server_->output();
        return readStateFile(data.stateFile());
    }

    // Declared first and so destroyed last: the server and the node have been released before the
    // folder they work in goes away.
    TemporaryFolder data;
    std::uint16_t rpc = 0;
    std::unique_ptr<TestNodeProcess> node_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<TestClient> client_;
    std::unique_ptr<Subscription> subscription_;
};

}  // namespace

// One job per row, one after the other on the same node; the state file read after the server
// stopped holds every outcome with its log.
TEST_F(JobExecution, StepListsEndInTheirOutcomeAtTheClientInTheJobLogAndInTheStateFile) {
    // All inputs and expected outputs of the rows are prepared up front below this folder. Each
    // row uses file names of its own, so the outcome of one job doesn't alter the input of
    // another.
    const std::filesystem::path folder = data.path;
    const auto simulated = [](const wchar_t* description, double seconds) -> StepPointer {
        return std::make_shared<Steps::SimulatedProcessingStep>(description, seconds);
    };
    const StepPointer first = simulated(L"first", 0.3);
    const StepPointer second = simulated(L"second", 0.4);
    const StepPointer warmUp = simulated(L"warm-up", 0.1);
    // The first of these two fails after running for its time, the second in its precondition,
    // before it runs. The rows show the difference in the log.
    const StepPointer failing = std::make_shared<Steps::FailingSimulatedProcessingStep>(L"break", 0.1);
    const StepPointer unmet = std::make_shared<Steps::UnmetPreconditionSimulatedProcessingStep>(L"never", 0.1);

    // Metadata with a document of one child entry and the node's default sets.
    auto metadata = std::make_shared<Steps::SetMetadataInAxFFileProcessingStep>();
    metadata->axfFilePath = (folder / "metadata.axf").string();
    metadata->materialName = L"job-material";
    metadata->metaData = axf::AxFDocument::create();
    metadata->metaData->root->addEntry("child", "com.orvane.MetaData", true, nullptr)
        ->setValue(L"Name", axf::AxFDocValue(std::wstring(L"v")), 3, false);
    // The file starts with a material named "scan". The check of this row reads "job-material"
    // from it, so the step must have renamed it.
    postprocessing_test::writeSvbrdfMaterial(metadata->axfFilePath, "scan");
    auto metadataOnMissing = std::make_shared<Steps::SetMetadataInAxFFileProcessingStep>(*metadata);
    // No file is made at this path. The step is a copy of the one above with another path, so the
    // missing file is the sole reason for its failure.
    metadataOnMissing->axfFilePath = (folder / "absent.axf").string();
    auto metadataWithoutMaterial = std::make_shared<Steps::SetMetadataInAxFFileProcessingStep>(*metadata);
    metadataWithoutMaterial->axfFilePath = (folder / "no-material.axf").string();
    // A readable file without a single material, as opposed to the missing file above; the two
    // fail with different messages.
    postprocessing_test::writeAxFMaterials(metadataWithoutMaterial->axfFilePath, {});
    // The node's own program and version.
    const std::string versionLine =
        "setting encoder version to " + ov::to_utf8(Libraries::Basics::readFileVersion(L"").toString()) +
        ", taken from \"" + (Libraries::Basics::applicationFolder() / OV_TEST_NODE_PROGRAM).generic_string() + "\"";

    // Measurements cannot cross an archive (their instruments have no strategy): the steps hold
    // none.
    auto cxf = std::make_shared<Steps::WriteMeasurementsToCxFFileStep>();
    cxf->name = L"measurements";
    cxf->cxfFile = (folder / "out.cxf").string();
    // The tag name is given with the single byte e9 and the value as a wide string. The check
    // expects both as UTF-8, c3 a9 for that byte, so the name must be converted on the way into
    // the file.
    cxf->tags = {{"Batch", L"7"}, {"Caf\xe9", L"\u00d8rsted"}};
    auto addToAxF = std::make_shared<Steps::AddMeasurementsToAxFFileStep>();
    addToAxF->materialName = L"Sample";
    addToAxF->axfFile = (folder / "measured.axf").string();
    // The file already holds the material the step asks for. With no measurements to add, the step
    // should succeed and leave the list of materials as it is.
    postprocessing_test::writeAxFMaterials(addToAxF->axfFile, {"Sample"});
    auto addToMissing = std::make_shared<Steps::AddMeasurementsToAxFFileStep>(*addToAxF);
    addToMissing->axfFile = (folder / "missing.axf").string();

    auto cpa = std::make_shared<Steps::MultiAngleSpectrometerCPAPostProcessingStep>();
    cpa->materialName = L"paint";
    // No file is made here, and none may appear: the step is refused for its lack of measurements
    // before it writes.
    cpa->axfFile = (folder / "paint.axf").string();

    auto plainCopy = std::make_shared<Steps::CopyFileStep>();
    plainCopy->source = (folder / "in.bin").string();
    // Neither "copies" nor "copies/deep" exists, so the step has to create the folders of its
    // target.
    plainCopy->target = (folder / "copies/deep/in.bin").string();
    // The length is given because the text has a zero byte inside: 5 + 1 + 5 = 11. Without it the
    // string would end after "plain". The check uses the same form.
    std::ofstream(folder / "in.bin", std::ios::binary) << std::string("plain\0bytes", 11);
    auto axfCopy = std::make_shared<Steps::CopyAxFSimulationDataStep>();
    axfCopy->source = (folder / "simulation.axf").string();
    axfCopy->target = (folder / "copies/job.axf").string();
    axfCopy->description = L"Copy simulation";
    axfCopy->materialName = L"copied-job";
    // With two materials the check can tell which one is renamed: "Sim" becomes "copied-job" and
    // "Other" stays.
    postprocessing_test::writeAxFMaterials(axfCopy->source, {"Sim", "Other"});

    auto chips = std::make_shared<Scanner::WriteTargetXmlFilesStep>();
    chips->targetFolder = (folder / "scan/chips").string();
    chips->outputFolders[chips->targetFolder] = 1;  // made by the precondition check
    chips->targetFiles = {{"<target id=\"1\"/>", L"chip-1.xml"}, {"<target id=\"2\">\xc3\xa9</target>", L"chip-2.xml"}};

    // One file that matches the pattern of the clearing step and one that doesn't, so the check
    // sees both the removal and the restraint.
    std::filesystem::create_directories(folder / "scratch");
    std::ofstream(folder / "scratch/old.tmp") << "old";
    std::ofstream(folder / "scratch/keep.xml") << "keep";
    auto clearing = std::make_shared<Scanner::ClearIntermediateDataStep>();
    // The dot is escaped in the pattern, so it stands for a real dot before "tmp".
    clearing->folders.push_back({Scanner::ClearIntermediateDataStep::FolderMode::KeepFolder, L".*\\.tmp",
                                 (folder / "scratch").string()});

    const std::string chipFolder = (folder / "scan/chips").string();

    struct Row {
        std::string name;
        std::vector<StepPointer> steps;
        JobFinishType finish;
        std::vector<std::string> logs;    // every line of the job log, in order; empty: see `check`
        std::vector<std::uint32_t> kinds;  // their kinds
        std::function<void(const std::vector<LogMessage>&)> check;  // further checks of the outcome
    };
    // A step logs its summary before its precondition is checked, so even a refused step has that
    // line. After a failure the error line is the last one: `second` follows `unmet` in its row,
    // but its summary does not appear. The checks hold the steps and the folder by reference and
    // are called later, so those locals must stay alive.
    const std::vector<Row> rows = {
        {"two simulated steps", {first, second}, JobFinishType::Succeeded,
         {summaryOf(first)[0], "step finished", summaryOf(second)[0], "step finished"},
         {kInformation, kInformation, kInformation, kInformation}, nullptr},
        {"a step that fails at its end", {warmUp, failing}, JobFinishType::Failed,
         {summaryOf(warmUp)[0], "step finished", summaryOf(failing)[0], "Internal error: Simulated processing step failed"},
         {kInformation, kInformation, kInformation, kError}, nullptr},
        {"a step whose precondition fails", {unmet, second}, JobFinishType::Failed,
         {summaryOf(unmet)[0], "Internal error: Simulated precondition failed"}, {kInformation, kError}, nullptr},
        {"metadata into an AxF file", {StepPointer(metadata)}, JobFinishType::Succeeded,
         {summaryOf(metadata)[0], versionLine}, {kInformation, kInformation},
         [&](const std::vector<LogMessage>&) {
             // Reads the file back as lines of "path=value". Searching with the line end attached
             // keeps a longer value from passing for the expected one.
             const std::string read = postprocessing_test::metadataAsRead(folder / "metadata.axf", "job-material");
             // Asked in the test's own process, like the version and folder in versionLine. The
             // expectation therefore holds as long as the test and the node's program share
             // version and folder.
             const std::string version = ov::to_utf8(Libraries::Basics::readFileVersion(L"").toString());
             for (const std::string& line : std::vector<std::string>{
                      "materials=job-material", "MaterialIdentification/MaterialName=job-material",
                      "MaterialIdentification/EncoderVersion=" + version, "MaterialIdentification/MaterialWidth=10.0",
                      "MaterialIdentification/MaterialHeight=5.0", "child/Name=v"})
                 EXPECT_NE(read.find(line + "\n"), std::string::npos) << line << "\n" << read;
             // The time stamp and the colour values can't be known beforehand, so just the start
             // of these entries is looked for.
             for (const char* key : {"CreationTimeStamp=20", "LabL=", "R="})
                 EXPECT_NE(read.find(std::string("MaterialIdentification/") + key), std::string::npos) << key << read;
         }},
        {"metadata into a missing AxF file", {StepPointer(metadataOnMissing)}, JobFinishType::Failed,
         {summaryOf(metadataOnMissing)[0], versionLine,
          "The file \"" + (folder / "absent.axf").string() + "\" was not found."},
         {kInformation, kInformation, kError},
         [&](const std::vector<LogMessage>&) { EXPECT_FALSE(std::filesystem::exists(folder / "absent.axf")); }},
        {"metadata into an AxF file without material", {StepPointer(metadataWithoutMaterial)}, JobFinishType::Failed,
         {summaryOf(metadataWithoutMaterial)[0], versionLine,
          "Material \"job-material\" not found in file \"" + (folder / "no-material.axf").string() + "\"."},
         {kInformation, kInformation, kError},
         [&](const std::vector<LogMessage>&) {
             // The failed step must not have added the material it was looking for.
             EXPECT_TRUE(postprocessing_test::axfMaterialNames(metadataWithoutMaterial->axfFilePath).empty());
         }},
        {"measurements into a CxF file", {StepPointer(cxf)}, JobFinishType::Succeeded,
         {summaryOf(cxf)[0], "Assembling CxF data", "Writing CxF file to disk"},
         {kInformation, kInformation, kInformation},
         [&](const std::vector<LogMessage>&) {
             const std::string path = (folder / "out.cxf").string();
             // Written by the node: its program's name and version.
             postprocessing_test::expectCxFFileReadsAsPython(
                 path, {std::filesystem::path(OV_TEST_NODE_PROGRAM).stem().string(),
                        ov::to_utf8(Libraries::Basics::readFileVersion(L"").toString()),
                        "measurements",
                        {{"Batch", "7"}, {"Caf\xc3\xa9", "\xc3\x98rsted"}},
                        {}});
             // A second reading through the library's own reader, which returns a pointer: it is
             // checked before use, and a file without measurements must still be readable.
             const auto reader = KORVELT::cxf::readCxF3File(ov::from_utf8(path));
             ASSERT_TRUE(reader);
             EXPECT_EQ(reader->getNumMeasurements(), 0u);
         }},
        {"measurements into an AxF file", {StepPointer(addToAxF)}, JobFinishType::Succeeded,
         {summaryOf(addToAxF)[0]}, {kInformation},
         [&](const std::vector<LogMessage>&) {
             // The material is still there once, neither renamed nor doubled.
             EXPECT_EQ(postprocessing_test::axfMaterialNames(addToAxF->axfFile), std::vector<std::string>{"Sample"});
         }},
        {"measurements into a missing AxF file", {StepPointer(addToMissing)}, JobFinishType::Failed,
         {summaryOf(addToMissing)[0], "The file \"" + (folder / "missing.axf").string() + "\" was not found."},
         {kInformation, kError},
         [&](const std::vector<LogMessage>&) { EXPECT_FALSE(std::filesystem::exists(folder / "missing.axf")); }},
        {"target XML files", {StepPointer(chips)}, JobFinishType::Succeeded,
         {summaryOf(chips)[0], "Creating file \"" + chipFolder + "/chip-1.xml\"",
          "Creating file \"" + chipFolder + "/chip-2.xml\""},
         {kInformation, kInformation, kInformation},
         [&](const std::vector<LogMessage>&) {
             EXPECT_EQ(read(folder / "scan/chips/chip-1.xml"), "<target id=\"1\"/>");
             EXPECT_EQ(read(folder / "scan/chips/chip-2.xml"), "<target id=\"2\">\xc3\xa9</target>");
         }},
        {"clearing intermediate data", {StepPointer(clearing)}, JobFinishType::Succeeded, {}, {},
         [&](const std::vector<LogMessage>& log) {
             // This row leaves its list of lines empty, so the loop below skips the comparison;
             // instead no line may be of another kind than information.
             for (const auto& message : log) EXPECT_EQ(message.kind, kInformation) << ov::to_utf8(message.text);
             EXPECT_FALSE(std::filesystem::exists(folder / "scratch/old.tmp"));
             EXPECT_EQ(read(folder / "scratch/keep.xml"), "keep");
         }},
        // The only multi-angle list that crosses an archive holds no measurement.
        {"a multi-angle car-paint step without measurements", {StepPointer(cpa)}, JobFinishType::Failed,
         {summaryOf(cpa)[0], "The postprocessing step could not be started (Requires at least one measurement)"},
         {kInformation, kError},
         [&](const std::vector<LogMessage>&) { EXPECT_FALSE(std::filesystem::exists(folder / "paint.axf")); }},
        // Last: the progress check after the loop takes the last job.
        {"copying a file and an AxF file", {StepPointer(plainCopy), StepPointer(axfCopy)}, JobFinishType::Succeeded,
         {summaryOf(plainCopy)[0], summaryOf(axfCopy)[0], summaryOf(axfCopy)[1], "Replacing the material name"},
         {kInformation, kInformation, kInformation, kInformation},
         [&](const std::vector<LogMessage>&) {
             EXPECT_EQ(read(folder / "copies/deep/in.bin"), std::string("plain\0bytes", 11));
             std::vector<std::string> names = postprocessing_test::axfMaterialNames(axfCopy->target);
             // Sorted so that the comparison does not depend on the order in which the copied file
             // lists its materials.
             std::sort(names.begin(), names.end());
             EXPECT_EQ(names, (std::vector<std::string>{"Other", "copied-job"}));
             // The source keeps its names: the new name was given to the copy.
             EXPECT_EQ(postprocessing_test::axfMaterialNames(axfCopy->source),
                       (std::vector<std::string>{"Sim", "Other"}));
         }},
    };

    // Keeps pointers into rows, which is const and lives to the end of the test, so they stay
    // valid for the check of the state file.
    std::vector<std::pair<Uuid, const Row*>> ran;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Uuid job = start(jobOf(ov::from_utf8(row.name), row.steps, folder / "jobs"));
        // Each job is awaited before the next one starts, so files and events are final when they
        // are checked. If it fails, the test ends here, as nothing after it would mean much.
        ASSERT_TRUE(subscription_->waitForFinish(job)) << server_->output();
        expectConsistent(job, row.finish);
        const JobEvents events = subscription_->events(job);
        std::vector<LogMessage> log;
        for (const auto& entry : events.logs) log.push_back(entry.second);
        // The lists must match in full, so an extra or a missing log line fails as well.
        if (!row.logs.empty()) {
            EXPECT_EQ(texts(log), row.logs);
            EXPECT_EQ(kinds(log), row.kinds);
        }
        // Success has to be reported as exactly 1. A failed job may stop at any value, and one
        // refused before it ran may have no progress at all.
        if (row.finish == JobFinishType::Succeeded) {
            ASSERT_FALSE(events.progress.empty());
            EXPECT_EQ(events.progress.back(), 1.0);
        }
        if (row.check) row.check(log);
        ran.emplace_back(job, &row);
    }

    // Each simulated step has a share by its effort (1 each here) and reports as it goes: the
    // job's progress rises through both halves.
    const JobEvents two = subscription_->events(ran.front().first);
    // With efforts 1 and 1 the first step covers 0 to 0.5 and the second 0.5 to 1, so half of the
    // first step is 0.25. The limits themselves are excluded: reports at the end of a step alone
    // would not satisfy these two lines.
    EXPECT_TRUE(std::any_of(two.progress.begin(), two.progress.end(), [](double p) { return p > 0.0 && p < 0.5; }));
    EXPECT_TRUE(std::any_of(two.progress.begin(), two.progress.end(), [](double p) { return p > 0.5 && p < 1.0; }));

    // Efforts 1 and 2: the plain copy ends at a third, the AxF copy's copy half-way through its
    // two thirds.
    const JobEvents copies = subscription_->events(ran.back().first);
    // Of 1 + 2 = 3 shares the plain copy has one, ending at 1/3. Half of the second step adds 1/2
    // * 2/3 = 1/3 and gives 2/3. The small tolerance absorbs the rounding of the sums.
    for (const double expected : {1.0 / 3.0, 2.0 / 3.0})
        EXPECT_TRUE(std::any_of(copies.progress.begin(), copies.progress.end(),
                                [&](double p) { return std::abs(p - expected) < 1e-12; }))
            << expected;

    // A measurement with its instrument is refused when the server reads the job: the client
    // hears why, no job is added, and the server goes on serving.
    {
        auto archiving = clientArchiving();
        // This client needs two more strategies: one for the measurement and one for the types
        // inside it. Without them the step would fail while being written here and never reach the
        // server.
        archiving->addStrategy(std::make_shared<BaseMeasurementArchiving>());
        archiving->addStrategy(ov::measurement::PolymorphicTypesSerialization::getStrategy());
        TestClient measuring(rpc, archiving);
        auto carrying = std::make_shared<Steps::AddMeasurementsToAxFFileStep>(*addToAxF);
        carrying->measurements = {std::make_shared<ov::measurement::Measurement>(
            std::make_shared<ov::measurement::SingleAngleDeviceDescription>(L"Meter", L"1", L"2"), L"id", L"M")};
        // The earlier jobs are still listed, so the number is compared with the one from before
        // the call and not with zero.
        const auto jobsBefore = client_->call<M::GetAllProcessingJobInformation>().size();
        try {
            measuring.call<M::AddProcessingJob>(measuring.sender, jobOf(L"carrying", {StepPointer(carrying)}, folder));
            ADD_FAILURE() << "added";
        } catch (const std::exception& e) {
            // The message must name the instrument's type. That shows the measurement around it
            // was understood and the reading stopped at the instrument.
            EXPECT_NE(std::string(e.what()).find("'ov::measurement::DeviceDescription' cannot be deserialized"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(client_->call<M::GetAllProcessingJobInformation>().size(), jobsBefore);
        // The refused call must leave the connection usable: the same client asks again and gets
        // an unchanged list.
        EXPECT_TRUE(measuring.connected());
        EXPECT_EQ(measuring.call<M::GetAllProcessingJobInformation>().size(), jobsBefore);
    }

    // So is a material source: no strategy of the server reads one.
    {
        auto archiving = clientArchiving();
        archiving->addStrategy(std::make_shared<MaterialSourceArchiving>());
        TestClient importing(rpc, archiving);
        auto step = std::make_shared<Steps::AppearanceImportFromMaterialSourceStep>();
        step->axfFile = (folder / "imported.axf").string();
        // A real object is needed, so that there is a source to write and the refusal comes from
        // reading its type.
        step->materialSource = std::make_shared<NamedMaterialSource>();
        const auto jobsBefore = client_->call<M::GetAllProcessingJobInformation>().size();
        try {
            importing.call<M::AddProcessingJob>(importing.sender, jobOf(L"importing", {StepPointer(step)}, folder));
            ADD_FAILURE() << "added";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("'KORVELT::import::MaterialSource' cannot be deserialized"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(client_->call<M::GetAllProcessingJobInformation>().size(), jobsBefore);
        EXPECT_TRUE(importing.connected());
        // The step never ran, so its target was not made.
        EXPECT_FALSE(std::filesystem::exists(folder / "imported.axf"));
    }

    // Parameters without a step list are refused: the job goes back to pending.
    const int starts = node_->count("call SlaveStartProcessingJob");
    // The parameters are left at their defaults and hold no wrapper with steps. The server still
    // accepts and starts the job; the refusal comes from the node.
    const Uuid empty = start(Protocol::JobParameters{});
    // Waits for one start call more than the earlier jobs produced. Without this, the state could
    // be read before the job was handed out and a Pending from that time would pass for the
    // returned job.
    ASSERT_TRUE(node_->waitForLine("call SlaveStartProcessingJob", starts + 1));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (stateOf(empty) != JobState::Pending && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stateOf(empty), JobState::Pending);
    // Going back to pending is not an end, so the client hears no finish.
    EXPECT_FALSE(subscription_->events(empty).finish.has_value());

    // Everything that needs a running server lies above this line. The events compared below are
    // kept by the subscription and remain available.
    const StateContents state = stopAndReadState();
    ASSERT_TRUE(state.loaded);
    std::map<Uuid, JobState> saved;
    for (const auto& [job, node, progress] : state.information) saved[job] = progress.state;
    for (const auto& [job, row] : ran) {
        SCOPED_TRACE(row->name);
        // The rows end in success or failure and none in an abort, so two states are enough here.
        EXPECT_EQ(saved[job], row->finish == JobFinishType::Succeeded ? JobState::Succeeded : JobState::Failed);
        std::vector<LogMessage> heard;
        for (const auto& entry : subscription_->events(job).logs) heard.push_back(entry.second);
        // at() throws for a job without a saved log, so a missing log can't pass as an empty one.
        EXPECT_EQ(texts(state.logs.at(job)), texts(heard));
        EXPECT_EQ(kinds(state.logs.at(job)), kinds(heard));
    }
    // The returned job is saved as pending too, not as failed or lost.
    EXPECT_EQ(saved[empty], JobState::Pending);
}

// The node interrupts the running step through its cancellation, ends the job as aborted within
// a few of the step's polls, and takes the next job.
TEST_F(JobExecution, StopDuringALongStepEndsAbortedPromptlyAndTheNodeTakesTheNextJob) {
    // `after` serves twice: as the second step of the stopped job, where it must not run, and as
    // the whole of the next job, where it must.
    const StepPointer longStep = std::make_shared<Steps::SimulatedProcessingStep>(L"long", 60.0);
    const StepPointer after = std::make_shared<Steps::SimulatedProcessingStep>(L"after", 0.1);
    const Uuid job = start(jobOf(L"long", {longStep, after}, data.path));
    // Progress above 0 shows that the long step is running. Stopping earlier could catch the job
    // before the node had begun it, and the interruption would not be tested.
    ASSERT_TRUE(subscription_->waitFor(job, [](const JobEvents& events) {
        return !events.progress.empty() && events.progress.back() > 0.0;
    })) << server_->output();

    EXPECT_TRUE(client_->call<M::StopJob>(client_->sender, job));
    // The step polls every 100 ms; the bound leaves room for a loaded machine and is still far
    // below the step's 60 s, so only an interrupted step meets it.
    ASSERT_TRUE(subscription_->waitForFinish(job, 10s)) << server_->output();
    expectConsistent(job, JobFinishType::Aborted);
    const JobEvents events = subscription_->events(job);
    std::vector<LogMessage> log;
    for (const auto& entry : events.logs) log.push_back(entry.second);
    // The summary of `after` is missing from the expected lines: the cancellation ends the whole
    // job and not just the current step.
    EXPECT_EQ(texts(log), (std::vector<std::string>{summaryOf(longStep)[0], "step was canceled"}));
    // The two steps have equal shares, so the long one covers 0 to 0.5. A value below 0.5 shows
    // that it was cut off before its end.
    EXPECT_LT(events.progress.back(), 0.5);
    // The reply to the stop request is a notification of its own beside the finish. It is awaited
    // because the finish having arrived does not promise that this one has too.
    EXPECT_TRUE(subscription_->waitFor(job, [](const JobEvents& e) {
        return std::count(e.order.begin(), e.order.end(), "stopped") == 1;
    }));

    // The job's end can be heard before the node is listed as idle again, so this is awaited
    // before the next job is given to it.
    ASSERT_TRUE(nodeIsIdle());
    const Uuid next = start(jobOf(L"next", {after}, data.path));
    ASSERT_TRUE(subscription_->waitForFinish(next)) << server_->output();
    // The full set of checks for the second job, so nothing of the aborted one, such as a log
    // index or a progress value, may carry over.
    expectConsistent(next, JobFinishType::Succeeded);

    // Both outcomes must survive the shutdown: the aborted job keeps its state and its two log
    // lines, and the job after it is saved as succeeded.
    const StateContents state = stopAndReadState();
    ASSERT_TRUE(state.loaded);
    std::map<Uuid, JobState> saved;
    for (const auto& [id, node, progress] : state.information) saved[id] = progress.state;
    EXPECT_EQ(saved[job], JobState::Aborted);
    EXPECT_EQ(saved[next], JobState::Succeeded);
    EXPECT_EQ(texts(state.logs.at(job)), texts(log));
}
