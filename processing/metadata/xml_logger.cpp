#include "processing/metadata/xml_logger.h"

namespace KORVELT::xml {

utils::GlobalLogger& logger() {
    static utils::GlobalLogger instance(boost::log::keywords::channel = utils::LogChannel(L"Xml"));
    static const bool switched = (utils::loggingCore(), true);
    (void)switched;
    return instance;
}

void log(int severity, const std::wstring& text) {
    BOOST_LOG_SEV(logger(), utils::logSeverity(severity)) << text;
}

}  // namespace KORVELT::xml
