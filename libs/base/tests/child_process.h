// Runs a real program as a child process for the tests that watch what it prints. Its standard
// output, and standard error unless asked otherwise, come through one pipe and are split into
// lines by a reader thread; standard input is /dev/null or a pipe for `send`. Every wait is
// bounded, and the child is killed when this object goes, so a failing test never leaves a
// program running.
//
//   ov::test::ChildProcess child(OV_SOME_PROGRAM, {"--port", "0"});
//   ASSERT_TRUE(child.waitForLine("ready ", std::chrono::seconds(10), 0, ov::test::LineMatch::Prefix))
//       << child.output();
//   child.signal(SIGINT);
//   EXPECT_EQ(child.waitForExit(std::chrono::seconds(20)), 0);
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ov::test {

// This process's environment with `changes` added or replacing what is there, as NAME=value.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& change : changes) variables[change.first] = change.second;
    std::vector<std::string> entries;
    for (const auto& variable : variables) entries.push_back(variable.first + "=" + variable.second);
    return entries;
}

// A program given by its file name alone is the one built beside the running test program: the
// build passes names rather than absolute paths, so its compile commands are the same in every
// clone and ccache serves one clone's objects to another.
inline std::string programPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return program;
    std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + program;
}

struct ChildProcessOptions {
    std::map<std::string, std::string> environment;  // added to this process's, or replacing
    bool inputPipe = false;                          // else standard input is /dev/null
    bool mergeErrors = true;                         // else standard error stays this process's
};

enum class LineMatch { Substring, Prefix };

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const ChildProcessOptions& options = {}) {
        // Close-on-exec, so that children started meanwhile by other tests hold no pipe end and
        // the end of output is seen as soon as this child is gone.
        closed_ = true;  // until there is a reader
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return;
        int input[2] = {-1, -1};
        if (options.inputPipe && ::pipe2(input, O_CLOEXEC) != 0) {
            ::close(output[0]);
            ::close(output[1]);
            return;
        }

        std::vector<std::string> entries = environmentWith(options.environment);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string path = programPath(program);
        std::vector<std::string> all{path};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (options.inputPipe)
            ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        else
            ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (options.mergeErrors) ::posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        // A blocked or ignored signal would survive the exec: the child starts with none blocked
        // and every one at its default, whatever this test process has done with them.
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        sigset_t none, every;
        sigemptyset(&none);
        sigfillset(&every);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setsigdefault(&attributes, &every);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (options.inputPipe) {
            ::close(input[0]);
            input_ = input[1];
        }
        if (pid_ <= 0) {
            ::close(output[0]);
            return;
        }
        closed_ = false;
        reader_ = std::thread([this, fd = output[0]] { readLines(fd); });
    }

    ~ChildProcess() {
        kill();
        if (input_ >= 0) ::close(input_);
        stopping_ = true;
        if (reader_.joinable()) reader_.join();
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !exitCode_; }

    void signal(int number) {
        if (running()) ::kill(pid_, number);
    }

    // Ends the child at once (SIGKILL) and reaps it.
    void kill() {
        if (!running()) return;
        ::kill(pid_, SIGKILL);
        waitForExit(std::chrono::seconds(10));
    }

    // One line on the child's standard input; false without an input pipe or when it is closed.
    bool send(const std::string& line) {
        if (input_ < 0) return false;
        const std::string text = line + "\n";
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The exit code once the child has ended within `limit` (-1 after a signal), else empty.
    std::optional<int> waitForExit(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!exitCode_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Whatever it printed last is read before the exit is reported.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return closed_; });
        return exitCode_;
    }

    // Waits until `condition` holds for the lines so far, or no more can come; whether it holds.
    bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& condition,
                   std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        bool holds = false;
        changed_.wait_for(lock, limit, [&] {
            holds = condition(lines_);
            return holds || closed_;
        });
        return holds;
    }

    // The index of the first line from `from` on that contains (or starts with) `text`, or empty
    // when none came within `limit`. An empty `text` matches the next line.
    std::optional<std::size_t> waitForLine(const std::string& text, std::chrono::milliseconds limit,
                                           std::size_t from = 0, LineMatch match = LineMatch::Substring) {
        std::optional<std::size_t> found;
        waitUntil(
            [&](const std::vector<std::string>& lines) {
                for (std::size_t i = from; i < lines.size(); ++i) {
                    const bool matches = match == LineMatch::Prefix ? lines[i].compare(0, text.size(), text) == 0
                                                                    : lines[i].find(text) != std::string::npos;
                    if (matches) {
                        found = i;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Everything printed so far, for failure messages.
    std::string output() const {
        std::string text;
        for (const auto& line : lines()) text += line + "\n";
        return text;
    }

private:
    // Polls rather than blocks, so that a grandchild still holding the pipe cannot keep the
    // destructor waiting: once stopping, a quiet pipe ends the reading.
    void readLines(int fd) {
        std::string pending;
        char buffer[4096];
        while (true) {
            pollfd ready{fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, 100);
            if (polled < 0 && errno == EINTR) continue;
            if (polled < 0) break;
            if (polled == 0) {
                if (stopping_) break;
                continue;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                changed_.notify_all();
            }
        }
        ::close(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending.empty()) lines_.push_back(pending);
        closed_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> exitCode_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

// Whether the system Python imports `module` (checks with h5py or numpy run through it; the Python
// first on PATH may lack them).
inline bool systemPythonHas(const std::string& module) {
    ChildProcess probe("/usr/bin/python3", {"-c", "import " + module});
    return probe.started() && probe.waitForExit(std::chrono::seconds(30)) == 0;
}

}  // namespace ov::test
