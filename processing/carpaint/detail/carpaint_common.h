// Small helpers the DodAzuze2 sources share: where their resources live and their info lines.
#pragma once

#include <string>

#include "processing/utils/enumerations.h"
#include "processing/utils/logging.h"

namespace KORVELT::cpa2::detail {

// Every resource of the car paint goes to the location kind "Default".
inline axf::ResourceLocationType defaultLocationKind() {
    axf::ResourceLocationType kind;
    kind.assign(axf::EResourceLocationTypeBase::Default);
    return kind;
}

inline void logInfo(const std::wstring& text) {
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::info)) << text;
}

}  // namespace KORVELT::cpa2::detail
