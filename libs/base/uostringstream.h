// A wide output string stream that formats in the classic locale, whatever the process locale
// is, so that numbers written into text always read the same.
#pragma once

#include <locale>
#include <sstream>

namespace base {

class UOStringStream : public std::wostringstream {
public:
    UOStringStream() { imbue(std::locale::classic()); }
};

}  // namespace base
