// Reading documents from AxF node subtrees and writing them back: one entry per group, one
// property per dataset, and, when links are followed, external entries for the nodes outside
// the subtree that lookup operators and representation infos refer to.
#include <exception>
#include <limits>
#include <stdexcept>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/detail/hdf5.h"
#include "axf/detail/log.h"
#include "axf/detail/widen.h"
#include "axf/document.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"

namespace axf {

namespace {

constexpr std::uint64_t kPartialReadLimit = 256;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The extents come from the file: allocate only for a dataset the file can hold.
bool plausible(const AxFBaseNode& node, const std::string& name, std::uint64_t count, std::uint64_t elementSize) {
    return detail::plausibleDatasetBuffer(node.getGroup(), name, count, elementSize);
}

std::wstring tableText(const AxFBaseNode& node, const std::string& name) {
    AxFTable table;
    (void)node.readTable(name, table, {});  // a table cut short at an unknown member still names its columns
    std::string text = "Table (cols: ";
    bool first = true;
    for (const auto& [column, values] : table) {
        if (!first) text += ',';
        text += column;
        first = false;
    }
    return detail::widen(text + ")");
}

template <std::size_t N, class Array>
bool readFloatArrayOf(const AxFBaseNode& node, const std::string& name, const std::vector<std::uint64_t>& dims,
                      std::uint64_t count, AxFDocValue& value) {
    std::array<std::size_t, N> shape;
    for (std::size_t i = 0; i < N; ++i) shape[i] = static_cast<std::size_t>(dims[i]);
    Array array(shape);
    if (!node.readFloatOrHalf(name, array.data(), count)) return false;
    value = std::move(array);
    return true;
}

// The value of a float dataset of `count` elements (more than one) by its shape.
bool readFloats(const AxFBaseNode& node, const std::string& name, const std::vector<std::uint64_t>& dims,
                std::uint64_t count, AxFDocValue& value) {
    const std::size_t rank = dims.size();
    if (rank == 1 && dims[0] == 3) {
        float v[3];
        if (!node.readFloatOrHalf(name, v, 3)) return false;
        value = AxFDocVec3{v[0], v[1], v[2]};
        return true;
    }
    if (rank == 2 && dims[0] == 3 && dims[1] == 3) {
        AxFDocMat33 m;
        if (!node.readFloatOrHalf(name, m.data(), 9)) return false;
        value = m;
        return true;
    }
    if (count != 0 && !plausible(node, name, count, sizeof(float))) return false;
    if (rank == 1) {
        std::vector<float> values;
        if (!node.readFloatVector(name, values) && count != 0) return false;
        value = std::move(values);
        return true;
    }
    if (rank == 2) return readFloatArrayOf<2, AxFDocArray2D>(node, name, dims, count, value);
    if (rank == 3) return readFloatArrayOf<3, AxFDocArray3D>(node, name, dims, count, value);
    AxFDocFloatArray array;
    array.assign(dims, nullptr);
    if (count != 0 && !node.readFloatOrHalf(name, array.data.get(), count)) return false;
    value = std::move(array);
    return true;
}

// The dataset as a value; false where nothing is read, so the property keeps its value.
bool readValue(const AxFBaseNode& node, const std::string& name, const std::vector<std::uint64_t>& dims,
               std::uint64_t count, AxFDocValue& value) {
    switch (node.getDatasetScalarType(name, false)) {
        case AxFScalarType::string: {
            if (count == 1) {
                std::wstring text;
                if (!node.readWString(name, text)) return false;
                value = std::move(text);
                return true;
            }
            std::vector<std::wstring> texts;
            if (!node.readWStringList(name, texts)) return false;
            value = std::move(texts);
            return true;
        }
        case AxFScalarType::integer: {
            if (count == 1) {
                std::int32_t v = 0;
                if (!node.readDataset(name, &v, 1, nativeTypeId(NativeType::int32))) return false;
                value = v;
                return true;
            }
            std::vector<std::int32_t> values;
            if (!node.readIntVector(name, values) && dims.size() == 1 && count != 0) return false;
            value = std::move(values);
            return true;
        }
        case AxFScalarType::floating: {
            if (count == 1) {
                float v = 0;
                if (!node.readDataset(name, &v, 1, nativeTypeId(NativeType::float32))) return false;
                value = v;
                return true;
            }
            return readFloats(node, name, dims, count, value);
        }
        case AxFScalarType::compound: value = tableText(node, name); return true;
        case AxFScalarType::boolean: {
            if (count != 1) return false;
            std::uint8_t v = 0;
            if (!node.readDataset(name, &v, 1, nativeTypeId(NativeType::uint8))) return false;
            value = v != 0;
            return true;
        }
        default: return false;
    }
}

std::uint64_t elementCount(const std::vector<std::uint64_t>& dims, bool& overflow) {
    std::uint64_t count = 1;
    overflow = false;
    for (const std::uint64_t extent : dims) {
        if (extent != 0 && count > std::numeric_limits<std::uint64_t>::max() / extent) overflow = true;
        count *= extent;
    }
    return count;
}

bool writeScalar(AxFBaseNode* node, const std::string& name, const void* data, NativeType type) {
    if (!node->writeDataset(name, data, nativeTypeId(type), 4, 0, nullptr, nullptr)) return false;
    node->clearDatasetDataType(name);
    return true;
}

bool writeInts(AxFBaseNode* node, const std::string& name, const std::vector<std::int32_t>& values) {
    const std::uint64_t extent = values.size();
    if (!node->writeDataset(name, values.data(), nativeTypeId(NativeType::int32), 4, 1, &extent, nullptr))
        return false;
    node->clearDatasetDataType(name);
    return true;
}

// False when a writer refused the dataset.
bool writeValue(AxFBaseNode* node, const std::string& name, const AxFDocValue& value) {
    switch (value.index()) {
        case AxFDocValue::Boolean: {
            const std::uint8_t v = std::get<bool>(value) ? 1 : 0;
            return node->writeDataset(name, &v, nativeTypeId(NativeType::uint8), 1, 0, nullptr, nullptr) &&
                   node->setDatasetDataType(name, makeDataType(EAxFDataTypeBase::boolean));
        }
        case AxFDocValue::Integer: return writeScalar(node, name, &std::get<std::int32_t>(value), NativeType::int32);
        case AxFDocValue::Decimal: return writeScalar(node, name, &std::get<float>(value), NativeType::float32);
        case AxFDocValue::ArrayInt1D: return writeInts(node, name, std::get<std::vector<std::int32_t>>(value));
        case AxFDocValue::ArrayDec1D: {
            const auto& v = std::get<std::vector<float>>(value);
            return node->writeFloatArray(name, v.data(), {v.size()});
        }
        case AxFDocValue::ArrayDec2D: {
            const auto& a = std::get<AxFDocArray2D>(value);
            return node->writeFloatArray(name, a.data(), {a.shape()[0], a.shape()[1]});
        }
        case AxFDocValue::ArrayDec3D: {
            const auto& a = std::get<AxFDocArray3D>(value);
            return node->writeFloatArray(name, a.data(), {a.shape()[0], a.shape()[1], a.shape()[2]});
        }
        case AxFDocValue::MultiDimArrayFloat: {
            const auto& a = std::get<AxFDocFloatArray>(value);
            // Without extents the array has no element: a scalar would read a float that is not there.
            if (a.dims.empty()) return node->writeFloatArray(name, nullptr, {0});
            return node->writeFloatArray(name, a.data.get(), a.dims);
        }
        case AxFDocValue::String:
            node->writeWStringDataset(name, std::get<std::wstring>(value));
            return node->hasDataset(name);
        case AxFDocValue::ArrayString: {
            const auto& texts = std::get<std::vector<std::wstring>>(value);
            node->writeWStringArray(name, texts);
            return texts.empty() || node->hasDataset(name);  // an empty list leaves no dataset
        }
        case AxFDocValue::Mat33: return node->writeFloatArray(name, std::get<AxFDocMat33>(value).data(), {3, 3});
        case AxFDocValue::Vec2D: {
            const auto& v = std::get<AxFDocVec3>(value);
            const float data[3] = {v.x, v.y, v.z};
            return node->writeFloatArray(name, data, {3});
        }
        case AxFDocValue::SizeInt: {
            const auto& s = std::get<AxFDocSizeInt>(value);
            const float data[2] = {static_cast<float>(s.first), static_cast<float>(s.second)};
            return node->writeFloatArray(name, data, {2});
        }
        default: return false;
    }
}

}  // namespace

AxFDocument::AxFDocument(AxFBaseNode* node, const AxFDocReadFilter* filter, bool followLinks) : modified(false) {
    if (node == nullptr) return;
    detail::log(detail::kInfo, L"Load AxFDocument from AxFNode " + detail::widen(node->getName()) + L"(:" +
                                   detail::widen(node->typeName()) + L")");
    nodePath = node->getPath();
    filePath = node->getFilePath();
    root = new AxFDocEntry(this, node->getName(), node->typeName());
    root->retain();
    try {
        readEntry(root, node, filter, followLinks);
        readGroups.clear();
        // Only chains of groups linked under several parents reach the bound.
        if (leftOutDeepNodes)
            detail::log(detail::kWarning, L"AxFDocument of " + detail::widen(nodePath) + L": nodes deeper than " +
                                              std::to_wstring(AxFFile::kMaxNodeDepth) + L" levels were left out");
        leftOutDeepNodes = false;
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        root->release();
        for (auto& [key, entry] : externalEntries) entry->release();
        throw;
    }
    modified = false;
}

void AxFDocument::readEntry(AxFDocEntry* entry, AxFBaseNode* node, const AxFDocReadFilter* filter, bool followLinks,
                            int depth) {
    bool full = true;
    if (filter != nullptr) {
        if (!filter->typeNames.empty() && filter->typeNames.count(entry->typeName) == 0)
            full = false;
        else
            full = filter->predicate(node, *filter);
    }
    if (dynamic_cast<AxFDataNode*>(node) != nullptr) {
        const AxFBaseNode* previews = node->getAncestor(2);
        if (previews != nullptr && previews->getName() == "com.orvane.PreviewImages") full = true;
    }
    entry->comment = node->getComment();
    entry->id = node->getId();
    AxFBaseNode* docRoot = node->getFile() != nullptr ? node->getFile()->getNodeByPath(nodePath) : nullptr;

    std::vector<std::string> datasets;
    node->getDatasetNames(datasets, false);
    for (const auto& dataset : datasets)
        readProperty(entry->properties[unescapeNodeName(dataset)], node, dataset, full ? kNoLimit : kPartialReadLimit,
                     false);

    bool hasChildGroups = false;
    for (const auto& childName : node->getChildNames("", true)) {
        AxFBaseNode* child = node->getChild(childName);
        if (child == nullptr) continue;
        hasChildGroups = true;
        if (entry->hasChild(childName)) continue;
        if (depth >= AxFFile::kMaxNodeDepth) {
            leftOutDeepNodes = true;
            continue;
        }
        H5O_info_t info;
        if (child->getGroup() > 0 && detail::objectInfo(child->getGroup(), info) && info.rc > 1 &&
            !readGroups.insert(detail::objectKey(info)).second)
            continue;
        auto* childEntry = new AxFDocEntry(this, childName, child->typeName());
        entry->addChild(childEntry);
        readEntry(childEntry, child, filter, followLinks, depth + 1);
    }
    // The links step follows the child groups, so a node without child groups records no links.
    if (!followLinks || !hasChildGroups) return;
    const auto outside = [docRoot](AxFBaseNode* target) {
        return docRoot == nullptr || !isAncestorOf(docRoot, target);
    };
    if (auto* lookup = dynamic_cast<AxFResourceLookupOperatorNode*>(node)) {
        const std::uint64_t count = lookup->getResourceLocationCount();
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::string location = lookup->getResourceLocation(i);
            if (location.empty()) continue;
            AxFResourceNode* resource = node->findResourceNode(location);
            if (resource == nullptr || !outside(resource)) continue;
            if (std::string key = getExternalEntry(resource, depth + 1); !key.empty()) entry->links[location] = key;
        }
    } else if (dynamic_cast<AxFRepresentationInfoNode*>(node) != nullptr && node->getFile() != nullptr) {
        AxFBaseNode* colorSpecs = node->getFile()->findColorSpecsNode();
        if (colorSpecs == nullptr) return;
        const std::string specName = node->readStringOr("RColorSpec", "");
        AxFColorSpecNode* spec = colorSpecs->getChild<AxFColorSpecNode>(specName);
        if (spec == nullptr || !outside(spec)) return;
        if (std::string key = getExternalEntry(spec, depth + 1); !key.empty()) entry->links[specName] = key;
    }
}

std::string AxFDocument::getExternalEntry(AxFBaseNode* node, int depth) {
    const std::string key = node->getPath();
    if (externalEntries.count(key) != 0) return key;
    if (depth >= AxFFile::kMaxNodeDepth) {
        leftOutDeepNodes = true;
        return {};
    }
    auto* entry = new AxFDocEntry(this, node->getName(), node->typeName());
    entry->retain();
    // Stored before it is read, so that nodes referring to each other are read once each.
    externalEntries[key] = entry;
    readEntry(entry, node, nullptr, true, depth);
    return key;
}

bool AxFDocument::readProperty(AxFDocProperty& property, AxFBaseNode* node, const std::string& name,
                               std::uint64_t limit, bool dirty) {
    if (node == nullptr) return false;
    const std::int32_t flags = node->getDatasetFlags(name);
    property.flag0 = (flags & 3) != 0;
    property.flag1Clear = (flags & 2) == 0;
    property.dirty = dirty;
    try {
        std::vector<std::uint64_t> dims;
        node->getDatasetDims(name, dims);
        bool overflow = false;
        const std::uint64_t count = elementCount(dims, overflow);
        if (overflow || count >= limit) return true;
        AxFDocValue value;
        if (readValue(*node, name, dims, count, value)) property.value = std::move(value);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("Error converting property " + node->getName() + "." + name + ": " + error.what());
    } catch (...) {
        throw std::runtime_error("Unknown error while converting property " + node->getName() + "." + name + ".");
    }
    return true;
}

bool AxFDocument::writeToNode(AxFBaseNode* node, bool bForceOverwrite) {
    if (root == nullptr) return false;  // a document loaded from no node has nothing to write
    for (std::int32_t i = 0; static_cast<std::uint64_t>(i) < root->getChildCount(); ++i) {
        if (!writeEntry(static_cast<AxFDocEntry*>(root->getChildAt(i, true)), node, bForceOverwrite, true))
            return false;
        modified = false;
    }
    return true;
}

bool AxFDocument::writeEntry(AxFDocEntry* entry, AxFBaseNode* parent, bool bForceOverwrite, bool inInsertionOrder) {
    if (parent == nullptr) return false;
    AxFBaseNode* node = parent->getChild(entry->name);
    if (node == nullptr || bForceOverwrite) {
        node = parent->createChild(entry->name, entry->typeName, node != nullptr);
        if (node == nullptr) return false;
    } else if (node->typeName() != entry->typeName) {
        detail::log(detail::kWarning, L"Typekey mismatch detected: AxF file may be corrupted! Set bForceOverwrite to "
                                      L"true in order to avoid typekey mismatches.");
    }
    bool result = true;
    for (auto& [propertyName, property] : entry->properties) {
        if (!property.dirty && !bForceOverwrite) continue;
        const std::string dataset = escapeNodeName(propertyName);
        if (property.value.valueless_by_exception()) {
            detail::log(detail::kError, L"Unknown Datatype!");
            result = false;
            continue;
        }
        if (!writeValue(node, dataset, property.value)) {
            result = false;
            continue;
        }
        property.dirty = false;
        if (property.flag0 || !property.flag1Clear) node->setDatasetFlags(dataset, property.flags());
    }
    if (entry->comment != node->getComment()) node->setComment(entry->comment);
    if (entry->id != node->getId()) node->setId(entry->id);
    std::vector<std::string> names;
    entry->getChildNames(names, inInsertionOrder);
    for (const auto& childName : names) {
        if (!result) break;
        result = writeEntry(static_cast<AxFDocEntry*>(entry->findChild(childName)), node, bForceOverwrite,
                            inInsertionOrder);
    }
    return result;
}

}  // namespace axf
