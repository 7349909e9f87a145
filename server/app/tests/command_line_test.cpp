// The command-line stage in-process: what each option hands to the application and the console,
// the debug category names, "help" applying nothing, and wide values read as UTF-8.
#include "server/app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "libs/base/string_conversion.h"
#include "server/app/log4cplus_console.h"
#include "server/app/tests/app_fixture.h"
#include "server/app/tests/app_test_support.h"

using namespace Distribution;
using namespace Distribution::testing;

namespace {

// Runs the command-line stage on a fresh application and console for each set of arguments and
// compares what reached them. run() builds a C-style argument array, calls processCommandLine()
// and copies the resulting settings and the printed text into an Outcome before the fixture goes
// away. The tests then check accepted values, the help option, refused values and the debug file's
// path.
struct Outcome {
    CommandLineResult result;
    std::uint16_t port;
    std::int64_t backupInterval;
    int debugCategories;
    std::string printed;
};

Outcome run(std::vector<std::string> arguments) {
    ApplicationFixture f;
    // The application is the console's parent and deletes it, so no test deletes it by hand.
    auto* console = new Log4CPlusConsole(f.app.get());
    // The program name has to go in before the pointers are collected, because inserting moves the
    // strings and would leave earlier pointers invalid.
    arguments.insert(arguments.begin(), "server");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::ostringstream out;
    const auto result = processCommandLine(static_cast<int>(arguments.size()), argv.data(), *f.app, *console, out);
    return {result, f.app->port(), f.app->backupInterval(), console->debugCategories(), out.str()};
}

}  // namespace

TEST(CommandLine, ValuesReachTheApplicationAndTheConsole) {
    const int all = 2147483647;
    struct Row {
        std::vector<std::string> arguments;
        std::uint16_t port;
        std::int64_t backupInterval;
        int debugCategories;
    };
    // Category values add up as bits: Jobs is 2 and Rpc is 8, so "Jobs,Rpc" gives 10, while an
    // asterisk anywhere in the list gives all. Empty and unknown names add nothing, and a --debug
    // followed by another option takes no names. Without options the port is 0 and the interval
    // 90.
    const Row rows[] = {
        {{}, 0, 90, 0},
        {{"-p", "5000", "-i", "7"}, 5000, 7, 0},
        {{"--port=0"}, 0, 90, 0},
        {{"-p5001", "--backup-interval", "-3"}, 5001, -3, 0},
        {{"-i", "0"}, 0, 0, 0},
        {{"--debug", "jobs"}, 0, 90, 2},
        {{"--debug", "JOBS"}, 0, 90, 2},
        {{"--debug", "Jobs"}, 0, 90, 2},
        {{"--debug", "Jobs,Rpc"}, 0, 90, 10},
        {{"--debug", "Jobs", "Rpc"}, 0, 90, 10},
        {{"--debug", "jobs", "--debug", "heartbeat"}, 0, 90, 6},
        {{"--debug", "Rpc,*"}, 0, 90, all},
        {{"--debug", "*,Jobs"}, 0, 90, all},
        {{"--debug", "Discovery,,nothing"}, 0, 90, 1},
        {{"--debug", ",", "discoveryx"}, 0, 90, 0},
        {{"--debug"}, 0, 90, 0},
        {{"--debug", "--port", "6000"}, 6000, 90, 0},
        {{"-v", "3", "--include-progress", "yes", "--include-processing-logs", "off"}, 0, 90, 0},
    };
    for (const auto& row : rows) {
        std::string shown;
        for (const auto& argument : row.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        const Outcome outcome = run(row.arguments);
        EXPECT_EQ(outcome.result, CommandLineResult::Continue);
        EXPECT_EQ(outcome.port, row.port);
        EXPECT_EQ(outcome.backupInterval, row.backupInterval);
        EXPECT_EQ(outcome.debugCategories, row.debugCategories);
        EXPECT_EQ(outcome.printed, "");
    }
}

TEST(CommandLine, HelpPrintsTheListingAndAppliesNothing) {
    const Outcome outcome = run({"-h", "-p", "5000", "--debug", "*"});
    EXPECT_EQ(outcome.result, CommandLineResult::Help);
    EXPECT_EQ(outcome.port, 0);
    EXPECT_EQ(outcome.debugCategories, 0);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(outcome.printed.rfind("Options:\n", 0), 0u);
    EXPECT_NE(outcome.printed.find("interval in seconds in which to"), std::string::npos);
}

TEST(CommandLine, RefusedValuesRaiseStandardExceptions) {
    // 65535 leaves no room for the notification port, 65536 does not fit 16 bits, and a port with
    // a plus sign is refused too.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--port", "65535"}, {"--port", "65536"}, {"--port", "+5"}, {"--verbose"}, {"x"}}) {
        SCOPED_TRACE(arguments[0]);
        EXPECT_THROW(run(arguments), std::exception);
    }
}

// The debug file's path keeps its non-ASCII characters whatever the process locale.
TEST(CommandLine, DebugFilePathIsReadAsUtf8) {
    TemporaryFolder folder;
    const std::string path = folder.file("d\u00e9bug \u65e5\u672c.log");
    {
        // The inner scope destroys the application, and the console with it, before the file is
        // looked for.
        ApplicationFixture f;
        auto* console = new Log4CPlusConsole(f.app.get());
        std::string name = "server", option = "--debug-file", value = path;
        char* argv[] = {name.data(), option.data(), value.data(), nullptr};
        std::ostringstream out;
        ASSERT_EQ(processCommandLine(3, argv, *f.app, *console, out), CommandLineResult::Continue);
        console->onJobRemoved("c", "j");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::u8path(path)));
}
