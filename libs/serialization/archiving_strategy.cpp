/*
 * Dispatches the writing and reading of polymorphic objects over an ordered list of child
 * strategies. Both directions walk the list from the front and advance a running index by each
 * child's type count, so equal lists on both sides give a type the same number. A published list
 * is never modified: changes build a new vector and swap the pointer under the exclusive lock,
 * while walks use a snapshot.
 */
#include "libs/serialization/archiving_strategy.h"

#include <mutex>

#include "libs/serialization/archiver.h"

namespace ov::serialization {

ArchivingStrategy::~ArchivingStrategy() = default;

std::uint64_t ArchivingStrategy::readTypeIndex(Unarchiver& unarchiver) const {
    std::uint64_t index = kBaseTypeIndex;
    unarchiver.readBytes(&index, sizeof index);
    return detail::fromLittleEndian(index);
}

CombinedArchiving::CombinedArchiving() : children_(std::make_shared<const Children>()) {}

CombinedArchiving::CombinedArchiving(std::shared_ptr<const ArchivingStrategy> child) : CombinedArchiving() {
    addStrategy(std::move(child));
}

void CombinedArchiving::addStrategy(std::shared_ptr<const ArchivingStrategy> strategy) {
    if (!strategy || strategy.get() == this) return;
    // The lock covers the copy as well as the swap; otherwise two concurrent additions could start
    // from the same list and one child would be lost.
    std::unique_lock lock(mutex_);
    auto next = std::make_shared<Children>(*children_);
    next->push_back(std::move(strategy));
    children_ = std::move(next);
}

void CombinedArchiving::setStrategy(std::shared_ptr<const ArchivingStrategy> strategy) {
    auto next = std::make_shared<Children>();
    if (strategy && strategy.get() != this) next->push_back(std::move(strategy));
    std::unique_lock lock(mutex_);
    children_ = std::move(next);
}

std::shared_ptr<const CombinedArchiving::Children> CombinedArchiving::snapshot() const {
    std::shared_lock lock(mutex_);
    return children_;
}

bool CombinedArchiving::write(Archiver& archiver, const object_view& view, std::uint64_t first) const {
    const auto children = snapshot();  // kept alive for the loop
    std::uint64_t index = first;
    for (const auto& child : *children) {
        if (child->write(archiver, view, index)) return true;
        // With first 10 and children counting 3 and 2 types, the second child is offered 13, here
        // and in read alike.
        index += child->getTypeCount();
    }
    return false;
}

bool CombinedArchiving::read(Unarchiver& unarchiver, read_request& request, std::uint64_t first) const {
    const auto children = snapshot();  // kept alive for the loop
    std::uint64_t index = first;
    for (const auto& child : *children) {
        if (child->read(unarchiver, request, index)) return true;
        index += child->getTypeCount();
    }
    return false;
}

std::uint64_t CombinedArchiving::getTypeCount() const {
    const auto children = snapshot();
    std::uint64_t count = 0;
    for (const auto& child : *children) count += child->getTypeCount();
    return count;
}

}  // namespace ov::serialization
