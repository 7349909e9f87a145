// Puts typed values for the well-known metadata keys into a material's metadata document,
// through every definition set that serves the key. Mismatches go to logMessage, never stop
// the writing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "processing/materials/length_unit.h"
#include "processing/materials/material_properties.h"
#include "processing/metadata/metadata_definitions.h"

namespace boost::posix_time {
class ptime;
}

namespace ov::logging {
class LogMessage;
}

namespace Libraries::Materials::MetaData {

class AxFMetaDataDefinitions;

class AxFMetaDataWriter {
public:
    using LengthUnitTable = std::vector<std::pair<LengthUnit, std::wstring>>;

    AxFMetaDataWriter(std::shared_ptr<axf::AxFDocument> document,
                      std::vector<std::shared_ptr<AxFMetaDataDefinitions>> definitionSets);

    boost::signals2::signal<void(std::shared_ptr<ov::logging::LogMessage>)> logMessage;

    std::vector<std::shared_ptr<AxFPropertyDefinition>> getDedicatedProperties(const EMetaDataKey& key) const;

    void setString(const EMetaDataKey& key, const std::optional<std::wstring>& value, bool overwrite);
    void setDateTime(const EMetaDataKey& key, const std::optional<boost::posix_time::ptime>& value, bool overwrite);
    void setInteger(const EMetaDataKey& key, const std::optional<std::int32_t>& value, bool overwrite);
    void setFloat(const EMetaDataKey& key, const std::optional<float>& value, bool overwrite);
    void setColor(const EMetaDataKey& key, const std::optional<std::array<float, 3>>& value, bool overwrite);
    void setEnumeration(const EMetaDataKey& key, const std::optional<LengthUnit>& value, LengthUnitTable table,
                        bool overwrite);

    // The record's values in key order; the normal-map keys come before the displacement-map ones.
    void setMaterialProperties(const MaterialProperties& properties);

    void logError(const std::wstring& text);

    // The length-unit table of the material property keys; dm has no text.
    static LengthUnitTable lengthUnitTable();
    // component * 255 + 0.5 truncated, clamped to 0..255.
    static std::int32_t colorComponentToInt(float component);

private:
    void setTyped(const EMetaDataKey& key, DataType type, const std::optional<MetaDataValue>& value, bool overwrite,
                  const wchar_t* mismatch);

    std::shared_ptr<axf::AxFDocument> document;
    std::vector<std::shared_ptr<AxFMetaDataDefinitions>> definitionSets;
};

}  // namespace Libraries::Materials::MetaData
