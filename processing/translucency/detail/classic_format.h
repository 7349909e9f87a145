// Texts of the estimation's log lines and errors: printf-style patterns through Boost.Format in
// the classic locale, so numbers never pick up the process locale's separators.
#pragma once

#include <locale>
#include <string>

#include <boost/format.hpp>

namespace KORVELT::translucency::detail {

template <class Char, class... Args>
std::basic_string<Char> formatClassic(const Char* pattern, const Args&... args) {
    boost::basic_format<Char> f(pattern, std::locale::classic());
    ((f % args), ...);
    return f.str();
}

}  // namespace KORVELT::translucency::detail
