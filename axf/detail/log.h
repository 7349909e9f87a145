// Logging for the store's own code without Boost.Log in every file.
#pragma once

#include <string>

namespace axf::detail {

constexpr int kInfo = 2;
constexpr int kWarning = 3;
constexpr int kError = 4;

void log(int severity, const std::wstring& text);
// The warning of every refused write on a read-only file.
void warnReadOnly();

}  // namespace axf::detail
