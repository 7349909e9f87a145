/*
 * Looks up the expected data type of a metadata key in a constant table indexed by the key's
 * number, and turns data types and keys into display names. The enum and its name list in the
 * header and the table here share one order, so a key added to one needs the same position in the
 * others. The listing of keys also relies on that numbering having no gaps.
 */
#include "axf/metadata_keys.h"

#include "libs/measurement/common/detail/smart_enum_impl.h"

// The header declares both instantiations extern, so sources including it expect to find them here
// when linking; without these lines their symbols stay unresolved.
template class ov::SmartEnum<Libraries::Materials::EMaterialTypeBase>;
template class ov::SmartEnum<Libraries::Materials::MetaData::EMetaDataKeyBase>;

namespace Libraries::Materials::MetaData {

namespace {

using K = EMetaDataKeyBase;
using T = DataType;

// The expected type of each key in key order; no value for the keys without one.
constexpr std::array<std::optional<DataType>, 67> kKeyTypes = {
    T::DateTime,                                                              // CreationTimeStamp
    T::String,      T::String,      T::String,      T::String,  T::String,    // Device*
    T::String,                                                                // EncoderVersion
    T::Enumeration, T::Enumeration, T::Enumeration, T::Enumeration,           // 7-10
    T::Enumeration, T::Enumeration, T::Enumeration, T::Enumeration,           // 11-14
    T::Decimal,                                                               // ProcessingSampleThickness
    T::Boolean,     T::Enumeration, T::Boolean,     T::Boolean,               // 16-19
    T::Enumeration, T::Enumeration, T::Boolean,     T::Boolean,               // 20-23
    T::Enumeration, T::Enumeration, T::String,                                // 24-26
    T::Boolean,     T::DateTime,    T::String,                                // Approved, ApprovalDate, MaterialName
    T::Color,       T::Decimal,     T::Decimal,     T::Decimal,               // LabD65 and L, a, b
    T::Color,                                                                 // LabD50
    T::Color,       T::Integer,     T::Integer,     T::Integer,               // RgbD65 and R, G, B
    T::Color,       T::Integer,     T::Integer,     T::Integer,               // RgbD50 and R, G, B
    T::Enumeration, T::Decimal,                                               // displacement unit, max value
    T::Enumeration, T::Decimal,     T::Decimal,                               // size unit, width, height
    T::Enumeration, T::Decimal,     T::Decimal,                               // diffuse map
    T::Enumeration, T::Decimal,     T::Decimal,                               // specular map
    T::Enumeration, T::Decimal,     T::Decimal,                               // displacement map
    T::Enumeration, T::Decimal,     T::Decimal,                               // normal map
    T::Enumeration, T::Decimal,     T::Decimal,                               // alpha map
    T::Enumeration, T::Decimal,     T::Decimal,                               // roughness map
    std::nullopt,                                                             // SubMaterialsList
};

// Ties the last key to the last of the 67 entries, so a key inserted in the enum alone stops the
// build. Two swapped entries still pass, as does a table with too few initialisers, whose tail
// would be empty optionals.
static_assert(K::SubMaterialsList == 66);

}  // namespace

std::wstring getDataTypeName(DataType type) {
    switch (type) {
        case DataType::String: return L"String";
        case DataType::DateTime: return L"DateTime";
        case DataType::Boolean: return L"Boolean";
        case DataType::Integer: return L"Integer";
        case DataType::Decimal: return L"Decimal";
        case DataType::Enumeration: return L"Enumeration";
        case DataType::Structure: return L"Structure";
        // Color arrives here, as does a number cast from outside the enum.
        default: return L"?";
    }
}

std::optional<DataType> getDedicatedKeyDataType(const MetaDataKey& key) {
    // This check must come first because the array access below has no bounds check. MaterialName,
    // number 29, reads String; SubMaterialsList passes the check and reads the empty entry at 66.
    if (!key.isKnownValue()) return std::nullopt;
    return kKeyTypes[static_cast<std::size_t>(key.value())];
}

std::vector<MetaDataKey> getAllMetaDataKeys() {
    std::vector<MetaDataKey> keys(MetaDataKey::knownCount);
    // Every index is taken as a key number, which holds while the enum counts up from 0 without
    // explicit values.
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i].assign(static_cast<K::value_type>(i));
    return keys;
}

std::wstring getMetaDataKeyName(const MetaDataKey& key) { return key.wstring(); }

}  // namespace Libraries::Materials::MetaData
