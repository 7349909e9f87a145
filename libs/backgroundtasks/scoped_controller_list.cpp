/*
 * Keeps weak references to controllers behind a mutex and hands over the whole batch when the list
 * is moved or shut down. Controllers are shut down only after the lock is released, so their
 * shutdown may itself call into the list.
 */
#include "libs/backgroundtasks/scoped_controller_list.h"

#include <algorithm>

namespace ov::backgroundtasks {

ScopedControllerList::ScopedControllerList() = default;

ScopedControllerList::ScopedControllerList(ScopedControllerList&& other) {
    std::lock_guard lock(other.mutex);
    controllers = std::move(other.controllers);
    other.controllers.clear();
}

ScopedControllerList& ScopedControllerList::operator=(ScopedControllerList&& other) {
    if (this == &other) return *this;
    // The two locks are taken one after the other, never together, so two lists assigned to each
    // other at the same time cannot deadlock.
    std::vector<std::weak_ptr<Controller>> taken;
    {
        std::lock_guard lock(other.mutex);
        taken = std::move(other.controllers);
        other.controllers.clear();
    }
    std::lock_guard lock(mutex);
    controllers = std::move(taken);  // our own entries are released, not shut down
    return *this;
}

ScopedControllerList::~ScopedControllerList() { shutdownAll(); }

void ScopedControllerList::insert(std::shared_ptr<Controller> controller) {
    std::lock_guard lock(mutex);
    controllers.erase(std::remove_if(controllers.begin(), controllers.end(), [](const auto& c) { return c.expired(); }),
                      controllers.end());
    controllers.push_back(controller);
}

void ScopedControllerList::shutdownAll() {
    std::vector<std::weak_ptr<Controller>> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(controllers);
    }
    for (const auto& weak : taken) {
        // The locked pointer keeps the controller alive for the whole of its shutdown; one that is
        // already gone is skipped.
        if (const auto controller = weak.lock()) {
            try {
                controller->shutdown();
            } catch (...) {
            }
        }
    }
}

}  // namespace ov::backgroundtasks
