// String-keyed enumerations: a value is one of a fixed list of known keys, a key outside that
// list (kept, so that files and peers never lose it), or unset.
//
// Each instance has one dictionary per process. The members that touch it are defined in
// smart_enum_impl.h and instantiated explicitly by the library that owns the instance (the
// header of the instance declares `extern template class ov::SmartEnum<Base>;`), so every
// shared library of the process uses the same dictionary.
//
// `Base` supplies `value_type`, an enumeration whose N enumerators are 0 .. N-1, and `keys`, a
// constexpr array of the N Latin-1 key texts in enumerator order.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace ov {

namespace detail {

// One entry of a dictionary; created once, never moved or freed while the process runs, so its
// address is its identity.
template <class ValueType>
struct Enumerand {
    std::wstring key;
    ValueType value;
};

template <class ValueType, std::size_t N>
class EnumerandDictionary;

}  // namespace detail

template <class Base>
class SmartEnum {
public:
    using value_type = typename Base::value_type;
    using Enumerand = detail::Enumerand<value_type>;
    static constexpr std::size_t knownCount = std::size(Base::keys);
    // Reported by value() for an unset object and for a key outside the list.
    static constexpr value_type unknownValue = static_cast<value_type>(knownCount);

    SmartEnum() = default;
    SmartEnum(std::nullptr_t) {}
    SmartEnum(const SmartEnum&) = default;
    SmartEnum& operator=(const SmartEnum&) = default;
    SmartEnum(const std::wstring& key);

    void assign(const SmartEnum& other) { enumerand_ = other.enumerand_; }
    void assign(const std::wstring& key);
    void assign(value_type value);
    void reset() { enumerand_ = nullptr; }

    bool isSet() const { return enumerand_ != nullptr; }
    bool isKnownValue() const { return enumerand_ && enumerand_->value != unknownValue; }
    bool isSetButUnknown() const { return enumerand_ && enumerand_->value == unknownValue; }

    value_type value() const { return enumerand_ ? enumerand_->value : unknownValue; }
    operator value_type() const { return value(); }

    const std::wstring& wstring() const { return enumerand_ ? enumerand_->key : emptyKey(); }
    operator const std::wstring&() const { return wstring(); }
    std::string string() const;

    static std::vector<SmartEnum> allKnownValues();

    friend bool operator==(const SmartEnum& a, const SmartEnum& b) { return a.enumerand_ == b.enumerand_; }
    friend bool operator!=(const SmartEnum& a, const SmartEnum& b) { return !(a == b); }
    friend bool operator<(const SmartEnum& a, const SmartEnum& b) { return less(a, b); }
    friend bool operator>(const SmartEnum& a, const SmartEnum& b) { return less(b, a); }
    friend bool operator<=(const SmartEnum& a, const SmartEnum& b) { return !less(b, a); }
    friend bool operator>=(const SmartEnum& a, const SmartEnum& b) { return !less(a, b); }

    friend bool operator==(const SmartEnum& a, value_type v) { return a.number() == static_cast<long long>(v); }
    friend bool operator!=(const SmartEnum& a, value_type v) { return a.number() != static_cast<long long>(v); }
    friend bool operator<(const SmartEnum& a, value_type v) { return a.number() < static_cast<long long>(v); }
    friend bool operator<=(const SmartEnum& a, value_type v) { return a.number() <= static_cast<long long>(v); }
    friend bool operator>(const SmartEnum& a, value_type v) { return a.number() > static_cast<long long>(v); }
    friend bool operator>=(const SmartEnum& a, value_type v) { return a.number() >= static_cast<long long>(v); }

    // Internal: build the dictionary once; the key-list form lets a static member of the
    // instance build it while the library loads.
    static void initialize();
    static void ensureInitialized();
    static bool ensureInitialized(std::initializer_list<const char*> keys);

private:
    long long number() const { return static_cast<long long>(value()); }
    static bool less(const SmartEnum& a, const SmartEnum& b);
    static const std::wstring& emptyKey();

    const Enumerand* enumerand_ = nullptr;

    static detail::EnumerandDictionary<value_type, knownCount>* dictionary_;
    static const bool loaded_;
};

}  // namespace ov
