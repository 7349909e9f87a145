// Remembers controllers weakly and shuts down those still alive when it ends, so that work an
// owner started does not outlive the owner.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "libs/backgroundtasks/controller.h"

namespace ov::backgroundtasks {

class ScopedControllerList {
public:
    ScopedControllerList();
    // The receiving list releases its own entries; the other list is left empty.
    ScopedControllerList(ScopedControllerList&& other);
    ScopedControllerList& operator=(ScopedControllerList&& other);
    ~ScopedControllerList();

    // Also forgets the controllers that no longer exist.
    void insert(std::shared_ptr<Controller> controller);
    // Shuts down every controller that still exists, in list order, ignoring their failures.
    void shutdownAll();

private:
    std::mutex mutex;
    std::vector<std::weak_ptr<Controller>> controllers;
};

}  // namespace ov::backgroundtasks
