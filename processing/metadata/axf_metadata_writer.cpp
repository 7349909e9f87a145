/*
 * Writes material metadata into an AxF document through the property definitions that serve each
 * key. setMaterialProperties reads the optional values and hands them to the typed setters, which
 * wrap them as MetaDataValue. From there setTyped or setEnumeration looks up the matching
 * definitions in all sets and calls writePropertyValue for those whose type fits. A definition of
 * the wrong type is logged and passed over, so one bad entry does not stop the rest. An empty
 * optional is still handed on as "no value", together with the overwrite flag.
 */
#include "processing/metadata/axf_metadata_writer.h"

#include <algorithm>
#include <cmath>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "libs/logging/log_message.h"
#include "processing/metadata/definition_sets.h"
#include "processing/utils/exceptions.h"

namespace Libraries::Materials::MetaData {

namespace {

// Replaces each "%s" in turn.
std::wstring fillText(const wchar_t* format, std::initializer_list<std::wstring> values) {
    std::wstring text = format;
    std::size_t from = 0;
    for (const std::wstring& value : values) {
        const std::size_t at = text.find(L"%s", from);
        // Surplus values are ignored, and a "%s" without a value stays in the text.
        if (at == std::wstring::npos) break;
        text.replace(at, 2, value);
        // Continues after the inserted value, so a "%s" inside a property name is not taken for
        // the next placeholder.
        from = at + value.size();
    }
    return text;
}

// boost's ISO extended text: "YYYY-MM-DDTHH:MM:SS", ".ffffff" only for a fraction; special
// values give boost's own words.
std::wstring dateTimeText(const boost::posix_time::ptime& time) {
    return boost::posix_time::to_iso_extended_wstring(time);
}

EMetaDataKey key(const wchar_t* name) { return EMetaDataKey(std::wstring(name)); }

}  // namespace

// The writer shares ownership of the document and the definition sets. The order of the sets is
// the order in which their properties are written.
AxFMetaDataWriter::AxFMetaDataWriter(std::shared_ptr<axf::AxFDocument> document_,
                                     std::vector<std::shared_ptr<AxFMetaDataDefinitions>> definitionSets_)
    : document(std::move(document_)), definitionSets(std::move(definitionSets_)) {}

// Each set contributes at most one property, so a key served by several sets yields several
// definitions and the setters write to every one that fits. A key no set knows gives an empty
// list, and the setters then do nothing, without a log entry.
std::vector<std::shared_ptr<AxFPropertyDefinition>> AxFMetaDataWriter::getDedicatedProperties(
    const EMetaDataKey& key) const {
    std::vector<std::shared_ptr<AxFPropertyDefinition>> out;
    for (const auto& set : definitionSets) {
        // A list may hold null sets: they serve nothing.
        if (!set) continue;
        if (auto property = set->getDedicatedProperty(key)) out.push_back(std::move(property));
    }
    return out;
}

// The type check comes before any look at the value, so a mismatch is logged even when the value
// is empty. Nothing is converted: an Integer definition does not accept a value sent as Decimal.
// The mismatch text needs one "%s" for the property name.
void AxFMetaDataWriter::setTyped(const EMetaDataKey& key, DataType type, const std::optional<MetaDataValue>& value,
                                 bool overwrite, const wchar_t* mismatch) {
    for (const auto& definition : getDedicatedProperties(key)) {
        if (definition->dataType == type)
            writePropertyValue(document, definition.get(), value, overwrite);
        else
            logError(fillText(mismatch, {definition->getAxFProperty()}));
    }
}

void AxFMetaDataWriter::setString(const EMetaDataKey& key, const std::optional<std::wstring>& value, bool overwrite) {
    std::optional<MetaDataValue> v;
    if (value) v = MetaDataValue(*value);
    setTyped(key, DataType::String, v, overwrite, L"The meta data property '%s' is not a string");
}

// The value travels as text, so only the DateTime type of the definition sets it apart from a
// plain string.
void AxFMetaDataWriter::setDateTime(const EMetaDataKey& key, const std::optional<boost::posix_time::ptime>& value,
                                    bool overwrite) {
    std::optional<MetaDataValue> v;
    if (value) v = MetaDataValue(dateTimeText(*value));
    setTyped(key, DataType::DateTime, v, overwrite, L"The meta data property '%s' is not a date/time value");
}

void AxFMetaDataWriter::setInteger(const EMetaDataKey& key, const std::optional<std::int32_t>& value, bool overwrite) {
    std::optional<MetaDataValue> v;
    if (value) v = MetaDataValue(*value);
    setTyped(key, DataType::Integer, v, overwrite, L"The meta data property '%s' is not an integer value");
}

// Floats belong to definitions of type Decimal.
void AxFMetaDataWriter::setFloat(const EMetaDataKey& key, const std::optional<float>& value, bool overwrite) {
    std::optional<MetaDataValue> v;
    if (value) v = MetaDataValue(*value);
    setTyped(key, DataType::Decimal, v, overwrite, L"The meta data property '%s' is not a float value");
}

void AxFMetaDataWriter::setColor(const EMetaDataKey& key, const std::optional<std::array<float, 3>>& value,
                                 bool overwrite) {
    std::optional<MetaDataValue> v;
    // The three components are copied in order, so the caller decides which color space they mean.
    if (value) v = MetaDataValue(axf::AxFDocVec3{(*value)[0], (*value)[1], (*value)[2]});
    setTyped(key, DataType::Color, v, overwrite, L"The meta data property '%s' is not a color value");
}

// Checks the class of the definition instead of its dataType, because hasValue is needed to ask
// which texts it allows. The unit is first turned into text through the table, for example cm into
// "cm", and that text is what gets written.
void AxFMetaDataWriter::setEnumeration(const EMetaDataKey& key, const std::optional<LengthUnit>& value,
                                       LengthUnitTable table, bool overwrite) {
    for (const auto& definition : getDedicatedProperties(key)) {
        const auto* enumeration = dynamic_cast<const AxFEnumerationDefinition*>(definition.get());
        if (enumeration == nullptr) {
            logError(fillText(L"The meta data property '%s' is not an enumeration", {definition->getAxFProperty()}));
            continue;
        }
        // Without a value there is nothing to look up, so the empty value goes straight to the
        // write.
        if (!value) {
            writePropertyValue(document, definition.get(), std::nullopt, overwrite);
            continue;
        }
        const auto pair = std::find_if(table.begin(), table.end(), [&](const auto& p) { return p.first == *value; });
        if (pair == table.end()) {
            logError(fillText(L"Enumeration value %s not found for meta data property '%s'",
                              {value->wstring(), definition->getAxFProperty()}));
            continue;
        }
        // A unit text that the definition does not list is skipped without a log entry, unlike a
        // unit missing from the table.
        if (enumeration->hasValue(pair->second))
            writePropertyValue(document, definition.get(), MetaDataValue(pair->second), overwrite);
    }
}

// Most values pass has_value() as the overwrite flag, so overwriting is asked for only when there
// is something to write. The exceptions are the colors, which always pass true, and the
// displacement unit and maximum, which always pass false.
void AxFMetaDataWriter::setMaterialProperties(const MaterialProperties& p) {
    const auto name = p.getMaterialName();
    setString(key(L"MaterialName"), name, name.has_value());

    const auto lab = p.getDominantColorLabD65();
    setColor(key(L"MaterialDominantColorLabD65"), lab, true);
    // The single components are written only for a present color. When it is missing, the combined
    // key above still receives an empty value, but the _L, _a and _b keys are not touched.
    if (lab) {
        setFloat(key(L"MaterialDominantColorLabD65_L"), (*lab)[0], true);
        setFloat(key(L"MaterialDominantColorLabD65_a"), (*lab)[1], true);
        setFloat(key(L"MaterialDominantColorLabD65_b"), (*lab)[2], true);
    }
    // MaterialDominantColorLabD50 stays unwritten.
    const auto rgb = [this](const wchar_t* base, const std::optional<MaterialProperties::Color>& color) {
        const std::wstring k = base;
        setColor(key(k.c_str()), color, true);
        if (!color) return;
        setInteger(key((k + L"_R").c_str()), colorComponentToInt((*color)[0]), true);
        setInteger(key((k + L"_G").c_str()), colorComponentToInt((*color)[1]), true);
        setInteger(key((k + L"_B").c_str()), colorComponentToInt((*color)[2]), true);
    };
    rgb(L"MaterialDominantColorRgbD65", p.getDominantColorRgbD65());
    rgb(L"MaterialDominantColorRgbD50", p.getDominantColorRgbD50());

    // Overwrite is off here even when a value is present.
    setEnumeration(key(L"MaterialDisplacementGeometricUnit"), p.getDisplacementUnit(), lengthUnitTable(), false);
    setFloat(key(L"MaterialDisplacementMaxValue"), p.getDisplacementMaxValue(), false);
    const auto sizeUnit = p.getSizeUnit();
    setEnumeration(key(L"MaterialSizeGeometricUnit"), sizeUnit, lengthUnitTable(), sizeUnit.has_value());
    const auto width = p.getWidth();
    const auto height = p.getHeight();
    setFloat(key(L"MaterialWidth"), width, width.has_value());
    setFloat(key(L"MaterialHeight"), height, height.has_value());

    struct MapKeys {
        MaterialProperties::Map map;
        const wchar_t* name;
    };
    for (const MapKeys& m : {MapKeys{MaterialProperties::Diffuse, L"Diffuse"},
                             MapKeys{MaterialProperties::Specular, L"Specular"},
                             MapKeys{MaterialProperties::Normal, L"Normal"},
                             MapKeys{MaterialProperties::Displacement, L"Displacement"},
                             MapKeys{MaterialProperties::Alpha, L"Alpha"},
                             MapKeys{MaterialProperties::Roughness, L"Roughness"}}) {
        // Builds the common start of the three keys of a map: Diffuse gives "MaterialDiffuseMap",
        // and with the suffix "MaterialDiffuseMapWidth". The names in the list above are therefore
        // part of the keys and must match the definitions.
        const std::wstring base = std::wstring(L"Material") + m.name + L"Map";
        const auto unit = p.getMapUnit(m.map);
        const auto w = p.getMapWidth(m.map);
        const auto h = p.getMapHeight(m.map);
        setEnumeration(key((base + L"GeometricUnit").c_str()), unit, lengthUnitTable(), unit.has_value());
        setFloat(key((base + L"Width").c_str()), w, w.has_value());
        setFloat(key((base + L"Height").c_str()), h, h.has_value());
    }
}

void AxFMetaDataWriter::logError(const std::wstring& text) {
    // The exception is only created to carry the text into the log message. It is not thrown, so
    // the caller's loop goes on with the next definition.
    const auto error = std::make_exception_ptr(Libraries::Basics::Exceptions::InternalException(text));
    logMessage(std::make_shared<ov::logging::LogMessage>(ov::logging::LogLevel::Error, error));
}

// Pairs each supported unit with its text in the metadata. A unit left out here makes
// setEnumeration log an error and write nothing for it.
AxFMetaDataWriter::LengthUnitTable AxFMetaDataWriter::lengthUnitTable() {
    const auto unit = [](ELengthUnitBase::value_type v) {
        LengthUnit u;
        u.assign(v);
        return u;
    };
    // The last text uses the micro sign U+00B5, which is a different character from the Greek
    // letter mu U+03BC, although they look alike.
    return {{unit(ELengthUnitBase::m), L"m"},
            {unit(ELengthUnitBase::cm), L"cm"},
            {unit(ELengthUnitBase::mm), L"mm"},
            {unit(ELengthUnitBase::um), L"\u00b5m"}};
}

// Maps 0..1 to 0..255, rounding to nearest by adding a half before truncating: 0.5 gives 127.5 +
// 0.5 = 128, and 1.0 gives 255.5, cut to 255.
std::int32_t AxFMetaDataWriter::colorComponentToInt(float component) {
    // Clamped before the conversion: an out-of-range float has no integer to truncate to.
    const float n = std::trunc(component * 255.0f + 0.5f);
    // NaN needs its own test because it compares false with both limits and would otherwise reach
    // the cast. Negative results become 0, and anything above 255, infinity included, becomes 255.
    if (std::isnan(n) || n < 0.0f) return 0;
    return n > 255.0f ? 255 : static_cast<std::int32_t>(n);
}

}  // namespace Libraries::Materials::MetaData
