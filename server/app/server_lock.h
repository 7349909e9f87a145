// One server per data folder and per state file. Two servers on one folder, or on two folders
// whose state files lead to one file, would each keep their own queue and node table and
// overwrite each other's state at every save; a lock file, locked from the start to the stop,
// lets the second one find the first and leave.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace Distribution {

class ServerLock {
public:
    // Opens the lock file, creating it, and tries to lock it without waiting. A file that cannot
    // be opened raises std::runtime_error naming it and the system's reason.
    explicit ServerLock(const boost::filesystem::path& file);
    ~ServerLock();
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;

    // Whether this process holds the lock; then the file holds this process's id.
    bool held() const { return held_; }
    // The process id that the holder wrote, when another process holds the lock ("unknown" when
    // the file holds none yet).
    const std::string& holder() const { return holder_; }

private:
    int fd_ = -1;
    bool held_ = false;
    std::string holder_;
};

}  // namespace Distribution
