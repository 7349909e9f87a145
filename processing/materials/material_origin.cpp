/*
 * Builds, copies and compares the origins that say where a material comes from. Each constructor
 * fixes the kind number of its class, and the data stream writes that number and picks the class
 * by it again on reading, so the numbers must stay as they are. Equality needs the same kind and
 * an equivalent path, plus the same node name where there is one; the write time and AxF version
 * play no part. Clones are full copies and do include both.
 */
#include "processing/materials/material_origin.h"

#include <utility>

#include "processing/utils/paths.h"

namespace Libraries::Materials::Descriptor {

FileOrigin::FileOrigin(std::int32_t kind, std::wstring path) : MaterialOrigin(kind), path(std::move(path)) {}

bool FileOrigin::isEqual(const MaterialOrigin* other) const {
    if (other == nullptr || other->kind != kind) return false;
    const auto* file = dynamic_cast<const FileOrigin*>(other);
    return file != nullptr &&
           KORVELT::utils::equivalentPaths(KORVELT::utils::toPath(path), KORVELT::utils::toPath(file->path));
}

AxFCatalogFileOrigin::AxFCatalogFileOrigin(std::wstring path) : AxFFileOrigin(0, std::move(path)) {}

std::shared_ptr<MaterialOrigin> AxFCatalogFileOrigin::clone() const {
    return std::make_shared<AxFCatalogFileOrigin>(*this);
}

AxFFileMaterialOrigin::AxFFileMaterialOrigin(std::wstring path, std::string nodeName)
    : AxFFileOrigin(1, std::move(path)), nodeName(std::move(nodeName)) {}

std::shared_ptr<MaterialOrigin> AxFFileMaterialOrigin::clone() const {
    return std::make_shared<AxFFileMaterialOrigin>(*this);
}

bool AxFFileMaterialOrigin::isEqual(const MaterialOrigin* other) const {
    const auto* material = dynamic_cast<const AxFFileMaterialOrigin*>(other);
    // A null or an origin of another class fails the cast and is unequal. The qualified base call
    // avoids virtual dispatch, which would lead straight back here.
    return material != nullptr && material->nodeName == nodeName && FileOrigin::isEqual(other);
}

AxFMultiLayeredFileOrigin::AxFMultiLayeredFileOrigin(std::wstring path, std::string nodeName)
    : AxFFileOrigin(2, std::move(path)), nodeName(std::move(nodeName)) {}

std::shared_ptr<MaterialOrigin> AxFMultiLayeredFileOrigin::clone() const {
    return std::make_shared<AxFMultiLayeredFileOrigin>(*this);
}

bool AxFMultiLayeredFileOrigin::isEqual(const MaterialOrigin* other) const {
    const auto* combined = dynamic_cast<const AxFMultiLayeredFileOrigin*>(other);
    return combined != nullptr && combined->nodeName == nodeName && FileOrigin::isEqual(other);
}

FolderOrigin::FolderOrigin(std::wstring path) : FileOrigin(4, std::move(path)) {}

std::shared_ptr<MaterialOrigin> FolderOrigin::clone() const { return std::make_shared<FolderOrigin>(*this); }

}  // namespace Libraries::Materials::Descriptor
