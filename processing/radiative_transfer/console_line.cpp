#include "processing/radiative_transfer/console_line.h"

#include <unistd.h>

#include <cerrno>

void writeConsoleLine(std::string_view line) {
    const char* next = line.data();
    std::size_t left = line.size();
    // A short line reaches a pipe or terminal whole; the loop only covers an interrupted call.
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
}
