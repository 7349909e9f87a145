#include "processing/utils/logging.h"

#include <boost/filesystem/path.hpp>

#include "libs/measurement/common/detail/smart_enum_impl.h"

template class ov::SmartEnum<base::logging::ESeverityBase>;
template class ov::SmartEnum<base::logging::EChannelBase>;

namespace KORVELT::utils {

LogSeverity logSeverity(int index) {
    LogSeverity severity;
    severity.assign(static_cast<base::logging::ESeverityBase::value_type>(index));
    return severity;
}

LoggingCore& loggingCore() {
    static LoggingCore holder = [] {
        // The path conversion facet is made before the holder, so it outlives the holder at
        // exit. A process locale that the C library does not know must not stop logging set-up.
        try {
            (void)boost::filesystem::path::codecvt();
        } catch (const std::exception&) {
        }
        LoggingCore h{boost::log::core::get()};
        h.core->set_logging_enabled(false);
        return h;
    }();
    return holder;
}

GlobalLogger& globalLogger() {
    // Every logger switches the core off right after it is made.
    static GlobalLogger logger;
    static const bool switched = (loggingCore(), true);
    (void)switched;
    return logger;
}

}  // namespace KORVELT::utils
