// The server's command line: "help,h", "port,p", "backup-interval,i", "verbose,v",
// "include-progress", "include-processing-logs", "debug" and "debug-file". Values go to the
// application and to the console; "debug" names the debug categories to show (names matched
// without regard to ASCII letter case, "*" for all, several separated by commas).
//
// The arguments are read as UTF-8, so wide values such as the debug file's path keep their
// characters whatever the process locale.
#pragma once

#include <iosfwd>
#include <string>

class DistributionServerApplication;
class Log4CPlusConsole;

namespace Distribution {

enum class CommandLineResult {
    Continue,  // the values are applied
    Help,      // the option listing was printed; nothing was applied
};

// Parses and applies the command line. Parse errors and refused values are raised as
// std::exception (nothing is started); "help" writes the listing to `out` first.
CommandLineResult processCommandLine(int argc, char** argv, DistributionServerApplication& application,
                                     Log4CPlusConsole& console, std::ostream& out);

// Writes one line and flushes it.
void printLine(std::ostream& out, const std::string& text);

}  // namespace Distribution
