// One log file: UTF-8 with a byte-order mark, one line per message. With AppendNumber every
// LogFile takes the next free number in its folder when its first message arrives, so each run
// of logging leaves its own file next to the earlier ones.
#pragma once

#include <filesystem>
#include <fstream>
#include <locale>
#include <mutex>
#include <string>

#include "libs/base/not_null.h"
#include "libs/logging/log_message.h"

namespace ov::logging {

class LogFile {
public:
    enum class CreationOption : std::int32_t {
        Overwrite = 0,     // the path as given; an existing file is truncated
        AppendNumber = 1,  // stem, "_", the next free number (at least four digits), extension
    };

    // Touches no file.
    LogFile(std::filesystem::path path, CreationOption option);
    virtual ~LogFile();

    // The first call creates the folder and opens the file, and throws what that throws
    // (std::filesystem::filesystem_error); opening is tried once, later calls then write
    // nothing. Write errors after opening stop the file silently.
    void logMessage(not_null<LogMessageCPtr> message);

    // The numbered path once the file is open.
    std::filesystem::path getPath() const;

private:
    void open();

    std::filesystem::path path;
    CreationOption creationOption;
    mutable std::mutex mutex;
    std::ofstream stream;
    bool openTried = false;
    // The decimal point of the time stamps comes from the global locale at construction.
    char decimalPoint;
};

// The path with "_NNNN" before the extension, one more than the largest number that a regular
// file of its folder already carries (letter case ignored); "_0001" when there is none.
std::filesystem::path numberedLogFilePath(const std::filesystem::path& path);

// One line as the file holds it, without the line end: 'YYYY-MM-DD HH:MM:SS.fffffff', two
// blanks, the nine-character level column, the untranslated text; a separator is 80 '-'.
std::string formatLogLine(const LogMessage& message, char decimalPoint = '.');

}  // namespace ov::logging
