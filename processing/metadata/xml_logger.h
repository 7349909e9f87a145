// The logger of the XML readers (the older definition reader, the material conversion and the
// device import): one process-wide source on the channel "Xml".
#pragma once

#include "processing/utils/logging.h"

namespace KORVELT::xml {

// Made on first use; like every processing logger it switches the logging core off.
utils::GlobalLogger& logger();

// One record of severity 0 (trace) to 5 (fatal).
void log(int severity, const std::wstring& text);

inline constexpr int kInfo = 2;
inline constexpr int kWarning = 3;
inline constexpr int kError = 4;

}  // namespace KORVELT::xml
