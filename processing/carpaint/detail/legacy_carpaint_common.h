// What the first-generation car-paint sources share: their refusals and the classic-locale
// formatting of the values those name.
#pragma once

#include <locale>
#include <stdexcept>
#include <string>

#include <boost/format.hpp>

namespace KORVELT::carpaint::detail {

[[noreturn]] inline void fail(const std::string& message) { throw std::runtime_error(message); }

template <class... Args>
std::string formatClassic(const char* pattern, const Args&... args) {
    boost::format f(pattern, std::locale::classic());
    (f % ... % args);
    return f.str();
}

}  // namespace KORVELT::carpaint::detail
