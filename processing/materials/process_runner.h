// Runs one external program of a processing step: starts it from a command-line text with a
// lowered scheduling priority, hands every line of its standard output to the listeners as wide
// text, lets the caller cancel it, and turns an unsuccessful end into a ProcessException. `run`
// blocks its caller until the program has ended or has been killed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "processing/utils/exceptions.h"

class QProcess;

namespace Libraries::Control::Processes {

enum ProcessExceptionCode : std::int32_t {
    ProcessNotStarted = 0,
    ProcessCrashed = 1,
    ProcessExitedWithCode = 2,
};

class ProcessException : public Libraries::Basics::Exceptions::UserException<ProcessExceptionCode> {
public:
    // "Process not started.", "Process crashed.", "Process exited with code %d." with the exit
    // code, and "Process exception %d." with the code for any other code.
    ProcessException(std::int32_t code, std::int32_t exitCode);

    // 0 unless the code is ProcessExitedWithCode.
    std::int32_t getExitCode() const { return exitCode; }

private:
    std::int32_t exitCode;
};

class ProcessRunner {
public:
    ProcessRunner();

    // The command line is the program path in double quotes, a blank, then the arguments joined
    // by single blanks; it is split as a shell would group it (double quotes group, tripled
    // double quotes give one literal quote). The program inherits this process's current folder
    // and environment. With verifyOutput a program that writes no complete line within 2500 ms
    // is killed and started again, five starts in all. isCanceled is asked about every 100 ms
    // while the program runs; when it answers true the program is killed, "Process has been
    // killed" is signalled and run returns normally.
    void run(const std::wstring& commandLine, std::function<bool()> isCanceled, bool verifyOutput);

    // Signals every complete line that has arrived, without its "\r" and "\n"; text after the
    // last line feed stays buffered. The number of lines signalled.
    int readLines();

    // The program's output lines and the runner's own status texts, on the thread of `run`.
    boost::signals2::signal<void(std::wstring)> outputLine;

private:
    void start(const std::wstring& commandLine);
    void checkPriority();

    // Made on the thread that runs the program, since a QProcess serves only its own thread.
    // Destroying it kills a program that still runs and waits for it.
    std::shared_ptr<QProcess> process;
};

}  // namespace Libraries::Control::Processes
