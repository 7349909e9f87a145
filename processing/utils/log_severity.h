// The processing library's log severities and channels: smart enumerations whose dictionaries
// this library builds (the instances are defined in logging.cpp).
#pragma once

#include <array>
#include <string_view>

#include "libs/measurement/common/smart_enum.h"

namespace base::logging {

struct ESeverityBase {
    enum value_type : int { trace, debug, info, warning, error, fatal };
    static constexpr std::array<std::string_view, 6> keys = {"trace", "debug", "info", "warning", "error", "fatal"};
};

struct EChannelBase {
    enum value_type : int { AxF, decode };
    static constexpr std::array<std::string_view, 2> keys = {"AxF", "decode"};
};

}  // namespace base::logging

extern template class ov::SmartEnum<base::logging::ESeverityBase>;
extern template class ov::SmartEnum<base::logging::EChannelBase>;

namespace KORVELT::utils {

using LogSeverity = ov::SmartEnum<base::logging::ESeverityBase>;
using LogChannel = ov::SmartEnum<base::logging::EChannelBase>;

// The severity of index 0 ("trace") to 5 ("fatal"); any other index gives the unset value.
LogSeverity logSeverity(int index);

}  // namespace KORVELT::utils
