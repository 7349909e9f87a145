// The processing library's loggers and the switch that turns their records off.
//
// Every logger of the processing library calls loggingCore() right after it is made; the first
// call switches the Boost.Log core off, and nothing in this system switches it on again or
// gives it a sink, so the records are dropped without being formatted. An embedding program
// that wants them enables the core afterwards and adds its own sink.
#pragma once

#include <boost/log/core/core.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>
#include <boost/shared_ptr.hpp>

#include "processing/utils/log_severity.h"

namespace KORVELT::utils {

// A multi-threaded source logger of wide records with a severity and a channel (the channel
// starts unset).
using GlobalLogger = boost::log::sources::wseverity_channel_logger_mt<LogSeverity, LogChannel>;

// Holds the process's Boost.Log core until the process ends.
struct LoggingCore {
    boost::shared_ptr<boost::log::core> core;
};

// The first call, from any thread, takes the core and switches its logging off.
LoggingCore& loggingCore();

// The process-wide logger of the core utilities, made on first use:
//   BOOST_LOG_SEV(globalLogger(), logSeverity(4)) << L"text";
GlobalLogger& globalLogger();

}  // namespace KORVELT::utils
