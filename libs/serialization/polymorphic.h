// Polymorphic archiving: objects held through a base class are written with a type index in
// front of their record, and strategies turn a class into an index and back.
//
//   PolymorphicArchiving<Base, std::tuple<D1, ..., Dn>>   n indices, one per listed class
//   ExceptionArchiving<E1, ..., En>                       n exception classes in a std::exception_ptr
//   CombinedArchiving                                     children share one index space
//
// Writing: `archiver.writePolymorphic<Base>(object)`, or `archiver.write(pointer)` for a
// nullable or ov::not_null pointer (flag byte first). Reading:
// `unarchiver.readPolymorphicPointer(pointer)`, or `unarchiver.read(pointer)` with the flag.
// Indices start at 1 in the archiver's combined strategy; 0 is a null pointer and all ones an
// object of the base type itself (followed by its size tag).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "libs/serialization/archiver.h"
#include "libs/serialization/archiving_strategy.h"

namespace ov::serialization {

namespace detail {
[[noreturn]] void throwExpectedGot(const std::type_info& requested, const std::type_info& created);
}

template <class Base, class Derived>
class PolymorphicArchiving;

// One base class and an ordered list of derived classes, each an archivable class that can be
// created empty for reading. The index of Di is first + i - 1. A class derived from a listed
// class but not listed itself is not handled when written through the base.
template <class Base, class... D>
class PolymorphicArchiving<Base, std::tuple<D...>> : public ArchivingStrategy {
    static_assert((std::is_base_of_v<Base, D> && ...), "every listed class derives from the base");

public:
    bool write(Archiver& archiver, const object_view& view, std::uint64_t first) const override {
        return writeAt(archiver, view, first, std::index_sequence_for<D...>{});
    }

    bool read(Unarchiver& unarchiver, read_request& request, std::uint64_t first) const override {
        if (request.index < first || request.index - first >= sizeof...(D)) return false;
        return readAt(unarchiver, request, request.index - first, std::index_sequence_for<D...>{});
    }

    std::uint64_t getTypeCount() const override { return sizeof...(D); }

private:
    template <std::size_t... I>
    static bool writeAt(Archiver& archiver, const object_view& view, std::uint64_t first, std::index_sequence<I...>) {
        return (writeOne<D>(archiver, view, first + I) || ...);
    }

    template <class Di>
    static bool writeOne(Archiver& archiver, const object_view& view, std::uint64_t index) {
        const Di* object = nullptr;
        if (view.requested == typeid(Base) && view.dynamic == typeid(Di)) {
            object = detail::downcast<const Di>(static_cast<const Base*>(view.object));
        } else if (view.requested == typeid(Di)) {
            object = static_cast<const Di*>(view.object);
        }
        if (object == nullptr) return false;
        archiver.write(index);
        archiver.writeRecord<Di>(*object);
        return true;
    }

    template <std::size_t... I>
    static bool readAt(Unarchiver& unarchiver, read_request& request, std::uint64_t position, std::index_sequence<I...>) {
        return ((position == I && readOne<D>(unarchiver, request)) || ...);
    }

    template <class Di>
    static bool readOne(Unarchiver& unarchiver, read_request& request) {
        auto object = ArchiveAccess::create<Di>();
        unarchiver.readRecord<Di>(*object);
        if (request.requested == typeid(Base)) {
            request.output.set<Base>(std::move(object));
        } else if (request.requested == typeid(Di)) {
            request.output.set<Di>(std::move(object));
        } else {
            detail::throwExpectedGot(request.requested, typeid(Di));
        }
        return true;
    }
};

// Exception classes carried in a std::exception_ptr, each default-constructible with a
// versioned record. Writing rethrows the exception and takes the first listed class that
// catches it, so a more derived class must be listed before its base. Reading makes a
// std::exception_ptr holding a copy of the class read.
template <class... E>
class ExceptionArchiving : public ArchivingStrategy {
public:
    bool write(Archiver& archiver, const object_view& view, std::uint64_t first) const override {
        if (view.requested != typeid(std::exception_ptr)) return false;
        const auto& exception = *static_cast<const std::exception_ptr*>(view.object);
        if (!exception) return false;
        return writeAt(archiver, exception, first, std::index_sequence_for<E...>{});
    }

    bool read(Unarchiver& unarchiver, read_request& request, std::uint64_t first) const override {
        if (request.requested != typeid(std::exception_ptr)) return false;
        if (request.index < first || request.index - first >= sizeof...(E)) return false;
        return readAt(unarchiver, request, request.index - first, std::index_sequence_for<E...>{});
    }

    std::uint64_t getTypeCount() const override { return sizeof...(E); }

private:
    template <std::size_t... I>
    static bool writeAt(Archiver& archiver, const std::exception_ptr& exception, std::uint64_t first,
                        std::index_sequence<I...>) {
        return (writeOne<E>(archiver, exception, first + I) || ...);
    }

    template <class Ei>
    static bool writeOne(Archiver& archiver, const std::exception_ptr& exception, std::uint64_t index) {
        try {
            std::rethrow_exception(exception);
        } catch (const Ei& caught) {
            archiver.write(index);
            archiver.writeRecord<Ei>(caught);
            return true;
        } catch (...) {
        }
        return false;
    }

    template <std::size_t... I>
    static bool readAt(Unarchiver& unarchiver, read_request& request, std::uint64_t position, std::index_sequence<I...>) {
        return ((position == I && readOne<E>(unarchiver, request)) || ...);
    }

    template <class Ei>
    static bool readOne(Unarchiver& unarchiver, read_request& request) {
        Ei exception = ArchiveAccess::make<Ei>();
        unarchiver.readRecord<Ei>(exception);
        request.output.setException(std::make_exception_ptr(exception));
        return true;
    }
};

}  // namespace ov::serialization
