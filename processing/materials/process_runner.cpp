#include "processing/materials/process_runner.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <locale>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtGlobal>

#include <boost/format.hpp>

namespace Libraries::Control::Processes {

namespace {

std::wstring messageOf(std::int32_t code, std::int32_t exitCode) {
    const auto filled = [](const wchar_t* format, std::int32_t value) {
        return (boost::wformat(format, std::locale::classic()) % value).str();
    };
    switch (code) {
        case ProcessNotStarted: return L"Process not started.";
        case ProcessCrashed: return L"Process crashed.";
        case ProcessExitedWithCode: return filled(L"Process exited with code %d.", exitCode);
        default: return filled(L"Process exception %d.", code);
    }
}

// The nice value of a thread or process; false when it cannot be read (-1 is a valid value).
bool readNice(id_t who, int& nice) {
    errno = 0;
    nice = ::getpriority(PRIO_PROCESS, who);
    return !(nice == -1 && errno != 0);
}

// Runs in the child between fork and exec, so only async-signal-safe calls. Nice values are per
// thread on Linux: lowering the child from the parent after the start would miss threads the
// program has already made. Our own programs block the console signals and ignore SIGPIPE, and
// exec keeps both, so the child gets an empty mask and SIGPIPE back at its default.
void prepareChild() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (!(nice == -1 && errno != 0)) ::setpriority(PRIO_PROCESS, 0, std::min(nice + 5, 19));
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    ::sigaction(SIGPIPE, &standard, nullptr);
}

}  // namespace

ProcessException::ProcessException(std::int32_t code_, std::int32_t exitCode_)
    : UserException(static_cast<ProcessExceptionCode>(code_)), exitCode(exitCode_) {
    setMessage(messageOf(code_, exitCode_));
}

ProcessRunner::ProcessRunner() = default;

void ProcessRunner::start(const std::wstring& commandLine) {
    if (process == nullptr || process->thread() != QThread::currentThread()) {
        process = std::make_shared<QProcess>();
        // Standard error is never read; kept apart, Qt would hold all of it in memory.
        process->setStandardErrorFile(QProcess::nullDevice());
        process->setChildProcessModifier(prepareChild);
    }
    // Linux starts a program and an argument vector, not a command line: split it as the
    // program's own start-up code would have.
    QStringList arguments = QProcess::splitCommand(QString::fromStdWString(commandLine));
    const QString program = arguments.isEmpty() ? QString() : arguments.takeFirst();
    process->start(program, arguments, QIODevice::ReadWrite);
}

void ProcessRunner::checkPriority() {
    int own = 0;
    int child = 0;
    if (!readNice(static_cast<id_t>(::gettid()), own)) return;
    if (!readNice(static_cast<id_t>(process->processId()), child)) {
        if (errno == ESRCH) return;  // already gone: nothing left to lower
        child = own;
    }
    if (child <= own) QMessageLogger().warning("failed to set below normal process priority");
}

void ProcessRunner::run(const std::wstring& commandLine, std::function<bool()> isCanceled, bool verifyOutput) {
    int starts = 0;
    while (true) {
        start(commandLine);
        if (!process->waitForStarted(1000)) throw ProcessException(ProcessNotStarted, 0);
        ++starts;
        checkPriority();
        if (!verifyOutput) break;
        if (process->waitForReadyRead(2500) && readLines() > 0) break;
        if (starts >= 5) {
            outputLine(L"Process failed to connect output correctly, too many tries");
            break;
        }
        process->close();
        outputLine(L"Process failed to connect output correctly, trying again");
        process->waitForFinished(1000);
    }

    if (!process->waitForFinished(100)) {
        while (process->state() == QProcess::Running) {
            if (isCanceled()) {
                process->close();
                outputLine(L"Process has been killed");
                return;
            }
            readLines();
            if (process->waitForFinished(100)) break;
        }
    }
    readLines();
    // Qt reports a death by signal as the crash exit.
    if (process->exitStatus() == QProcess::CrashExit) throw ProcessException(ProcessCrashed, 0);
    if (process->exitCode() != 0) throw ProcessException(ProcessExitedWithCode, process->exitCode());
}

int ProcessRunner::readLines() {
    if (process == nullptr || !process->canReadLine()) return 0;
    int count = 0;
    while (process->canReadLine()) {
        ++count;
        const QByteArray bytes = process->readLine();
        std::string line(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        std::erase(line, '\r');
        std::erase(line, '\n');
        outputLine(Libraries::Basics::utf8ToWString(line));
    }
    return count;
}

}  // namespace Libraries::Control::Processes
