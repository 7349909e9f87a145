// Letter-case folding of option texts. Only ASCII letters fold: the process locale must not
// change how a settings file is read.
#pragma once

#include <string>

#include "libs/base/ascii.h"

namespace ov::options {

inline bool equalsIgnoringAsciiCase(const std::wstring& a, const std::wstring& b) {
    return ov::equals_ignoring_ascii_case(a, b);
}

}  // namespace ov::options
