// Controllers for the tests: the work is a function, and disconnect() is counted.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "libs/backgroundtasks/controller.h"

namespace ov::backgroundtasks::test {

class Work : public Controller {
public:
    explicit Work(std::function<void(Work&)> work = {}) : work(std::move(work)) {}
    std::atomic<int> runs{0};
    std::atomic<int> disconnects{0};

protected:
    void run() override {
        ++runs;
        if (work) work(*this);
    }
    void disconnect() override { ++disconnects; }

private:
    std::function<void(Work&)> work;
};

// Another class, for matching by type.
class OtherWork : public Work {
public:
    using Work::Work;
};

}  // namespace ov::backgroundtasks::test
