#include "server/app/command_line.h"

#include <cstdint>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/program_options.hpp>

#include "libs/base/string_conversion.h"
#include "server/app/debug_categories.h"
#include "server/app/distribution_server_application.h"
#include "server/app/log4cplus_console.h"

namespace po = boost::program_options;

namespace Distribution {

namespace {

constexpr std::uint32_t portRangeFirst = 55000;
constexpr std::uint32_t portRangeEnd = 56000;

// A TCP port as written: decimal digits only. The library's own conversion would take "-2" as
// 65534.
struct PortNumber {
    std::uint16_t value = 0;
};

void validate(boost::any& store, const std::vector<std::string>& values, PortNumber*, int) {
    po::validators::check_first_occurrence(store);
    const std::string& text = po::validators::get_single_string(values);
    std::uint32_t value = 0;
    bool valid = !text.empty() && text.size() <= 5;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            valid = false;
            break;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!valid || value > 65535) throw po::invalid_option_value(text);
    store = PortNumber{static_cast<std::uint16_t>(value)};
}

std::wstring asciiLower(std::wstring text) {
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// One "--debug" value: names separated by commas; "*" enables every category and ends the value.
void enableDebugCategories(const std::wstring& value, Log4CPlusConsole& console) {
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = value.find(L',', begin);
        const std::wstring token = value.substr(begin, comma == std::wstring::npos ? std::wstring::npos : comma - begin);
        if (token == L"*") {
            console.enableAllDebugCategories();
            return;
        }
        const std::wstring name = asciiLower(token);
        for (const auto& row : debugCategoryNames) {
            if (asciiLower(row.second) == name) {
                console.enableDebugCategory(row.first);
                break;
            }
        }
        if (comma == std::wstring::npos) return;
        begin = comma + 1;
    }
}

}  // namespace

void printLine(std::ostream& out, const std::string& text) { out << text << '\n' << std::flush; }

CommandLineResult processCommandLine(int argc, char** argv, DistributionServerApplication& application,
                                     Log4CPlusConsole& console, std::ostream& out) {
    const std::string portHelp = "port to listen on (if unspecified, an available port in the range " +
                                 std::to_string(portRangeFirst) + "-" + std::to_string(portRangeEnd) + " will be used)";
    po::options_description options("Options");
    options.add_options()
        ("help,h", "print help")
        ("port,p", po::value<PortNumber>()->notifier([&application](const PortNumber& port) { application.setPort(port.value); }),
         portHelp.c_str())
        ("backup-interval,i",
         po::value<std::int64_t>()
             ->default_value(application.backupInterval())
             ->notifier([&application](std::int64_t seconds) { application.setBackupInterval(seconds); }),
         "interval in seconds in which to periodically backup the current job queue")
        ("verbose,v",
         po::value<std::uint32_t>()->default_value(0)->notifier([&console](std::uint32_t level) { console.setVerboseLevel(level); }),
         "set level of log output verbosity")
        ("include-progress",
         po::value<bool>()->default_value(false)->notifier([&console](bool include) { console.setIncludeProgress(include); }),
         "display progress updates; frequency is determined by verbose level")
        ("include-processing-logs",
         po::value<bool>()->default_value(false)->notifier([&console](bool include) { console.setIncludeProcessingLogs(include); }),
         "display processing logs from processing nodes")
        ("debug", po::wvalue<std::vector<std::wstring>>()->multitoken()->zero_tokens()->composing(), "show debug output")
        ("debug-file", po::wvalue<std::wstring>()->notifier([&console](const std::wstring& path) { console.setDebugFile(path); }),
         "file for writing debug output");

    // Read as UTF-8 (not through the process locale), so non-ASCII paths survive.
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(ov::from_utf8(argv[i]));
    // No positional arguments: a word that belongs to no option is an error.
    const po::positional_options_description noPositionals;
    po::variables_map values;
    po::store(po::wcommand_line_parser(arguments).options(options).positional(noPositionals).run(), values);

    if (values.count("help") != 0) {
        std::ostringstream listing;
        listing.imbue(std::locale::classic());
        listing << options;
        printLine(out, listing.str());
        return CommandLineResult::Help;
    }

    po::notify(values);
    if (values.count("debug") != 0)
        for (const auto& value : values["debug"].as<std::vector<std::wstring>>()) enableDebugCategories(value, console);
    return CommandLineResult::Continue;
}

}  // namespace Distribution
