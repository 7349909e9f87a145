// A processing node for tests: a small peer built on our RPC library that serves the node
// functions on its RPC port and sends job notifications on its notification port, so the server's
// side of the protocol is tested against a real process on loopback.
//
// Options (all optional):
//   --identifier=UUID          the node's identifier (default: a random one)
//   --claim=UUID               the identifier put first in its job notifications (default: its own),
//                              to play a node that reports on another node's jobs
//   --rpc-port=N               RPC port (default 0: the system picks one)
//   --notification-port=N      notification port (default 0)
//   --protocol-version=N       the version "GetNodeInformation" and the handshake report (default 7)
//   --name=TEXT                the host name "GetNodeInformation" reports and "JobDidBegin" carries
//                              (default "test-node")
//   --without=NAME[,NAME...]   wire names the node does not serve (calls get an error answer)
//   --stall-on=NAME            the first call of that function hangs the node: it and every later
//                              call stay unanswered while the connections stay open
//   --refuse=KIND              "SlaveStartProcessingJob" fails with KIND: already-processing or
//                              missing-handler
//   --current-job=UUID         a job the node is running from the start (handshake, job details)
//   --current-state=N          its state (default 4, processing)
//   --current-progress=X       its progress (default 0)
//   --script=STEP;STEP;...     what the node does with every job it accepts, step by step
//   --ignore-stop              "SlaveStopJob" is answered but the job goes on
//   --announce-to=HOST:PORT    sends its "announce" element there once listening and prints the answer
//   --filter=TEXT              the "filter" attribute of that announcement
//   --execute                  the node is a real processing node for the steps of this build: it
//                              reads the step library's job parameters and runs their steps
//                              (below); --script is not used
//
// Steps (in --script, or one per line on standard input, where they act on the current job):
//   begin                 "JobDidBegin" with the node's name and RPC port; the job is processing
//   cannot-begin          "JobCannotBegin"; the node drops the job
//   progress=X            "JobProgressDidChange"
//   kind=N                the kind of the following log lines (default 0)
//   log=TEXT              "JobDidLogMessage" with the next index
//   logs=A|B|C            "JobDidLogMessages" with the next indices
//   finish=RESULT         "JobDidFinish" (succeeded, failed or aborted); the node is idle again
//   sleep=MS              waits (a stop request ends the wait)
//   stall                 the node hangs: nothing is answered or sent any more
//   die                   the process ends at once with exit code 3
//   quit                  (standard input only) the process ends with exit code 0
// Log line i carries the time stamp 2000-01-01 00:00:00 UTC plus i seconds, so tests can compare it.
// A job that has run its script waits for "SlaveStopJob" and then finishes as aborted.
//
// With --execute the node archives the processing parameters and both step families as the server
// does. "SlaveStartProcessingJob" refuses parameters that are not the step library's wrapper
// (ErrorMissingProcessingHandler); otherwise it is answered, "JobDidBegin" follows, and a thread
// of its own runs the steps in order (job_execution.h): their progress goes out as
// "JobProgressDidChange" for the whole job, each log line as "JobDidLogMessage" with its kind and
// the time it was logged, and the job ends with "JobDidFinish": succeeded, failed (the error's
// text logged with kind 1) or aborted once "SlaveStopJob" has arrived.
//
// The handshake answers the node's identifier, its protocol version as the integer, and its current
// job with that job's progress.
//
// Output on standard output, one line each, flushed: "ready RPC-PORT NOTIFICATION-PORT IDENTIFIER"
// once listening, "call NAME" before each served call runs (it may reach the test after the call's
// answer: wait for it), "stalled" when it hangs, "announce-answer TEXT" after --announce-to. The
// node ends when standard input closes, so it never outlives the test that started it.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "libs/base/string_conversion.h"
#include "postprocessing/processing_parameters_wrapper.h"
#include "server/network/socket_transports.h"
#include "server/nodes/discovery.h"
#include "server/nodes/node.h"
#include "server/nodes/tests/job_execution.h"

using namespace Distribution;
using Uuid = boost::uuids::uuid;

namespace {

std::mutex outputMutex;

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void hang() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

double toDouble(const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

struct Options {
    Uuid identifier = boost::uuids::random_generator()();
    std::optional<Uuid> claim;
    std::uint16_t rpcPort = 0;
    std::uint16_t notificationPort = 0;
    int protocolVersion = 7;
    std::string name = "test-node";
    std::set<std::string> without;
    std::string stallOn;
    std::string refuse;
    Uuid currentJob{};
    Protocol::JobProgress currentProgress{Protocol::JobState::Processing, 0.0};
    std::vector<std::string> script;
    bool ignoreStop = false;
    std::string announceTo;
    std::string filter;
    bool execute = false;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto equals = argument.find('=');
        const std::string key = argument.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : argument.substr(equals + 1);
        if (key == "--identifier")
            options.identifier = boost::uuids::string_generator()(value);
        else if (key == "--claim")
            options.claim = boost::uuids::string_generator()(value);
        else if (key == "--rpc-port")
            options.rpcPort = static_cast<std::uint16_t>(std::stoul(value));
        else if (key == "--notification-port")
            options.notificationPort = static_cast<std::uint16_t>(std::stoul(value));
        else if (key == "--protocol-version")
            options.protocolVersion = std::stoi(value);
        else if (key == "--name")
            options.name = value;
        else if (key == "--without")
            for (const auto& name : split(value, ',')) options.without.insert(name);
        else if (key == "--stall-on")
            options.stallOn = value;
        else if (key == "--refuse")
            options.refuse = value;
        else if (key == "--current-job")
            options.currentJob = boost::uuids::string_generator()(value);
        else if (key == "--current-state")
            options.currentProgress.state = static_cast<Protocol::JobState>(std::stoul(value));
        else if (key == "--current-progress")
            options.currentProgress.progress = toDouble(value);
        else if (key == "--script")
            options.script = split(value, ';');
        else if (key == "--ignore-stop")
            options.ignoreStop = true;
        else if (key == "--announce-to")
            options.announceTo = value;
        else if (key == "--filter")
            options.filter = value;
        else if (key == "--execute")
            options.execute = true;
        else {
            std::fprintf(stderr, "unknown option %s\n", argument.c_str());
            std::exit(2);
        }
    }
    return options;
}

using Wrapper = Libraries::Devices::Postprocessing::Distributed::ProcessingParametersWrapper;

class TestProcessingNode : public Node {
public:
    TestProcessingNode(Options options, std::unique_ptr<OperationInputQueue> queue)
        : Node(std::make_shared<SocketNetworkTransportEventDriver>(), nullptr),
          options_(std::move(options)),
          queue_(std::move(queue)) {
        current_ = options_.currentJob;
        progress_ = options_.currentJob.is_nil() ? Protocol::JobProgress{} : options_.currentProgress;
        if (options_.execute) Libraries::Devices::Postprocessing::addProcessingArchiving(*archivingStrategies());
        registerFunctions();
    }

    bool listen() {
        rpc_ = std::make_shared<SocketRoundRobinNetworkTransport>(options_.rpcPort, rpcTimeout());
        publish_ = std::make_shared<SocketPublishNetworkTransport>(options_.notificationPort, rpcTimeout());
        if (!Node::start(queue_, rpc_, publish_)) return false;
        if (!current_.is_nil()) startRunner(current_, {});
        return true;
    }
    std::uint16_t rpcPort() const { return rpc_->boundPort(); }
    std::uint16_t notificationPort() const { return publish_->boundPort(); }

    // One step for the current job (standard input). A stalled node still reads its input, so it
    // ends when the input closes.
    void command(const std::string& step) {
        if (step == "stall") {
            if (!stalled_.exchange(true)) say("stalled");
            return;
        }
        if (stalled_.load()) return;
        Uuid job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job = current_;
        }
        perform(step, job);
    }

private:
    Uuid sender() const { return options_.claim.value_or(options_.identifier); }

    // Every served call passes here first.
    void enter(const char* name) {
        say(std::string("call ") + name);
        if (stalled_.load() || options_.stallOn == name) stall();
    }

    void stall() {
        if (!stalled_.exchange(true)) say("stalled");
        hang();
    }

    template <class F, class Impl>
    void serve(Impl implementation) {
        if (options_.without.count(F::wireName) != 0) return;
        registerExecutorImplementationFor<F>(
            std::function<typename F::Signature>([this, implementation](auto&&... arguments) -> typename F::Result {
                enter(F::wireName);
                return implementation(arguments...);
            }));
    }

    void registerFunctions() {
        using namespace Protocol;
        serve<Ping>([](int value) { return value; });
        serve<GetNodeInformation>([this] {
            return std::make_tuple(options_.name, options_.protocolVersion, registry()->functionNames());
        });
        serve<Slave::GetIdentifier>([this] { return options_.identifier; });
        serve<Slave::GetHandshakeInfo>([this](const std::string&, Uuid) {
            std::lock_guard<std::mutex> lock(mutex_);
            return std::make_tuple(options_.identifier, options_.protocolVersion, current_, progress_);
        });
        serve<Slave::GetCurrentJobDetails>([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            if (current_.is_nil()) return std::shared_ptr<std::tuple<Uuid, JobParameters, JobProgress, std::vector<LogMessage>>>();
            return std::make_shared<std::tuple<Uuid, JobParameters, JobProgress, std::vector<LogMessage>>>(
                current_, parameters_, progress_, logs_);
        });
        serve<Slave::StartProcessingJob>([this](Uuid job, JobParameters parameters) {
            if (options_.refuse == "missing-handler") throw ErrorMissingProcessingHandler();
            if (options_.refuse == "already-processing") throw ErrorAlreadyProcessing();
            std::shared_ptr<const Wrapper> wrapper;
            if (options_.execute) {
                wrapper = std::dynamic_pointer_cast<const Wrapper>(parameters.processingParameters);
                if (!wrapper) throw ErrorMissingProcessingHandler();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!current_.is_nil()) throw ErrorAlreadyProcessing();
                current_ = job;
                parameters_ = std::move(parameters);
                progress_ = JobProgress{JobState::Starting, 0.0};
                logs_.clear();
                stopRequested_ = false;
            }
            if (!options_.execute) {
                startRunner(job, options_.script);
                return;
            }
            // Queued behind this call, whose answer is sent when it returns: the start is answered
            // before the job begins.
            queue_->enqueueIndependentOperation([this, job, wrapper] { beginExecution(job, wrapper); });
        });
        serve<Slave::StopJob>([this] {
            if (options_.ignoreStop) return;
            std::lock_guard<std::mutex> lock(mutex_);
            stopRequested_ = true;
            changed_.notify_all();
        });
    }

    void startRunner(Uuid job, std::vector<std::string> steps) {
        std::thread([this, job, steps = std::move(steps)] { run(job, steps); }).detach();
    }

    void beginExecution(const Uuid& job, const std::shared_ptr<const Wrapper>& wrapper) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (current_ != job) return;
            progress_.state = Protocol::JobState::Processing;
        }
        invokeAsync<Protocol::Notifications::JobDidBegin>(sender(), job, options_.name, static_cast<int>(rpcPort()));
        std::thread([this, job, wrapper] {
            Report report(*this, job);
            finish(job, testing::executeSteps(wrapper->steps, report));
        }).detach();
    }

    // The running job's reports, on the thread that runs its steps.
    class Report : public testing::JobReport {
    public:
        Report(TestProcessingNode& node, const Uuid& job) : node_(node), job_(job) {}
        void progressDidChange(double fraction) override { node_.reportProgress(job_, fraction); }
        void didLog(testing::LogKind kind, const std::wstring& text) override { node_.reportLog(job_, kind, text); }
        bool stopRequested() override {
            std::lock_guard<std::mutex> lock(node_.mutex_);
            return node_.stopRequested_;
        }

    private:
        TestProcessingNode& node_;
        Uuid job_;
    };

    void reportProgress(const Uuid& job, double fraction) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (fraction == progress_.progress) return;
            progress_.progress = fraction;
        }
        invokeAsync<Protocol::Notifications::JobProgressDidChange>(sender(), job, fraction);
    }

    void reportLog(const Uuid& job, testing::LogKind kind, const std::wstring& text) {
        Protocol::LogMessage message;
        message.time = boost::posix_time::microsec_clock::universal_time();
        message.kind = static_cast<std::uint32_t>(kind);
        message.text = text;
        unsigned long long index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            index = logs_.size();
            logs_.push_back(message);
        }
        invokeAsync<Protocol::Notifications::JobDidLogMessage>(sender(), job, index, message);
    }

    bool isCurrent(const Uuid& job) {
        std::lock_guard<std::mutex> lock(mutex_);
        return current_ == job && !job.is_nil();
    }

    void run(Uuid job, const std::vector<std::string>& steps) {
        for (const std::string& step : steps) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopRequested_ || current_ != job) break;
            }
            perform(step, job);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopRequested_ || current_ != job; });
        if (current_ != job) return;
        lock.unlock();
        finish(job, Protocol::JobFinishType::Aborted);
    }

    // Idle before the notification goes out: whoever hears it may start the next job at once.
    void finish(const Uuid& job, Protocol::JobFinishType type) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (current_ == job) {
                current_ = Uuid{};
                progress_ = Protocol::JobProgress{};
            }
            changed_.notify_all();
        }
        invokeAsync<Protocol::Notifications::JobDidFinish>(sender(), job, type);
    }

    Protocol::LogMessage logLine(const std::string& text) {
        Protocol::LogMessage message;
        message.time = boost::posix_time::ptime(boost::gregorian::date(2000, 1, 1)) +
                       boost::posix_time::seconds(static_cast<long>(logs_.size()));
        message.kind = kind_;
        message.text = ov::from_utf8(text);
        logs_.push_back(message);
        return message;
    }

    void perform(const std::string& step, const Uuid& job) {
        using namespace Protocol::Notifications;
        const auto equals = step.find('=');
        const std::string verb = step.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : step.substr(equals + 1);
        if (verb == "die") _exit(3);
        if (verb == "stall" || stalled_.load()) stall();
        if (verb == "quit") _exit(0);
        if (verb == "sleep") {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(std::stol(value)), [&] { return stopRequested_; });
        } else if (verb == "begin") {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                progress_.state = Protocol::JobState::Processing;
            }
            invokeAsync<JobDidBegin>(sender(), job, options_.name, static_cast<int>(rpcPort()));
        } else if (verb == "cannot-begin") {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (current_ == job) current_ = Uuid{};
                changed_.notify_all();
            }
            invokeAsync<JobCannotBegin>(sender(), job);
        } else if (verb == "progress") {
            const double progress = toDouble(value);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                progress_.progress = progress;
            }
            invokeAsync<JobProgressDidChange>(sender(), job, progress);
        } else if (verb == "kind") {
            std::lock_guard<std::mutex> lock(mutex_);
            kind_ = static_cast<std::uint32_t>(std::stoul(value));
        } else if (verb == "log") {
            std::unique_lock<std::mutex> lock(mutex_);
            const unsigned long long index = logs_.size();
            const Protocol::LogMessage message = logLine(value);
            lock.unlock();
            invokeAsync<JobDidLogMessage>(sender(), job, index, message);
        } else if (verb == "logs") {
            std::unique_lock<std::mutex> lock(mutex_);
            const unsigned long long first = logs_.size();
            std::vector<Protocol::LogMessage> messages;
            for (const auto& text : split(value, '|')) messages.push_back(logLine(text));
            lock.unlock();
            invokeAsync<JobDidLogMessages>(sender(), job, first, messages);
        } else if (verb == "finish") {
            const auto type = value == "failed"    ? Protocol::JobFinishType::Failed
                              : value == "aborted" ? Protocol::JobFinishType::Aborted
                                                   : Protocol::JobFinishType::Succeeded;
            finish(job, type);
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
        }
    }

    Options options_;
    std::shared_ptr<OperationInputQueue> queue_;
    std::shared_ptr<SocketRoundRobinNetworkTransport> rpc_;
    std::shared_ptr<SocketPublishNetworkTransport> publish_;
    std::atomic<bool> stalled_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    Uuid current_{};
    Protocol::JobParameters parameters_;
    Protocol::JobProgress progress_;
    std::vector<Protocol::LogMessage> logs_;
    std::uint32_t kind_ = 0;
    bool stopRequested_ = false;
};

void announce(const Options& options, std::uint16_t rpcPort, std::uint16_t notificationPort) {
    const auto colon = options.announceTo.rfind(':');
    if (colon == std::string::npos) return;
    DiscoveryTarget target{options.announceTo.substr(0, colon),
                           static_cast<std::uint16_t>(std::stoul(options.announceTo.substr(colon + 1)))};
    DiscoveryElement element{"announce",
                             {{"type", "slave"},
                              {"version", std::to_string(options.protocolVersion)},
                              {"identifier", boost::uuids::to_string(options.identifier)},
                              {"rpc-port", std::to_string(rpcPort)},
                              {"notification-port", std::to_string(notificationPort)}}};
    if (!options.filter.empty()) element.attributes["filter"] = options.filter;
    const auto answers =
        DiscoveryClient::requestText({target}, writeElement(element), std::chrono::milliseconds(2000), 1);
    say("announce-answer " + (answers.empty() ? std::string() : answers.front().second));
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const Options options = parseOptions(argc, argv);

    QueueingWorkerThread worker;
    worker.start([](std::function<void()> body) { return std::thread(std::move(body)); });
    TestProcessingNode node(options, worker.makeInputQueue());
    if (!node.listen()) {
        std::fprintf(stderr, "cannot listen\n");
        _exit(1);
    }
    say("ready " + std::to_string(node.rpcPort()) + " " + std::to_string(node.notificationPort()) + " " +
        boost::uuids::to_string(options.identifier));
    if (!options.announceTo.empty()) announce(options, node.rpcPort(), node.notificationPort());

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty()) node.command(line);
    }
    // Threads may still hang or run scripts: leave without running destructors.
    _exit(0);
}
