// The typed key-value store that parameterises an import: per key one plain value, the list of
// values a user may choose from, and a separate slot for shared objects (reference samples).
//
// The store is a value type: copied and destroyed as a whole, with no lock; one thread uses it
// at a time. Keys of the std::string instance compare as bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ov::measurement {
class Measurement;
class Sample;
}  // namespace ov::measurement

namespace KORVELT::utils {

// A plain setting; the alternatives' order is the archived variant index.
using SettingValue =
    std::variant<std::int32_t, float, std::vector<std::int32_t>, std::vector<float>, bool, std::wstring>;

// An object setting: a measurement (which no setting of this system holds) or a sample.
using SettingObject = std::variant<std::shared_ptr<ov::measurement::Measurement>,
                                   std::shared_ptr<const ov::measurement::Sample>>;

// Either kind: the six plain alternatives, then the two object alternatives (6 and 7).
using AnySettingValue =
    std::variant<std::int32_t, float, std::vector<std::int32_t>, std::vector<float>, bool, std::wstring,
                 std::shared_ptr<ov::measurement::Measurement>, std::shared_ptr<const ov::measurement::Sample>>;

template <class Key>
class DynamicSettings {
public:
    using ValueMap = std::map<Key, SettingValue>;
    using ChoiceMap = std::map<Key, std::vector<SettingValue>>;
    using ObjectMap = std::map<Key, SettingObject>;

    // Inserts or replaces the key's value; its alternative becomes the given one's.
    void setValue(const Key& key, const SettingValue& value);
    // Plain alternatives go to the values, object alternatives (kind kept) to the objects.
    void set(const Key& key, const AnySettingValue& value);
    // Objects first, then values; `value` is left alone when the key is in neither.
    bool getAny(const Key& key, AnySettingValue& value) const;
    // Values only.
    bool lookup(const Key& key, SettingValue& value) const;

    // The value when the key holds exactly that alternative; nothing is converted (an integer
    // stored under a float key reads as absent).
    std::optional<std::int32_t> getInt(const Key& key) const;
    std::optional<bool> getBool(const Key& key) const;
    std::optional<float> getFloat(const Key& key) const;
    std::optional<std::wstring> get(const Key& key) const;
    std::optional<std::vector<float>> getFloatVector(const Key& key) const;

    // The key's value, inserted as the integer 0 when absent.
    SettingValue& valueRef(const Key& key);
    // The key's choices in the order added, inserted empty when absent.
    std::vector<SettingValue>& choicesRef(const Key& key);

    void setObject(const Key& key, std::shared_ptr<const ov::measurement::Sample> sample);
    // Null unless the key's object is a sample.
    std::shared_ptr<const ov::measurement::Sample> getSampleObject(const Key& key) const;

    // The three maps as they stand, for the archive records of the sources.
    const ValueMap& values() const { return m_values; }
    const ChoiceMap& choices() const { return m_choices; }
    const ObjectMap& objects() const { return m_objects; }

private:
    template <class T>
    std::optional<T> getAlternative(const Key& key) const;

    ValueMap m_values;
    ChoiceMap m_choices;
    ObjectMap m_objects;
};

extern template class DynamicSettings<std::string>;

}  // namespace KORVELT::utils
