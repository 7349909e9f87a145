// Tests of readers given a FIFO in place of a file: a reader that still blocks in its open is
// freed again, so such a test fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace ov::test {

// Runs `call` on a thread of its own; true when it returned within 5 s. A call still waiting is
// freed by opening the other end of the FIFO at `fifo`, once for every open it makes, and this
// returns only after it has returned.
inline bool returnsWithoutWaiting(const std::string& fifo, const std::function<void()>& call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        done.get();
        return true;
    }
    do {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    } while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
    done.get();
    return false;
}

}  // namespace ov::test
