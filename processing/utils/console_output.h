// Console lines of the fits: numbers formatted printf-style in the classic locale whatever the
// process locale (Qt sets LC_NUMERIC), and each line written whole to the one narrow standard
// output path, under one process-wide lock and flushed, so lines of parallel work never mix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/format/format_fwd.hpp>

namespace KORVELT::utils {

// A printf-style format fed with % like Boost.Format, always in the classic locale. Every value
// is formatted as what it is (a 64-bit count with "%d" keeps all its digits). Boost.Format's
// errors (too few or too many arguments) escape from str() or operator%.
class ClassicFormat {
public:
    explicit ClassicFormat(std::string_view format);
    ~ClassicFormat();
    ClassicFormat(const ClassicFormat&) = delete;
    ClassicFormat& operator=(const ClassicFormat&) = delete;

    ClassicFormat& operator%(int value);
    ClassicFormat& operator%(unsigned value);
    ClassicFormat& operator%(long value);
    ClassicFormat& operator%(unsigned long value);
    ClassicFormat& operator%(long long value);
    ClassicFormat& operator%(unsigned long long value);
    ClassicFormat& operator%(double value);
    ClassicFormat& operator%(const char* value);
    ClassicFormat& operator%(std::string_view value);

    std::string str() const;

private:
    std::unique_ptr<boost::format> format_;
};

// A double as a default-formatted stream prints it ("%g"-like, 6 significant digits), in the
// classic locale.
std::string formatDefault(double value);

// Writes text and a line feed to standard output as one piece and flushes.
void printConsoleLine(std::string_view text);
inline void printConsoleLine(const ClassicFormat& format) { printConsoleLine(format.str()); }

}  // namespace KORVELT::utils
