// Stands in for the scanner's and expert programs in the tests: installed under their names, it
// does what the environment variable OV_STAND_IN says, one command after the other. Commands
// are separated by "|"; a command is a verb, or a verb, ":" and an argument in which "\n", "\r",
// "\\", "\|" and "\xHH" stand for those bytes.
//
//   out:TEXT     writes TEXT to standard output at once (no buffering, so lines arrive one by one)
//   err:TEXT     writes TEXT to standard error
//   sleep:MS     waits MS milliseconds
//   exit:CODE    ends with that exit code
//   segv         dies by SIGSEGV
//   pid          writes "pid <own pid>\n"
//   args:FILE    writes its arguments (not its name) to FILE, each followed by a NUL byte
//   count:FILE   appends one line to FILE, so a test can count the starts
//
// Without the variable it writes "stand-in\n" and ends with exit code 0.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The script split at unescaped "|", with the escapes resolved.
std::vector<std::string> commands(const std::string& script) {
    std::vector<std::string> all(1);
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c == '|') {
            all.emplace_back();
        } else if (c == '\\' && i + 1 < script.size()) {
            const char next = script[++i];
            if (next == 'n') {
                all.back() += '\n';
            } else if (next == 'r') {
                all.back() += '\r';
            } else if (next == 'x' && i + 2 < script.size() && hexDigit(script[i + 1]) >= 0 &&
                       hexDigit(script[i + 2]) >= 0) {
                all.back() += static_cast<char>(hexDigit(script[i + 1]) * 16 + hexDigit(script[i + 2]));
                i += 2;
            } else {
                all.back() += next;
            }
        } else {
            all.back() += c;
        }
    }
    return all;
}

void appendToFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, bytes);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const char* script = std::getenv("OV_STAND_IN");
    if (script == nullptr) {
        writeAll(STDOUT_FILENO, "stand-in\n");
        return 0;
    }
    for (const std::string& command : commands(script)) {
        const std::size_t colon = command.find(':');
        const std::string verb = command.substr(0, colon);
        const std::string argument = colon == std::string::npos ? std::string() : command.substr(colon + 1);
        if (verb == "out") {
            writeAll(STDOUT_FILENO, argument);
        } else if (verb == "err") {
            writeAll(STDERR_FILENO, argument);
        } else if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argument.c_str())));
        } else if (verb == "exit") {
            return std::atoi(argument.c_str());
        } else if (verb == "segv") {
            // At its default, whatever a sanitizer's run-time has installed, so the death is
            // by the signal.
            ::signal(SIGSEGV, SIG_DFL);
            ::raise(SIGSEGV);
        } else if (verb == "pid") {
            writeAll(STDOUT_FILENO, "pid " + std::to_string(::getpid()) + "\n");
        } else if (verb == "args") {
            std::string bytes;
            for (int i = 1; i < argc; ++i) bytes += std::string(argv[i]) + '\0';
            ::unlink(argument.c_str());
            appendToFile(argument, bytes);
        } else if (verb == "count") {
            appendToFile(argument, "start\n");
        } else if (!verb.empty()) {
            writeAll(STDERR_FILENO, "stand-in: unknown command " + verb + "\n");
            return 99;
        }
    }
    return 0;
}
