// The entry of KORVELTDistributionServer: the process-wide duties that must come before any
// thread exists, then the server body inside the crash guard.
#include <functional>
#include <locale>

#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>
#include <boost/filesystem/path.hpp>

#include "libs/base/crash_handling.h"
#include "server/app/console_control.h"
#include "server/app/server_main.h"

int main(int argc, char** argv) {
    // Every thread started from here on inherits the blocked console signals; only the control
    // thread takes them.
    Distribution::blockConsoleSignals();
    // Paths convert wide text as UTF-8; the global C++ locale stays the classic one.
    boost::filesystem::path::imbue(std::locale(std::locale::classic(), new boost::filesystem::detail::utf8_codecvt_facet));

    ov::CrashHandling::InitCrashHandling(ov::CrashHandling::CrashHandlerConsole);
    std::function<int()> body = [argc, argv] { return Distribution::serverMain(argc, argv); };
    ov::CrashHandling::TemplSafeCallData<std::function<int()>> call("Program Main Function",
                                                                    ov::CrashHandling::GetDefaultCrashHandler(), body);
    ov::CrashHandling::SafeCallImpl(&call);
    return call.result;
}
