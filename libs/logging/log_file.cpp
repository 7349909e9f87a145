/*
 * Opens a log file late and writes one formatted line per message to it. The first logMessage call
 * picks the number, creates the folder and opens the stream; later calls only append, or do
 * nothing if that opening failed. The file's own mutex guards path and stream, and a second one,
 * shared by all LogFile objects, makes choosing a number and creating the file a single step. They
 * are taken in that order.
 */
#include "libs/logging/log_file.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <system_error>

#include "libs/base/string_conversion.h"

namespace ov::logging {

namespace fs = std::filesystem;

namespace {

std::mutex& logFileNamingMutex() {
    static std::mutex mutex;
    return mutex;
}

// Names are padded to nine characters so that the texts line up; Info, like an unknown value,
// gives blanks.
const char* levelColumn(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "Trace    ";
        case LogLevel::Verbose: return "Verbose  ";
        case LogLevel::Info: return "         ";
        case LogLevel::Warning: return "Warning  ";
        case LogLevel::Error: return "Error    ";
        case LogLevel::Fatal: return "Fatal    ";
    }
    return "         ";
}

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// The number in "<stem>_<digits><extension>", when the name has that form and it fits 32 bits.
std::optional<std::int32_t> logFileNumber(std::string_view name, std::string_view stem, std::string_view extension) {
    // Besides stem and extension there must be room for '_' and one digit: "ui_7.log" has 2 + 2 +
    // 4 = 8 characters and just passes.
    if (name.size() < stem.size() + 2 + extension.size()) return std::nullopt;
    if (!equalsIgnoringAsciiCase(name.substr(0, stem.size()), stem) || name[stem.size()] != '_') return std::nullopt;
    if (!equalsIgnoringAsciiCase(name.substr(name.size() - extension.size()), extension)) return std::nullopt;
    // For "ui_0012.log" this takes 11 - 4 - 2 - 1 = 4 characters from position 3, "0012", which
    // gives 12.
    const std::string_view digits = name.substr(stem.size() + 1, name.size() - extension.size() - stem.size() - 1);
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int32_t value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) return std::nullopt;
    return value;
}

// UTF-8 for the file; a lone surrogate cannot be encoded and becomes U+FFFD.
std::string toFileText(const std::wstring& text) {
    std::wstring clean = text;
    for (auto& c : clean)
        if (c >= 0xD800 && c <= 0xDFFF) c = L'\uFFFD';
    return to_utf8(clean);
}

}  // namespace

std::string formatLogLine(const LogMessage& message, char decimalPoint) {
    if (message.isSeparator()) return std::string(80, '-');
    using namespace std::chrono;
    const auto stamp = message.getTimeStamp();
    // Rounds down, also before 1970, so ticks is never negative: one tick before the epoch gives
    // 1969-12-31 with 863,999,999,999 ticks, shown as 23:59:59 and 9999999.
    const auto day = floor<days>(stamp);
    const year_month_day date{sys_days{day.time_since_epoch()}};
    const std::int64_t ticks = (stamp - day).count();
    const std::int64_t seconds = ticks / 10'000'000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02lld:%02lld:%02lld%c%07lld  ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60), decimalPoint,
                  static_cast<long long>(ticks % 10'000'000));
    return buffer + std::string(levelColumn(message.getLogLevel())) + toFileText(message.getMessage());
}

fs::path numberedLogFilePath(const fs::path& path) {
    const fs::path folder = path.parent_path();
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    std::int32_t largest = 0;
    // An empty path does not exist for fs::exists, so without "." the files of the working folder
    // would not be counted.
    const fs::path listed = folder.empty() ? fs::path(".") : folder;
    if (fs::exists(listed)) {
        for (const auto& entry : fs::directory_iterator(listed)) {
            if (!entry.is_regular_file()) continue;
            const auto number = logFileNumber(entry.path().filename().string(), stem, extension);
            // Gaps are not filled: files numbered 1 and 3 lead to _0004.
            if (number && *number > largest) largest = *number;
        }
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%04lld", static_cast<long long>(largest) + 1);
    return folder / (stem + suffix + extension);
}

LogFile::LogFile(fs::path path, CreationOption option)
    : path(std::move(path)), creationOption(option), decimalPoint(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point()) {}

LogFile::~LogFile() = default;

void LogFile::logMessage(not_null<LogMessageCPtr> message) {
    {
        std::lock_guard lock(mutex);
        if (!openTried) {
            // Set before the attempt, so an opening that throws is not repeated.
            openTried = true;
            try {
                if (creationOption == CreationOption::AppendNumber) {
                    // Held until open() has made the file; otherwise another LogFile could scan
                    // the folder in between, take the same number and truncate this file.
                    std::lock_guard naming(logFileNamingMutex());
                    path = numberedLogFilePath(path);
                    open();
                } else {
                    open();
                }
            } catch (...) {
                stream.setstate(std::ios::failbit);
                throw;
            }
        }
    }
    std::lock_guard lock(mutex);
    if (!stream.is_open() || !stream.good()) return;
    stream << formatLogLine(*message, decimalPoint) << '\n';
    // Hands the line to the system at once, so it is not lost in the stream's buffer if the
    // program crashes.
    stream.flush();
}

fs::path LogFile::getPath() const {
    // The first message may be replacing path in another thread.
    std::lock_guard lock(mutex);
    return path;
}

void LogFile::open() {
    // A bare file name has no folder to create: it opens in the working folder.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    // The stream does not say why it failed, so the cause is read from errno, cleared first so
    // that an older error is not reported.
    errno = 0;
    stream.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!stream.is_open()) {
        const int error = errno;
        throw fs::filesystem_error(error == EACCES ? "file is write-protected" : "cannot write to file", path,
                                   std::error_code(error, std::generic_category()));
    }
    stream << "\xEF\xBB\xBF";
    stream.flush();
}

}  // namespace ov::logging
