#include "processing/utils/console_output.h"

#include <iostream>
#include <locale>
#include <mutex>
#include <sstream>

#include <boost/format.hpp>

namespace KORVELT::utils {

ClassicFormat::ClassicFormat(std::string_view format)
    : format_(std::make_unique<boost::format>(std::string(format), std::locale::classic())) {}

ClassicFormat::~ClassicFormat() = default;

ClassicFormat& ClassicFormat::operator%(int value) {
    *format_ % value;
    return *this;
}
ClassicFormat& ClassicFormat::operator%(unsigned value) {
    *format_ % value;
    return *this;
}
ClassicFormat& ClassicFormat::operator%(long value) {
    *format_ % value;
    return *this;
}
ClassicFormat& ClassicFormat::operator%(unsigned long value) {
    *format_ % value;
    return *this;
}
ClassicFormat& ClassicFormat::operator%(long long value) {
    *format_ % value;
    return *this;
}
ClassicFormat& ClassicFormat::operator%(unsigned long long value) {
    *format_ % value;
    return *this;
}
ClassicFormat& ClassicFormat::operator%(double value) {
    *format_ % value;
    return *this;
}
ClassicFormat& ClassicFormat::operator%(const char* value) {
    *format_ % value;
    return *this;
}
ClassicFormat& ClassicFormat::operator%(std::string_view value) {
    *format_ % std::string(value);
    return *this;
}

std::string ClassicFormat::str() const { return format_->str(); }

std::string formatDefault(double value) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

void printConsoleLine(std::string_view text) {
    // Built before the lock so that the lock covers only the write.
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    static std::mutex consoleMutex;
    const std::lock_guard<std::mutex> lock(consoleMutex);
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.flush();
}

}  // namespace KORVELT::utils
