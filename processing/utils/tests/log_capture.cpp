/*
 * Records one logging channel in memory by hanging a synchronous sink on the process-wide
 * Boost.Log core. A record passes from its logger through the core and the sink to the backend,
 * which drops other channels and keeps severity and text as a line. The queries each work on a
 * copy of those lines. The enabled flag belongs to the whole process, so the end of one capture
 * also silences any other that is still alive.
 */
#include "processing/utils/tests/log_capture.h"

#include <mutex>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include "libs/base/string_conversion.h"
#include "processing/utils/log_severity.h"

namespace KORVELT::utils::test {
namespace {

namespace logging = boost::log;

class Backend : public logging::sinks::basic_sink_backend<logging::sinks::synchronized_feeding> {
public:
    explicit Backend(std::wstring channel) : channel_(std::move(channel)) {}

    void consume(const logging::record_view& record) {
        // The match is exact, and a record without a readable channel counts as the empty name.
        if (channelOf(record) != channel_) return;
        const auto severity = logging::extract<LogSeverity>("Severity", record);
        const auto message = logging::extract<std::wstring>("Message", record);
        // The sink frontend serializes the calls to consume, but lines() reaches the backend
        // directly, so the vector needs its own lock.
        std::lock_guard lock(mutex_);
        // A missing attribute becomes an empty string, so the record still counts as a line.
        lines_.push_back({severity ? severity->wstring() : L"", message ? *message : L""});
    }

    std::vector<LogCapture::Line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // The processing loggers carry the channel as the enumeration, the CxF logger as text.
    static std::wstring channelOf(const logging::record_view& record) {
        // extract() gives an empty result when the attribute holds another type, so each type is
        // tried in turn.
        if (const auto channel = logging::extract<LogChannel>("Channel", record)) return channel->wstring();
        if (const auto channel = logging::extract<std::wstring>("Channel", record)) return *channel;
        return {};
    }

    const std::wstring channel_;
    mutable std::mutex mutex_;
    std::vector<LogCapture::Line> lines_;
};

using Sink = logging::sinks::synchronous_sink<Backend>;

}  // namespace

// The backend is kept for reading the lines, the sink for taking it off the core again.
struct LogCapture::Impl {
    boost::shared_ptr<Backend> backend;
    boost::shared_ptr<Sink> sink;
};

LogCapture::LogCapture(std::wstring channel) : impl_(std::make_unique<Impl>()) {
    impl_->backend = boost::make_shared<Backend>(std::move(channel));
    impl_->sink = boost::make_shared<Sink>(impl_->backend);
    logging::core::get()->add_sink(impl_->sink);
    logging::core::get()->set_logging_enabled(true);
}

LogCapture::~LogCapture() {
    logging::core::get()->set_logging_enabled(false);
    logging::core::get()->remove_sink(impl_->sink);
}

std::vector<LogCapture::Line> LogCapture::lines() const { return impl_->backend->lines(); }

// Both strings must match in full; countContaining() is the one that accepts part of a text.
bool LogCapture::has(const std::wstring& severity, const std::wstring& text) const {
    for (const auto& line : lines())
        if (line.severity == severity && line.text == text) return true;
    return false;
}

int LogCapture::count(const std::wstring& text) const {
    int n = 0;
    for (const auto& line : lines()) n += line.text == text ? 1 : 0;
    return n;
}

int LogCapture::countContaining(const std::wstring& text) const {
    int n = 0;
    for (const auto& line : lines()) n += line.text.find(text) != std::wstring::npos ? 1 : 0;
    return n;
}

std::string LogCapture::dump() const {
    std::string out;
    for (const auto& line : lines()) out += ov::to_utf8(line.severity + L": " + line.text) + "\n";
    return out;
}

}  // namespace KORVELT::utils::test
