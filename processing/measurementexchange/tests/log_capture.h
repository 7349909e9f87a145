// Collects the records of the "CxF" channel while a test runs: adds a sink, enables the
// logging core that the loggers switch off, and undoes both at the end.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include "processing/measurementexchange/cxf_adaptor.h"

namespace cxf_test {

class LogCapture {
public:
    LogCapture() {
        (void)KORVELT::cxf::logger();  // made first, so its switching the core off comes before ours
        sink_ = boost::make_shared<Sink>(backend_);
        boost::log::core::get()->add_sink(sink_);
        boost::log::core::get()->set_logging_enabled(true);
    }
    ~LogCapture() {
        boost::log::core::get()->set_logging_enabled(false);
        boost::log::core::get()->remove_sink(sink_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "severity|message" of every "CxF" record so far, in order.
    std::vector<std::wstring> records() const {
        std::lock_guard lock(backend_->mutex);
        return backend_->records;
    }

private:
    struct Backend : boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
        void consume(const boost::log::record_view& record) {
            const auto channel = boost::log::extract<std::wstring>("Channel", record);
            if (!channel || *channel != L"CxF") return;
            const auto severity = boost::log::extract<KORVELT::utils::LogSeverity>("Severity", record);
            const auto message = boost::log::extract<std::wstring>("Message", record);
            std::lock_guard lock(mutex);
            records.push_back((severity ? severity->wstring() : L"?") + L"|" + (message ? *message : L"?"));
        }
        mutable std::mutex mutex;
        std::vector<std::wstring> records;
    };
    using Sink = boost::log::sinks::synchronous_sink<Backend>;

    boost::shared_ptr<Backend> backend_ = boost::make_shared<Backend>();
    boost::shared_ptr<Sink> sink_;
};

}  // namespace cxf_test
