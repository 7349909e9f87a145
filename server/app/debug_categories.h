// The names of the debug output categories, in category order. The command line matches
// "--debug" values against them and the console names its debug lines with them.
#pragma once

#include <array>
#include <utility>

#include "server/master/master_listeners.h"

namespace Distribution {

inline const std::array<std::pair<DebugCategory, const wchar_t*>, 4> debugCategoryNames{{
    {DebugCategory::Discovery, L"Discovery"},
    {DebugCategory::Jobs, L"Jobs"},
    {DebugCategory::Heartbeat, L"Heartbeat"},
    {DebugCategory::Rpc, L"Rpc"},
}};

}  // namespace Distribution
