// Writes a whole buffer to a file descriptor, going on after short writes and interruptions.
// Only write(2) is called, so crash reports use it inside signal handlers too.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace ov {

// False when the descriptor refuses the bytes (a full disk, a closed pipe); what was written
// before stays written.
inline bool writeAll(int fd, const void* data, std::size_t length) {
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, next, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        next += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace ov
