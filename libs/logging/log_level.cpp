/*
 * Gives levels their names as text; the stream operator goes through to_string and so throws for
 * the same values.
 */
#include "libs/logging/log_level.h"

#include <ostream>
#include <stdexcept>

namespace ov::logging {

std::string to_string(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "Trace";
        case LogLevel::Verbose: return "Verbose";
        case LogLevel::Info: return "Info";
        case LogLevel::Warning: return "Warning";
        case LogLevel::Error: return "Error";
        case LogLevel::Fatal: return "Fatal";
    }
    // Reached only by a number cast to LogLevel that matches no enumerator.
    throw std::invalid_argument("unknown log level");
}

std::ostream& operator<<(std::ostream& out, LogLevel level) { return out << to_string(level); }

}  // namespace ov::logging
