#include "server/app/server_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Distribution {

ServerLock::ServerLock(const boost::filesystem::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw std::runtime_error("The lock file \"" + file.string() + "\" could not be opened: " + std::strerror(errno) + ".");
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        // The file stays when the server stops: removing it would let a server that opened it
        // just before lock a file nobody else sees. The id in it is only read while it is locked.
        // A failed write leaves the lock held; only the id in a second server's report is missing.
        const std::string pid = std::to_string(::getpid()) + "\n";
        const bool written = ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.data(), pid.size(), 0) > 0;
        static_cast<void>(written);
        return;
    }
    // Only the leading digits: the file is anyone's to write into.
    char text[24] = {};
    const ssize_t length = ::pread(fd_, text, sizeof text - 1, 0);
    for (ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) holder_ += text[i];
    if (holder_.empty()) holder_ = "unknown";
}

ServerLock::~ServerLock() {
    // Closing the only descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace Distribution
