// Definitions of the SmartEnum members that touch the dictionary. Included only by the source
// file that instantiates an instance explicitly (`template class ov::SmartEnum<Base>;`).
#pragma once

#include "libs/measurement/common/smart_enum.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "libs/base/string_conversion.h"

namespace ov {
namespace detail {

// Owns the entries that SmartEnum values point to. Entries are never removed or replaced, so a
// pointer handed out stays valid as long as the dictionary lives, and equal keys share one entry.
// The keys passed in must be distinct, as known_ points at entries that byKey_ owns.
template <class ValueType, std::size_t N>
class EnumerandDictionary {
public:
    using Entry = Enumerand<ValueType>;

    explicit EnumerandDictionary(const std::array<std::string, N>& keys) {
        byKey_.reserve(N);
        for (std::size_t i = 0; i < N; ++i) {
            auto entry = std::make_unique<Entry>(Entry{latin1_to_wstring(keys[i]), static_cast<ValueType>(i)});
            // Taken before the unique_ptr is moved. The entry itself stays at its place on the
            // heap, also when the map rehashes.
            known_[i] = entry.get();
            byKey_.emplace(entry->key, std::move(entry));
        }
    }

    // No range check here: value must be below N, which SmartEnum::assign makes sure of.
    const Entry* known(std::size_t value) const {
        std::shared_lock lock(mutex_);
        return known_[value];
    }

    // Lookups share the lock; only a new unknown key takes it exclusively, and looks again
    // then, so two threads that meet the same new key get the same entry.
    const Entry* find(const std::wstring& key) {
        {
            std::shared_lock lock(mutex_);
            const auto it = byKey_.find(key);
            if (it != byKey_.end()) return it->second.get();
        }
        std::unique_lock lock(mutex_);
        // Inserts an empty slot if the key is still missing; a filled one means another thread
        // came first. A new entry gets the value N, one past the last known index.
        auto& slot = byKey_[key];
        if (!slot) slot = std::make_unique<Entry>(Entry{key, static_cast<ValueType>(N)});
        return slot.get();
    }

private:
    mutable std::shared_mutex mutex_;
    std::array<const Entry*, N> known_{};
    std::unordered_map<std::wstring, std::unique_ptr<Entry>> byKey_;
};

template <class Base>
std::array<std::string, std::size(Base::keys)> smartEnumKeys() {
    std::array<std::string, std::size(Base::keys)> keys;
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = std::string(Base::keys[i]);
    return keys;
}

}  // namespace detail

// A constant initializer, so it takes effect before any dynamic initialization and cannot
// overwrite a pointer set during start-up.
template <class Base>
detail::EnumerandDictionary<typename SmartEnum<Base>::value_type, SmartEnum<Base>::knownCount>*
    SmartEnum<Base>::dictionary_ = nullptr;

// Builds the dictionary while the program starts. The braces select the overload that returns a
// bool. Static objects in other source files may be initialized earlier, so the assign functions
// call ensureInitialized as well.
template <class Base>
const bool SmartEnum<Base>::loaded_ = SmartEnum<Base>::ensureInitialized({});

template <class Base>
void SmartEnum<Base>::initialize() {
    // Destroyed at process exit; a failure leaves it unbuilt, so a later call tries again.
    static detail::EnumerandDictionary<value_type, knownCount> dictionary(detail::smartEnumKeys<Base>());
    dictionary_ = &dictionary;
}

template <class Base>
void SmartEnum<Base>::ensureInitialized() {
    static std::once_flag once;
    // Also makes the written dictionary_ visible to each thread that returns from here, so the
    // plain pointer can be read afterwards without a lock.
    std::call_once(once, &SmartEnum::initialize);
}

template <class Base>
bool SmartEnum<Base>::ensureInitialized(std::initializer_list<const char*>) {
    ensureInitialized();
    return true;
}

template <class Base>
SmartEnum<Base>::SmartEnum(const std::wstring& key) {
    assign(key);
}

template <class Base>
void SmartEnum<Base>::assign(const std::wstring& key) {
    // An empty key means no value and never becomes a dictionary entry.
    if (key.empty()) {
        enumerand_ = nullptr;
        return;
    }
    ensureInitialized();
    enumerand_ = dictionary_->find(key);
}

template <class Base>
void SmartEnum<Base>::assign(value_type v) {
    // Compared as a signed number so that negative values are caught. With three known keys, 2
    // selects the last one, while -1 and 3 give the empty value.
    const auto n = static_cast<long long>(v);
    if (n < 0 || n >= static_cast<long long>(knownCount)) {
        enumerand_ = nullptr;
        return;
    }
    ensureInitialized();
    enumerand_ = dictionary_->known(static_cast<std::size_t>(n));
}

template <class Base>
std::string SmartEnum<Base>::string() const {
    // Lossy: characters outside ASCII become "?", so different keys can give the same text.
    return enumerand_ ? to_plain_ascii_string(enumerand_->key, '?') : std::string();
}

template <class Base>
std::vector<SmartEnum<Base>> SmartEnum<Base>::allKnownValues() {
    std::vector<SmartEnum> values(knownCount);
    for (std::size_t i = 0; i < knownCount; ++i) values[i].assign(static_cast<value_type>(i));
    return values;
}

template <class Base>
const std::wstring& SmartEnum<Base>::emptyKey() {
    static const std::wstring empty;
    return empty;
}

// Known values come first, by index, then unknown ones by key, then empty ones. Two empty values
// are equivalent, since the first test returns false for both orders, as sorting requires.
template <class Base>
bool SmartEnum<Base>::less(const SmartEnum& a, const SmartEnum& b) {
    if (!a.enumerand_) return false;
    if (!b.enumerand_) return true;
    // Unknown entries share one value, so the keys decide, as UTF-16 units whatever the width of
    // wchar_t: U+1F600 starts with D83D and sorts before U+FF5E.
    if (a.enumerand_->value == unknownValue && b.enumerand_->value == unknownValue)
        return to_u16string(a.enumerand_->key) < to_u16string(b.enumerand_->key);
    return static_cast<long long>(a.enumerand_->value) < static_cast<long long>(b.enumerand_->value);
}

}  // namespace ov
