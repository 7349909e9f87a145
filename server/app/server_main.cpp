#include "server/app/server_main.h"

#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <QCoreApplication>

#include "ov_version.h"
#include "libs/base/crash_handling.h"
#include "processing/utils/paths.h"
#include "server/app/command_line.h"
#include "server/app/console_control.h"
#include "server/app/distribution_server_application.h"
#include "server/app/log4cplus_console.h"
#include "server/app/meta_types.h"
#include "server/app/server_lock.h"

namespace Distribution {

namespace {

constexpr int protocolVersion = 7;

// The application, for the console control handler. Guarded, so that a control event racing
// the end of serverMain takes either the application or nothing.
std::mutex theApplicationMutex;
std::shared_ptr<DistributionServerApplication> theApplication;

void setTheApplication(std::shared_ptr<DistributionServerApplication> application) {
    std::lock_guard<std::mutex> lock(theApplicationMutex);
    theApplication = std::move(application);
}

// Every control event, whatever its kind, asks the application to quit; nothing more.
bool consoleControlHandler(unsigned /*controlType*/) {
    std::shared_ptr<DistributionServerApplication> application;
    {
        std::lock_guard<std::mutex> lock(theApplicationMutex);
        application = theApplication;
    }
    if (application) application->requestToQuit();
    return true;
}

void connectConsole(DistributionServerApplication* app, Log4CPlusConsole* console) {
    using A = DistributionServerApplication;
    using C = Log4CPlusConsole;
    const auto queued = Qt::QueuedConnection;
    QObject::connect(app, &A::serverWillStart, console, &C::onServerWillStart, queued);
    QObject::connect(app, &A::serverDidStart, console, &C::onServerDidStart, queued);
    QObject::connect(app, &A::serverWillStop, console, &C::onServerWillStop, queued);
    QObject::connect(app, &A::serverDidStop, console, &C::onServerDidStop, queued);
    QObject::connect(app, &A::serverFailure, console, &C::onServerFailure, queued);
    QObject::connect(app, &A::nodeDiscovered, console, &C::onNodeDiscovered, queued);
    QObject::connect(app, &A::nodeDiscarded, console, &C::onNodeDiscarded, queued);
    QObject::connect(app, &A::nodeConnected, console, &C::onNodeConnected, queued);
    QObject::connect(app, &A::nodeResynchronized, console, &C::onNodeResynchronized, queued);
    QObject::connect(app, &A::nodeDisconnected, console, &C::onNodeDisconnected, queued);
    QObject::connect(app, &A::jobAdded, console, &C::onJobAdded, queued);
    QObject::connect(app, &A::jobRemoved, console, &C::onJobRemoved, queued);
    QObject::connect(app, &A::jobMoved, console, &C::onJobMoved, queued);
    QObject::connect(app, &A::jobStarted, console, &C::onJobStarted, queued);
    QObject::connect(app, &A::jobStopped, console, &C::onJobStopped, queued);
    QObject::connect(app, &A::jobCannotBegin, console, &C::onJobCannotBegin, queued);
    QObject::connect(app, &A::jobDidBegin, console, &C::onJobDidBegin, queued);
    QObject::connect(app, &A::jobProgressDidChange, console, &C::onJobProgressDidChange, queued);
    QObject::connect(app, &A::jobDidLogMessage, console, &C::onJobDidLogMessage, queued);
    QObject::connect(app, &A::jobDidUpdate, console, &C::onJobDidUpdate, queued);
    QObject::connect(app, &A::jobDidFinish, console, &C::onJobDidFinish, queued);
    QObject::connect(app, &A::jobDidReset, console, &C::onJobDidReset, queued);
    QObject::connect(app, &A::debugOutput, console, &C::onDebugOutput, queued);
    QObject::connect(app, &A::backupFailed, console, &C::onBackupFailed, queued);
}

void printStatus(const DistributionServerApplication& app) {
    printLine(std::cout, "Protocol: " + std::to_string(protocolVersion));
    const std::int64_t interval = app.backupInterval();
    printLine(std::cout, "Backup:   every " + std::to_string(interval) + (interval == 1 ? " second" : " seconds"));
    if (app.port() != 0) {
        printLine(std::cout, "Port:     " + std::to_string(app.port()));
    } else {
        const auto range = app.portRange();
        printLine(std::cout, "Port:     random from " + std::to_string(range.first) + "-" + std::to_string(range.second));
    }
    printLine(std::cout, "");
}

}  // namespace

int serverMain(int argc, char** argv) {
    registerMetaTypeAliases();
    // Qt keeps a reference to the count: it lives as long as the application.
    int applicationArgc = argc;
    auto app = std::make_shared<DistributionServerApplication>(applicationArgc, argv);
    setTheApplication(app);
    auto* console = new Log4CPlusConsole(app.get());
    ov::CrashHandling::SetDumpWithFullMemory(true);

    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("KORVELT Distribution Server");
    const auto dataDirectory = KORVELT::utils::knownFolderPath("Orvane", "KORVELT Distribution Server");
    // Without any data folder (no XDG_DATA_HOME and no home) the state stays in the working folder.
    if (!dataDirectory.empty()) app->setDataDirectory(dataDirectory);

    printLine(std::cout, "KORVELT Distribution Server");
    printLine(std::cout, "Version " OV_VERSION_STRING);
    printLine(std::cout, "Copyright (c) 2012-2025 Orvane. All rights reserved.");
    printLine(std::cout, "");

    // The application goes down in order on these early returns too: the console first (its
    // parent), then the application, before static destruction begins.
    auto tearDown = [&app] {
        setTheApplication(nullptr);
        app.reset();
    };
    try {
        if (processCommandLine(argc, argv, *app, *console, std::cout) == CommandLineResult::Help) {
            tearDown();
            return 0;
        }
    } catch (const std::exception& e) {
        // The usage convention's code, so that a service manager does not take a typo in the
        // command line for a run that ended well.
        printLine(std::cout, e.what());
        tearDown();
        return 2;
    }

    printStatus(*app);
    // The data folder is made and tried before anything starts, so that a folder the state can
    // never be saved in, or one that another server already serves, ends the program at once
    // rather than at the first backup or at the other server's next save. The state file may lead
    // elsewhere through a link, so the file it leads to is locked too, before it is read: a
    // second folder that leads to it must not load it, nor set it aside.
    const auto refuse = [&] {
        console->reportStartEnded();
        tearDown();
        return 1;
    };
    std::unique_ptr<ServerLock> folderLock;
    std::unique_ptr<ServerLock> stateLock;
    try {
        app->prepareDataDirectory();
        folderLock = std::make_unique<ServerLock>(app->lockFilePath());
        if (folderLock->held()) stateLock = std::make_unique<ServerLock>(app->stateLockFilePath());
    } catch (...) {
        console->onBackupFailed(std::current_exception());
        return refuse();
    }
    const std::string notStarting = "; this one does not start.";
    if (!folderLock->held()) {
        console->onServerFailure(std::make_exception_ptr(
            std::runtime_error("The data folder \"" + app->stateDirectory().string() +
                               "\" is in use by the server with process id " + folderLock->holder() + notStarting)));
        return refuse();
    }
    if (!stateLock->held()) {
        const std::string state = app->stateFilePath().string();
        const std::string resolved = app->resolvedStateFilePath().string();
        const std::string named =
            "\"" + state + "\"" + (resolved == state ? "" : " leads to \"" + resolved + "\", which");
        console->onServerFailure(std::make_exception_ptr(std::runtime_error("The state file " + named +
                                                                            " is in use by the server with process id " +
                                                                            stateLock->holder() + notStarting)));
        return refuse();
    }
    connectConsole(app.get(), console);
    console->setApplication(app);
    app->start(console->debugCategories() != 0);

    int result = 0;
    {
        ConsoleControlThread control([](int) { consoleControlHandler(0); });
        result = QCoreApplication::exec();
    }
    app->stop();
    // The lines of the stop (and of anything else signalled since the loop ended) are queued
    // for the console: deliver them before the console goes.
    QCoreApplication::sendPostedEvents();
    tearDown();
    stateLock.reset();  // only once the last save is written
    folderLock.reset();
    return result;
}

}  // namespace Distribution
