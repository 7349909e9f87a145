// Strategies that turn a polymorphic object into a type index and back. Every archiver and
// unarchiver owns a CombinedArchiving; writer and reader must add the same strategies in the
// same order, because the type indices follow from that order.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <shared_mutex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace ov::serialization {

class Archiver;
class Unarchiver;

// The index in front of an object of the base type itself, which no strategy lists; the base
// type's size tag and its record follow.
inline constexpr std::uint64_t kBaseTypeIndex = ~std::uint64_t{0};

class ArchivingStrategy {
public:
    // What is being written: the static type it is written through, its most derived type, and
    // the object as a pointer to the requested type.
    struct object_view {
        const std::type_info& requested;
        const std::type_info& dynamic;
        const void* object;
    };

    // Receives the object that a strategy creates, in the form the destination needs.
    class wrapped_output;

    // What is being read: the stored index, the destination's static type and its output.
    struct read_request {
        std::uint64_t index;
        const std::type_info& requested;
        wrapped_output& output;
    };

    // Writes the type index and the record and returns true if this strategy handles the
    // object; otherwise writes nothing and returns false.
    virtual bool write(Archiver& archiver, const object_view& view, std::uint64_t first) const = 0;
    // Creates and reads the object and returns true if this strategy owns the stored index;
    // otherwise reads nothing and returns false.
    virtual bool read(Unarchiver& unarchiver, read_request& request, std::uint64_t first) const = 0;
    // The number of consecutive indices this strategy uses.
    virtual std::uint64_t getTypeCount() const = 0;

    virtual ~ArchivingStrategy();

protected:
    // Only the library's own reading code reads type indices.
    std::uint64_t readTypeIndex(Unarchiver& unarchiver) const;
    friend class Unarchiver;
};

using unique_void = std::unique_ptr<void, void (*)(void*)>;

class ArchivingStrategy::wrapped_output {
public:
    enum class form { shared, unique, exception };

    explicit wrapped_output(form f) : form_(f) {}

    form getForm() const { return form_; }

    // Takes a newly read object and holds it as a pointer to As, the requested type (Created is
    // As or derives from it). The previous content is released.
    template <class As, class Created>
    void set(std::unique_ptr<Created> object);

    void setException(std::exception_ptr e) {
        release();
        exception_ = std::move(e);
        held_ = &typeid(std::exception_ptr);
    }

    // An owning pointer to the object as As, whose deleter destroys it as Created, so that it
    // can be handed out as a unique pointer of the requested type.
    template <class As, class Created>
    static unique_void convertToUnique(std::unique_ptr<Created> object);

    // The type the output now holds, or null while it holds nothing.
    const std::type_info* getHeldType() const { return held_; }

    std::shared_ptr<void> takeShared() { return std::exchange(shared_, nullptr); }
    unique_void takeUnique() { return std::exchange(unique_, unique_void(nullptr, &noDelete)); }
    std::exception_ptr takeException() { return std::exchange(exception_, nullptr); }

private:
    static void noDelete(void*) {}
    void release() {
        shared_.reset();
        unique_.reset();
        exception_ = nullptr;
        held_ = nullptr;
    }

    form form_;
    const std::type_info* held_ = nullptr;
    std::shared_ptr<void> shared_;
    unique_void unique_{nullptr, &noDelete};
    std::exception_ptr exception_;
};

// An ordered, growable list of strategies that share one index space: each child's indices
// follow those of the children before it, so a child added later never moves earlier ones.
// Shared by archivers on many threads.
class CombinedArchiving : public ArchivingStrategy {
public:
    CombinedArchiving();
    explicit CombinedArchiving(std::shared_ptr<const ArchivingStrategy> child);
    template <class... S>
        requires(sizeof...(S) > 1)
    explicit CombinedArchiving(std::shared_ptr<S>... children) : CombinedArchiving() {
        (addStrategy(std::move(children)), ...);
    }

    // Appends a strategy; a null pointer and this combined strategy itself are ignored. A
    // combined strategy must never contain itself through other combined strategies either.
    void addStrategy(std::shared_ptr<const ArchivingStrategy> strategy);
    // Makes the given strategy the only child (a null pointer empties the list); for a holder
    // whose single child is replaced, such as a transport's user archiving.
    void setStrategy(std::shared_ptr<const ArchivingStrategy> strategy);

    bool write(Archiver& archiver, const object_view& view, std::uint64_t first) const override;
    bool read(Unarchiver& unarchiver, read_request& request, std::uint64_t first) const override;
    std::uint64_t getTypeCount() const override;

private:
    using Children = std::vector<std::shared_ptr<const ArchivingStrategy>>;

    // Nested objects re-enter write and read on the same thread. The list is copy-on-write and
    // only a snapshot is taken under the shared lock, so the lock is never held while a child
    // runs and never taken twice by one thread.
    std::shared_ptr<const Children> snapshot() const;

    mutable std::shared_mutex mutex_;
    std::shared_ptr<const Children> children_;
};

// --- template definitions

namespace detail {

// Converts a pointer to a base into the derived class; a virtual base needs dynamic_cast.
template <class Derived, class Base>
Derived* downcast(Base* base) {
    if constexpr (requires { static_cast<Derived*>(base); }) {
        return static_cast<Derived*>(base);
    } else {
        return dynamic_cast<Derived*>(base);
    }
}

}  // namespace detail

template <class As, class Created>
unique_void ArchivingStrategy::wrapped_output::convertToUnique(std::unique_ptr<Created> object) {
    As* as = object.release();
    return unique_void(static_cast<void*>(const_cast<std::remove_cv_t<As>*>(as)), [](void* p) {
        delete detail::downcast<Created>(static_cast<As*>(p));
    });
}

template <class As, class Created>
void ArchivingStrategy::wrapped_output::set(std::unique_ptr<Created> object) {
    static_assert(std::is_base_of_v<As, Created>, "the created class must be the requested type or derive from it");
    release();
    switch (form_) {
        case form::shared: {
            std::shared_ptr<Created> owner(std::move(object));
            As* as = owner.get();
            shared_ = std::shared_ptr<void>(std::move(owner), static_cast<void*>(as));
            held_ = &typeid(As);
            break;
        }
        case form::unique:
            unique_ = convertToUnique<As>(std::move(object));
            held_ = &typeid(As);
            break;
        case form::exception:
            // An exception pointer cannot hold an object; it stays empty and the reader reports
            // the mismatch.
            break;
    }
}

}  // namespace ov::serialization
