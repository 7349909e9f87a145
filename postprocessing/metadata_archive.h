// How the metadata step's document and definition sets travel inside its record: the document
// as a tree of typed property values, the definition sets as the XML text of their files.
// Only the step's own source and its tests include this header (it pulls in the AxF document).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "libs/base/utf16_units.h"

namespace axf {
class AxFDocBaseNode;
class AxFDocEntry;
class AxFDocument;
}  // namespace axf
namespace Libraries::Materials::MetaData {
class AxFMetaDataDefinitions;
}
namespace ov::serialization {
class Archiver;
class Unarchiver;
}  // namespace ov::serialization

namespace Libraries::Devices::Postprocessing {

// Each level costs a reader a stack frame but a writer only a few bytes; deeper records are
// refused by both sides ("Metadata is nested deeper than 256 levels").
inline constexpr std::size_t kMaxMetaDataDepth = 256;

struct MetaDataArchiveValue {
    // The order of the alternatives is the archived index.
    std::variant<std::wstring, std::int32_t, float, bool> value;
    std::int32_t flags = 0;

    friend bool operator==(const MetaDataArchiveValue&, const MetaDataArchiveValue&) = default;
};

struct MetaDataArchiveNode {
    static constexpr std::int32_t archiveVersion = 2;

    // Throws std::invalid_argument for a value the archive has no alternative for, and for a tree
    // deeper than kMaxMetaDataDepth.
    static MetaDataArchiveNode fromDocumentNode(const axf::AxFDocBaseNode& entry);
    // Children first (each as a new "com.orvane.MetaData" entry), then the properties.
    void applyToDocumentNode(axf::AxFDocEntry& entry) const;

    // The node as a versioned record; reading accepts versions 0 to 2.
    void write(ov::serialization::Archiver& archiver) const;
    void read(ov::serialization::Unarchiver& unarchiver);

    std::map<std::string, MetaDataArchiveNode> children;  // by unsigned bytes
    std::map<std::wstring, MetaDataArchiveValue, ov::Utf16Less> properties;

    friend bool operator==(const MetaDataArchiveNode&, const MetaDataArchiveNode&) = default;
};

// A null document is written as an empty one.
void writeMetaData(ov::serialization::Archiver& archiver, const axf::AxFDocument* metaData);
// Never null.
std::shared_ptr<axf::AxFDocument> readMetaData(ov::serialization::Unarchiver& unarchiver);

using DefinitionSetList = std::vector<std::shared_ptr<Libraries::Materials::MetaData::AxFMetaDataDefinitions>>;

// An empty list writes the process's default sets instead.
void writeDefinitions(ov::serialization::Archiver& archiver, const DefinitionSetList& definitions);
DefinitionSetList readDefinitionSets(ov::serialization::Unarchiver& unarchiver);
// One set's record body. `set` keeps the text as received, so that it is forwarded unchanged;
// a text that yields no set leaves it defining nothing.
void readDefinitions(ov::serialization::Unarchiver& unarchiver,
                     Libraries::Materials::MetaData::AxFMetaDataDefinitions& set);

}  // namespace Libraries::Devices::Postprocessing
