// The accessor families of the CxF3 document classes, written once here so that every member
// offers the same forms:
//   value            get_X, set_X (returns an elmx_error, 0)
//   optional value   isset_X, get_X, set_X, unset_X
//   enumeration      isset_X, getenum_X, setenum_X (true for 0 to Count; 0 unsets)
//   element          get_X (read-only and writable), assign_X
//   optional element isset_X, get_X (read-only; writable creates it), assign_X, unset_X
//   sequence         size_X, get_X(index), append_X (adds a default element), back_X, assign_X
//                    (copies in at index 0), clear_X
// A read-only get_ of an unset member gives a default value that lives as long as the process.
// Sequences are deques, so references to their elements survive later appends.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "processing/measurementexchange/lmx_runtime.h"

// Generates the members and accessors of document classes as text inside a class body, one line
// per member. Each block opens its own public section and ends private, so whatever follows a use
// in the class is private until another access label. The storage declaration comes last without a
// semicolon, so the use supplies it. Callers fill a document through set_, assign_, append_ or a
// writable get_, and read it through the const forms. A plain value like this one has no unset
// state: it starts value-initialised, so a number reads 0 before the first set_.
#define CC_VALUE(Type, Name)                                                      \
public:                                                                           \
    const Type& get_##Name() const { return Name##_; }                            \
    lmx::elmx_error set_##Name(const Type& value) {                               \
        Name##_ = value;                                                          \
        return lmx::ELMX_OK;                                                      \
    }                                                                             \
                                                                                  \
private:                                                                          \
    Type Name##_ {}

// The forms every optional member has; the storage comes last, private.
#define CC_OPTIONAL_MEMBER(Type, Name)                                            \
public:                                                                           \
    bool isset_##Name() const { return Name##_.has_value(); }                     \
    const Type& get_##Name() const {                                              \
        static const Type unset{};                                                \
        return Name##_ ? *Name##_ : unset;                                        \
    }                                                                             \
    void unset_##Name() { Name##_.reset(); }                                      \
                                                                                  \
private:                                                                          \
    std::optional<Type> Name##_

// Being set is kept apart from the value: after set_X(0) on a number, isset_X is true and get_X
// gives 0; after unset_X, get_X still gives 0 but isset_X is false. Code that must tell the two
// apart has to ask isset_X first. CC_OPTIONAL_MEMBER closes the block because it ends private with
// the storage. A reference from get_X to a set value ends with unset_X, while one taken when unset
// keeps showing the default even after a later set_X.
#define CC_OPTIONAL_VALUE(Type, Name)                                             \
public:                                                                           \
    lmx::elmx_error set_##Name(const Type& value) {                               \
        Name##_ = value;                                                          \
        return lmx::ELMX_OK;                                                      \
    }                                                                             \
    CC_OPTIONAL_MEMBER(Type, Name)

// The number 0 is kept for unset, so the choices count from 1 and there is no separate unset_
// form. With a Count of 3, setenum_X takes 0, 1, 2 and 3, while -1 and 4 return false and leave
// the former number in place. A caller that ignores the result therefore keeps the old choice
// without notice. Count must match the number of texts the enumeration has, or a valid choice is
// refused or a number without a text gets in.
#define CC_ENUM(Name, Count)                                                      \
public:                                                                           \
    bool isset_##Name() const { return Name##_ != 0; }                            \
    int getenum_##Name() const { return Name##_; }                                \
    bool setenum_##Name(int value) {                                              \
        if (value < 0 || value > (Count)) return false;                           \
        Name##_ = value;                                                          \
        return true;                                                              \
    }                                                                             \
                                                                                  \
private:                                                                          \
    int Name##_ = 0

// The element is part of its owner and exists from construction, so there is no isset_ form to say
// whether a document contained it. The constness of the owner picks the overload: a const owner
// gives a read-only reference, any other gives one through which nested members can be changed in
// place. Both references last only as long as the owner. Type must be complete here, since it is
// held by value, and assign_X replaces the whole element with a copy.
#define CC_ELEMENT(Type, Name)                                                    \
public:                                                                           \
    const Type& get_##Name() const { return Name##_; }                            \
    Type& get_##Name() { return Name##_; }                                        \
    lmx::elmx_error assign_##Name(const Type& value) {                            \
        Name##_ = value;                                                          \
        return lmx::ELMX_OK;                                                      \
    }                                                                             \
                                                                                  \
private:                                                                          \
    Type Name##_ {}

// On an owner that is not const, get_X picks the creating overload even when the caller only wants
// to read: an unset element then becomes a default one and isset_X turns true. Read through a
// const reference, or test isset_X first, to leave the document as it was. Calling get_X again
// returns the same element and keeps its content. assign_X on a set element copies into it, so
// earlier references stay valid and see the new content; unset_X ends them.
#define CC_OPTIONAL_ELEMENT(Type, Name)                                           \
public:                                                                           \
    Type& get_##Name() {                                                          \
        if (!Name##_) Name##_.emplace();                                          \
        return *Name##_;                                                          \
    }                                                                             \
    lmx::elmx_error assign_##Name(const Type& value) {                            \
        Name##_ = value;                                                          \
        return lmx::ELMX_OK;                                                      \
    }                                                                             \
    CC_OPTIONAL_MEMBER(Type, Name)

// To add an element, call append_X and then fill it through back_X. back_X needs at least one
// element, because back on an empty deque is undefined, whereas get_X with an index past the end
// throws std::out_of_range. assign_X touches the first element only: an empty sequence grows to
// size 1, and one of three elements keeps its size and its second and third. Call clear_X first
// when the given value should be the only one. clear_X ends every reference to an element.
#define CC_SEQUENCE(Type, Name)                                                   \
public:                                                                           \
    std::size_t size_##Name() const { return Name##_.size(); }                    \
    const Type& get_##Name(std::size_t index) const { return Name##_.at(index); } \
    Type& get_##Name(std::size_t index) { return Name##_.at(index); }             \
    lmx::elmx_error append_##Name() {                                             \
        Name##_.emplace_back();                                                   \
        return lmx::ELMX_OK;                                                      \
    }                                                                             \
    const Type& back_##Name() const { return Name##_.back(); }                    \
    Type& back_##Name() { return Name##_.back(); }                                \
    lmx::elmx_error assign_##Name(const Type& value) {                            \
        if (Name##_.empty()) Name##_.emplace_back();                              \
        Name##_.front() = value;                                                  \
        return lmx::ELMX_OK;                                                      \
    }                                                                             \
    void clear_##Name() { Name##_.clear(); }                                      \
                                                                                  \
private:                                                                          \
    std::deque<Type> Name##_

// A list of simple values (the numbers of a spectrum): append_ takes the value.
#define CC_VALUE_LIST(Type, Name)                                                 \
public:                                                                           \
    std::size_t size_##Name() const { return Name##_.size(); }                    \
    const Type& get_##Name(std::size_t index) const { return Name##_.at(index); } \
    lmx::elmx_error append_##Name(const Type& value) {                            \
        Name##_.push_back(value);                                                 \
        return lmx::ELMX_OK;                                                      \
    }                                                                             \
    void clear_##Name() { Name##_.clear(); }                                      \
                                                                                  \
private:                                                                          \
    std::deque<Type> Name##_
