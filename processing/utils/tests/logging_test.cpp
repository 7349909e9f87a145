/*
 * Checks that the loggers leave the Boost.Log core switched off until a program enables it, and
 * how severities and channels map to names. The first test hangs a collecting sink on the core,
 * logs once while the core is off and once while it is on, then compares what arrived.
 */
#include "processing/utils/logging.h"

#include <gtest/gtest.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <mutex>
#include <vector>

namespace KORVELT::utils {
namespace {

namespace logging = boost::log;

// Stores message and severity in parallel vectors, one entry each per record, with an empty string
// for a missing attribute.
class Collector : public logging::sinks::basic_sink_backend<logging::sinks::synchronized_feeding> {
public:
    void consume(const logging::record_view& record) {
        std::lock_guard lock(mutex);
        const auto message = logging::extract<std::wstring>("Message", record);
        messages.push_back(message ? *message : L"");
        const auto severity = logging::extract<LogSeverity>("Severity", record);
        severities.push_back(severity ? severity->wstring() : L"");
    }
    std::mutex mutex;
    std::vector<std::wstring> messages;
    std::vector<std::wstring> severities;
};

// The one test that touches the process-wide core, in the order an embedding program would.
TEST(LoggingTest, CoreIsSwitchedOffUntilTheApplicationEnablesIt) {
    int formatted = 0;
    // Counts how often the streamed operand is evaluated; the logging macro skips its operands
    // when no record is opened.
    auto counted = [&formatted] {
        ++formatted;
        return 1;
    };
    auto backend = boost::make_shared<Collector>();
    auto sink = boost::make_shared<logging::sinks::synchronous_sink<Collector>>(backend);
    // The sink is in place before the first record, so an empty collector shows that the core was
    // off, not that nobody listened.
    logging::core::get()->add_sink(sink);

    BOOST_LOG_SEV(globalLogger(), logSeverity(4)) << L"dropped " << counted();
    EXPECT_FALSE(logging::core::get()->get_logging_enabled());
    EXPECT_EQ(formatted, 0) << "a disabled core formats nothing";
    EXPECT_TRUE(backend->messages.empty());
    EXPECT_EQ(loggingCore().core, logging::core::get());

    logging::core::get()->set_logging_enabled(true);
    BOOST_LOG_SEV(globalLogger(), logSeverity(4)) << L"kept " << 7;
    // The core outlives the test, so its flag and its sinks are put back for whatever runs next.
    logging::core::get()->set_logging_enabled(false);
    logging::core::get()->remove_sink(sink);
    EXPECT_EQ(backend->messages, std::vector<std::wstring>{L"kept 7"});
    EXPECT_EQ(backend->severities, std::vector<std::wstring>{L"error"});
}

TEST(LoggingTest, SeveritiesByIndex) {
    const wchar_t* names[] = {L"trace", L"debug", L"info", L"warning", L"error", L"fatal"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(logSeverity(i).wstring(), names[i]);
    // An index past the last name gives an unset value, while an unknown channel name below stays
    // set but is marked unknown.
    EXPECT_FALSE(logSeverity(6).isSet());
    EXPECT_FALSE(LogChannel().isSet());
    EXPECT_EQ(LogChannel(L"decode").value(), base::logging::EChannelBase::decode);
    EXPECT_TRUE(LogChannel(L"Xml").isSetButUnknown());
}

}  // namespace
}  // namespace KORVELT::utils
