#include "server/master/state_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <istream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <vector>

namespace Distribution {

namespace {

// An output buffer over a file descriptor that remembers whether every byte was written.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(65536) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        const char* data = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        while (left > 0 && !failed_) {
            const ssize_t n = ::write(fd_, data, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                failed_ = true;
            } else {
                data += n;
                left -= static_cast<std::size_t>(n);
            }
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return !failed_;
    }

    int fd_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// One save at a time per process: the temporary name is fixed, so a file left by a killed
// process is simply reused.
std::mutex& saveMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string linkTarget(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

// Why what `info` describes (from lstat) cannot hold a state; empty for a regular file, or a link
// to one, whose status then replaces `info`. `error` gets the errno that kept a link's target
// from being examined (a folder on its way the process may not search), else 0.
std::string whyNoStateFile(const std::string& path, struct stat& info, int& error) {
    error = 0;
    if (S_ISREG(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) return "is a directory";
    if (!S_ISLNK(info.st_mode)) return "is not a regular file";
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return "is a symbolic link to \"" + linkTarget(path) + "\", which does not exist";
        if (errno == ELOOP) return "is a symbolic link in a loop of links";
        error = errno;
        return {};
    }
    if (S_ISDIR(target.st_mode)) return "is a symbolic link to a directory";
    if (!S_ISREG(target.st_mode)) return "is a symbolic link to a file that is not a regular file";
    info = target;
    return {};
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace

std::string fileBehindLink(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return path;
    return resolved;
}

bool writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write,
                         FileWriteFailure* failure) {
    std::lock_guard<std::mutex> lock(saveMutex());
    const std::string target = fileBehindLink(path);
    const std::string temporary = target + ".tmp";
    // Records the step's file and errno before the clean-up below can change errno.
    using Step = FileWriteFailure::Step;
    const auto failed = [failure](Step step, const std::string& file, int error) {
        if (failure != nullptr) *failure = FileWriteFailure{step, file, error};
        return false;
    };
    // The mode of the file it replaces, so a save does not change who may read the state.
    struct stat old {};
    const bool hadOld = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return failed(Step::Temporary, temporary, errno);
    errno = 0;
    bool ok = true;
    if (hadOld) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok) {
        DescriptorBuffer buffer(fd);
        std::ostream stream(&buffer);
        try {
            ok = write(stream);
        } catch (...) {
            ok = false;
        }
        stream.flush();
        ok = ok && stream.good() && !buffer.failed();
    }
    ok = ok && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return failed(Step::Temporary, temporary, error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return failed(Step::Rename, target, error);
    }
    const std::string folder = folderOf(target);
    if (!syncFolder(folder)) return failed(Step::FolderSync, folder, errno);
    return true;
}

std::string keepFileAside(const std::string& path) {
    const std::string base = path + ".unreadable-" + timeStamp();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
            syncFolder(folderOf(path));
            return name;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

StateFileLoadResult loadStateFile(const std::string& path, const std::function<bool(std::istream&, std::int64_t)>& load) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {StateFileLoad::Missing, {}};
        return {StateFileLoad::CannotOpen, {}, errno};
    }
    int error = 0;
    std::string reason = whyNoStateFile(path, info, error);
    if (error != 0) return {StateFileLoad::CannotOpen, {}, error};
    if (reason.empty()) {
        // Opened by descriptor for its errno: a file the process may not read is not damaged,
        // and renaming it aside would let the next save take its place.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return {StateFileLoad::CannotOpen, {}, errno};
        __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::binary);  // closes fd
        std::istream stream(&buffer);
        bool loaded = false;
        try {
            loaded = load(stream, static_cast<std::int64_t>(info.st_size));
        } catch (...) {
            loaded = false;
        }
        if (loaded) return {StateFileLoad::Loaded, {}};
    }
    std::string keptAs = keepFileAside(path);
    if (keptAs.empty()) return {StateFileLoad::Unreadable, {}, 0, std::move(reason)};
    return {StateFileLoad::KeptAside, std::move(keptAs), 0, std::move(reason)};
}

}  // namespace Distribution
