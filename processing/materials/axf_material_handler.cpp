#include "processing/materials/axf_material_handler.h"

#include <algorithm>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>

#include "axf/axf_file.h"
#include "axf/document.h"
#include "axf/node_names.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_class_model.h"
#include "axf/resource/tree_view_item.h"
#include "processing/measurementexchange/axf_measurement_nodes.h"
#include "processing/utils/exceptions.h"

namespace Libraries::Materials::Files {

using Libraries::Basics::Exceptions::AxFException;
using Libraries::Basics::Exceptions::FilesystemException;
namespace fs = boost::filesystem;

namespace {

// Major and minor joined by a point.
std::wstring shortVersionText(const axf::AxFVersion& version) { return version.toString(0); }

}  // namespace

AxFMaterialHandler::AxFMaterialHandler(const fs::path& path_, bool readOnly, bool ignoreVersion) {
    open(path_, readOnly, ignoreVersion);
}

void AxFMaterialHandler::open(const fs::path& path_, bool readOnly, bool ignoreVersion) {
    path = path_;

    boost::system::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        throw FilesystemException(Libraries::Basics::Exceptions::FileNotFound, path);
    // The bit itself, not access(): root may write anything, yet such files stay protected.
    if (!readOnly && (status.permissions() & fs::owner_write) == 0)
        throw FilesystemException(Libraries::Basics::Exceptions::FileWriteProtected, path);

    // The old file goes first: it would hold this path's lock against the new opening, and the
    // node pointers into its tree go with it.
    file.reset();
    materials = nullptr;
    material = nullptr;
    representation = nullptr;
    thumbnailHandler = AxFRepresentationThumbnailHandler();
    file = std::make_shared<axf::AxFFile>(path.wstring(), false, readOnly, true);

    if (!file->isOpen()) {
        if (!readOnly) {
            bool readable = false;
            {
                file.reset();
                const axf::AxFFile probe(path.wstring(), false, true, true);
                readable = probe.isOpen();
            }
            if (readable) throw FilesystemException(Libraries::Basics::Exceptions::FileWriteProtected, path);
        }
        throw AxFException(Libraries::Basics::Exceptions::InvalidAxFFile, path);
    }

    if (!ignoreVersion) {
        const axf::AxFVersion version = file->readVersion();
        if (version.major < 1 && version.minor < 6)
            throw AxFException(Libraries::Basics::Exceptions::AxFFormatNotSupported, path);
        if (version.major < 1)
            throw AxFException(Libraries::Basics::Exceptions::AxFVersionNotEditable, path, {}, {},
                               shortVersionText(version));
    }

    if (!file->isEmpty()) materials = file->findMaterialsNode();
}

axf::AxFVersion AxFMaterialHandler::getVersion() const {
    if (file && file->isOpen()) return file->readVersion();
    return {-1, -1, -1};
}

bool AxFMaterialHandler::isReadOnly() const { return file && file->readVersionMajor() < 1; }

bool AxFMaterialHandler::isFormatUnsupported() const {
    return file && file->readVersionMajor() < 1 && file->readVersionMinor() < 6;
}

void AxFMaterialHandler::throwReadOnly() const {
    throw AxFException(Libraries::Basics::Exceptions::AxFVersionNotEditable, path, {}, {},
                       shortVersionText(getVersion()));
}

boost::posix_time::ptime AxFMaterialHandler::getLastWriteTime() const {
    const std::time_t seconds = fs::last_write_time(path);
    return boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)) +
           boost::posix_time::microseconds(static_cast<std::int64_t>(seconds) * 1000000);
}

std::int64_t AxFMaterialHandler::materialCount() const {
    return materials ? static_cast<std::int64_t>(materials->getChildCount()) : 0;
}

std::vector<std::string> AxFMaterialHandler::listMaterialNames() const {
    if (!materials) return {};
    return materials->getChildNames("", true);
}

axf::AxFMaterialNode* AxFMaterialHandler::findMaterial(const std::string& name) const {
    if (!materials) return nullptr;
    return dynamic_cast<axf::AxFMaterialNode*>(materials->getChild(name));
}

bool AxFMaterialHandler::readDefaultItemName(std::string& out) const {
    out.clear();
    if (!materials || !materials->hasDataset("DefaultItemName")) return false;
    if (!materials->readString("DefaultItemName", out)) out.clear();
    return true;
}

std::string AxFMaterialHandler::getDefaultMaterialName() const {
    if (!materials || materials->getChildCount() == 0) return {};
    std::string name;
    if (readDefaultItemName(name)) return name;
    return materials->getChildNameByIndex(0, false);
}

std::string AxFMaterialHandler::getCombinedMaterialName() const {
    if (!materials || materials->getChildCount() <= 1) return {};
    std::string name;
    if (readDefaultItemName(name)) return name;
    return materials->getChildNameByIndex(0, true);
}

std::wstring AxFMaterialHandler::getMaterialDisplayName(const axf::AxFMaterialNode* node) const {
    return node ? axf::unescapeNodeName(node->getName()) : std::wstring();
}

bool AxFMaterialHandler::selectMaterial(const std::string& name, bool throwIfMissing) {
    material = nullptr;
    representation = nullptr;
    if (materials) {
        axf::AxFBaseNode* child = name.empty() ? materials->getFirstChild(false) : materials->getChild(name);
        material = dynamic_cast<axf::AxFMaterialNode*>(child);
    }
    if (material) {
        representationOrder = material->getRepresentationOrder();
        representation = material->getPreferredRepresentation();
    }
    if (!representation && material && !representationOrder.empty()) {
        // Unsupported versions still give the first one in preferred order.
        const auto first = static_cast<std::int32_t>(representationOrder.front());
        if (first >= 0 && static_cast<std::uint64_t>(first) < material->getRepresentationCount())
            representation = material->getRepresentationByIndex(static_cast<std::uint64_t>(first));
    }

    thumbnailHandler = AxFRepresentationThumbnailHandler(representation);

    if (throwIfMissing) {
        if (!material)
            throw AxFException(Libraries::Basics::Exceptions::MaterialNotFound, path, axf::unescapeNodeName(name));
        if (!representation)
            throw AxFException(Libraries::Basics::Exceptions::NoRepresentationFound, path,
                               axf::unescapeNodeName(name));
    }
    return material && representation;
}

bool AxFMaterialHandler::selectFirstMaterial(bool throwIfMissing) {
    const std::vector<std::string> names = listMaterialNames();
    if (names.empty()) {
        if (throwIfMissing) throw AxFException(Libraries::Basics::Exceptions::MaterialNotFound, path, L"");
        return false;
    }
    return selectMaterial(names.front(), throwIfMissing);
}

std::string AxFMaterialHandler::setMaterialName(const std::wstring& newName) {
    if (!material) return {};
    const std::string oldStored = material->getName();
    const std::string newStored = axf::escapeNodeName(newName);
    if (newStored == oldStored) return oldStored;
    if (findMaterial(newStored))
        throw AxFException(Libraries::Basics::Exceptions::MaterialNameExists, path, newName);

    const bool combined = isCombinedMaterialFile();
    if (material->rename(newStored, false) && material->getName() == newStored) {
        if (combined && materials) {
            std::string defaultName;
            readDefaultItemName(defaultName);
            if (defaultName != newStored) {
                rebuildLayerLookups();
                refreshSubMaterialsList();
            }
        }
        return newStored;
    }

    material->rename(oldStored, false);
    throw AxFException(Libraries::Basics::Exceptions::MaterialNotRenamed, path, axf::unescapeNodeName(oldStored),
                       newName);
}

bool AxFMaterialHandler::isCombinedMaterialFile() const {
    try {
        const std::string name = getCombinedMaterialName();
        if (name.empty()) return false;
        axf::AxFMaterialNode* combined = findMaterial(name);
        if (!combined || !combined->hasLayeredRepresentation()) return false;
        std::vector<axf::AxFMaterialNode*> layers;
        combined->collectLayerMaterials(layers);
        for (const std::string& other : materials->getChildNames("", true)) {
            axf::AxFMaterialNode* m = findMaterial(other);
            if (m == combined) continue;
            if (std::find(layers.begin(), layers.end(), m) == layers.end()) return false;
        }
        return true;
    } catch (const std::exception&) {
        throw AxFException(Libraries::Basics::Exceptions::InvalidAxFFile, path);
    }
}

axf::AxFLayeredNode* AxFMaterialHandler::getDefaultLayeredRepresentation() const {
    try {
        const std::string name = getDefaultMaterialName();
        if (name.empty()) return nullptr;
        return dynamic_cast<axf::AxFLayeredNode*>(getRepresentationOfMaterial(name, 0));
    } catch (const std::exception&) {
        throw AxFException(Libraries::Basics::Exceptions::InvalidAxFFile, path);
    }
}

axf::AxFRepresentationNode* AxFMaterialHandler::getRepresentationOfMaterial(const std::string& name,
                                                                           std::int64_t index) const {
    axf::AxFMaterialNode* m = findMaterial(name);
    if (!m || index < 0 || static_cast<std::uint64_t>(index) >= m->getRepresentationCount()) return nullptr;
    return m->getRepresentationByIndex(static_cast<std::uint64_t>(index));
}

void AxFMaterialHandler::rebuildLayerLookups() {
    axf::AxFLayeredNode* layered = getDefaultLayeredRepresentation();
    if (!layered) return;
    if (auto* operands = layered->getOperandsNode()) operands->removeChildren();
    const std::string defaultName = getDefaultMaterialName();
    for (const std::string& name : materials->getChildNames("", false)) {
        axf::AxFMaterialNode* layer = findMaterial(name);
        if (!layer || name == defaultName || layer->getRepresentationCount() == 0) continue;
        axf::AxFRepresentationNode* target = layer->getRepresentationByIndex(0);
        if (!target) continue;
        auto* operands = layered->getOperandsNode();
        if (!operands)
            operands = layered->createChild<axf::AxFRepresentationEnumerationNode>("com.orvane.Operands", true);
        if (!operands) continue;
        auto* lookup = operands->createChild<axf::AxFRepresentationLookupNode>(
            axf::indexToName(operands->getChildCount()), false);
        if (lookup) lookup->writeLink("LookupDestination", target->getPath());
    }
}

void AxFMaterialHandler::setMetaData(std::shared_ptr<axf::AxFDocument> document) {
    if (!material || !document || document->root == nullptr) return;
    if (isReadOnly()) throwReadOnly();
    if (axf::AxFBaseNode* node = material->getMetaDataNode(true)) document->writeToNode(node, true);
    if (isCombinedMaterialFile() && materials) {
        // A layer's new values reach the combined material's list of its layers.
        std::string defaultName;
        readDefaultItemName(defaultName);
        if (defaultName != material->getName()) refreshSubMaterialsList();
    }
}

void AxFMaterialHandler::addMeasurement(const ov::measurement::Measurement& measurement) {
    if (!material) return;
    if (isReadOnly()) throwReadOnly();
    axf::AxFMeasurementEnumerationNode* measurements = material->getMeasurementsNode(true);
    if (!measurements) return;
    try {
        // The write's transaction has removed what it created by the time this catches.
        KORVELT::measurement::writeMeasurementToAxF(measurements, measurement);
    } catch (...) {
        throw AxFException(Libraries::Basics::Exceptions::MeasurementNotAdded, path,
                           axf::unescapeNodeName(material->getName()));
    }
}

std::shared_ptr<axf::resource::TreeViewMaterialItem> AxFMaterialHandler::makeTreeViewMaterialItem(bool flag) const {
    if (!material) return nullptr;
    return std::make_shared<axf::resource::TreeViewMaterialItem>(material, flag);
}

bool AxFMaterialHandler::readsNodeFully(axf::AxFBaseNode*) const { return false; }

std::shared_ptr<axf::AxFDocument> AxFMaterialHandler::readMetaDataDocument() const {
    if (!material) return nullptr;
    axf::AxFDocReadFilter filter;
    filter.predicate = [this](axf::AxFBaseNode* node, const axf::AxFDocReadFilter&) { return readsNodeFully(node); };
    auto document = std::make_shared<axf::AxFDocument>(material->findMetaDataNode(), &filter, false);
    if (document->root == nullptr) return std::shared_ptr<axf::AxFDocument>(axf::AxFDocument::create());
    return document;
}

std::shared_ptr<Thumbnails::ThumbnailList> AxFMaterialHandler::loadThumbnails(int minSize, int maxSize) const {
    try {
        return thumbnailHandler.loadAllThumbnailTypes(minSize, maxSize);
    } catch (...) {
        throw AxFException(Libraries::Basics::Exceptions::InvalidAxFFile, path);
    }
}

}  // namespace Libraries::Materials::Files
