/*
 * Creates one log source on first use and passes wide text with a numeric severity through it.
 */
#include "axf/logger.h"

#include <boost/log/attributes/constant.hpp>

#include "axf/detail/log.h"

namespace axf {

KORVELT::utils::GlobalLogger& getLogger() {
    static KORVELT::utils::GlobalLogger logger = [] {
        KORVELT::utils::LogChannel channel;
        channel.assign(base::logging::EChannelBase::AxF);
        return KORVELT::utils::GlobalLogger(boost::log::keywords::channel = channel);
    }();
    // A function-local static is initialised once even with several threads, so loggingCore() has
    // run before any caller receives the logger.
    static const bool switched = (KORVELT::utils::loggingCore(), true);
    (void)switched;
    return logger;
}

namespace detail {

void log(int severity, const std::wstring& text) {
    BOOST_LOG_SEV(getLogger(), KORVELT::utils::logSeverity(severity)) << text;
}

void warnReadOnly() { log(kWarning, L"File is read-only. No data written or removed."); }

}  // namespace detail
}  // namespace axf
