// Severity of log messages, from Trace (the lowest) to Fatal.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace ov::logging {

enum class LogLevel : std::int32_t {
    Trace = 0,
    Verbose = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Fatal = 5,
};

// "Trace" ... "Fatal"; any other value throws std::invalid_argument "unknown log level".
std::string to_string(LogLevel level);
std::ostream& operator<<(std::ostream& out, LogLevel level);

}  // namespace ov::logging
