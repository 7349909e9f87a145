/*
 * Keeps plain values, choice lists and shared objects in three separate maps, so one key may have
 * an entry in each. A write touches only the map it concerns, and the typed getters share one
 * exact-type lookup in the value map.
 */
#include "processing/import/dynamic_settings.h"

#include <utility>

namespace KORVELT::utils {

template <class Key>
void DynamicSettings<Key>::setValue(const Key& key, const SettingValue& value) {
    valueRef(key) = value;
}

// Storing into one map does not erase the key from the other. After a sample and then the integer
// 5 under the same key, getAny still gives the sample while getInt gives 5.
template <class Key>
void DynamicSettings<Key>::set(const Key& key, const AnySettingValue& value) {
    std::visit(
        [&](const auto& alternative) {
            using T = std::decay_t<decltype(alternative)>;
            // Decided at compile time for each alternative, because neither map's variant can hold
            // the other's types and the branch not taken would not compile.
            if constexpr (std::is_same_v<T, std::shared_ptr<ov::measurement::Measurement>> ||
                          std::is_same_v<T, std::shared_ptr<const ov::measurement::Sample>>)
                m_objects[key] = SettingObject(std::in_place_type<T>, alternative);
            else
                m_values[key] = SettingValue(std::in_place_type<T>, alternative);
        },
        value);
}

template <class Key>
bool DynamicSettings<Key>::getAny(const Key& key, AnySettingValue& value) const {
    const auto toAny = [&](const auto& alternative) {
        using T = std::decay_t<decltype(alternative)>;
        // Selecting by type rather than index matters because the indices differ: a sample is
        // alternative 1 of SettingObject but 7 of AnySettingValue.
        value.template emplace<T>(alternative);
    };
    if (const auto object = m_objects.find(key); object != m_objects.end()) {
        std::visit(toAny, object->second);
        return true;
    }
    if (const auto plain = m_values.find(key); plain != m_values.end()) {
        std::visit(toAny, plain->second);
        return true;
    }
    return false;
}

template <class Key>
bool DynamicSettings<Key>::lookup(const Key& key, SettingValue& value) const {
    const auto found = m_values.find(key);
    if (found == m_values.end()) return false;
    value = found->second;
    return true;
}

template <class Key>
template <class T>
std::optional<T> DynamicSettings<Key>::getAlternative(const Key& key) const {
    const auto found = m_values.find(key);
    if (found == m_values.end()) return std::nullopt;
    // get_if gives null for another alternative where std::get would throw, so callers cannot tell
    // a missing key from one of another type.
    if (const T* value = std::get_if<T>(&found->second)) return *value;
    return std::nullopt;
}

template <class Key>
std::optional<std::int32_t> DynamicSettings<Key>::getInt(const Key& key) const {
    return getAlternative<std::int32_t>(key);
}

template <class Key>
std::optional<bool> DynamicSettings<Key>::getBool(const Key& key) const {
    return getAlternative<bool>(key);
}

template <class Key>
std::optional<float> DynamicSettings<Key>::getFloat(const Key& key) const {
    return getAlternative<float>(key);
}

template <class Key>
std::optional<std::wstring> DynamicSettings<Key>::get(const Key& key) const {
    return getAlternative<std::wstring>(key);
}

template <class Key>
std::optional<std::vector<float>> DynamicSettings<Key>::getFloatVector(const Key& key) const {
    return getAlternative<std::vector<float>>(key);
}

template <class Key>
SettingValue& DynamicSettings<Key>::valueRef(const Key& key) {
    // try_emplace leaves an existing value untouched, and the map keeps the returned reference
    // valid while further keys are inserted.
    return m_values.try_emplace(key, SettingValue(std::int32_t{0})).first->second;
}

template <class Key>
std::vector<SettingValue>& DynamicSettings<Key>::choicesRef(const Key& key) {
    return m_choices[key];
}

template <class Key>
void DynamicSettings<Key>::setObject(const Key& key, std::shared_ptr<const ov::measurement::Sample> sample) {
    m_objects[key] = SettingObject(std::in_place_index<1>, std::move(sample));
}

template <class Key>
std::shared_ptr<const ov::measurement::Sample> DynamicSettings<Key>::getSampleObject(const Key& key) const {
    const auto found = m_objects.find(key);
    if (found == m_objects.end()) return nullptr;
    // Index 1 must stay the sample alternative of SettingObject, as setObject writes by the same
    // index. A stored null sample reads like an absent one.
    if (const auto* sample = std::get_if<1>(&found->second)) return *sample;
    return nullptr;
}

// The member templates are defined only in this file, so another key type needs its own
// instantiation here.
template class DynamicSettings<std::string>;

}  // namespace KORVELT::utils
