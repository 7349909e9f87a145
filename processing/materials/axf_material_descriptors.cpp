// The material handler's descriptors for the material browser: the selected material, the
// whole file as a catalogue, and a combined file with its layers. They live with the
// descriptors so that the handler's library does not depend on them.
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/representation_descriptions.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/materials/material_descriptor.h"
#include "processing/measurementexchange/axf_measurement_nodes.h"
#include "processing/metadata/definition_sets.h"
#include "processing/utils/paths.h"

namespace Libraries::Materials::Files {

namespace {

using namespace Libraries::Materials::Descriptor;

// The first call reports the definition files' errors once and stores the sets all the same;
// those errors belong to whoever edits definitions, not to a material list.
std::shared_ptr<MetaData::AxFMetaDataDefinitionSets> definitionSets() {
    try {
        return MetaData::loadDefaultDefinitionSets();
    } catch (...) {
        return MetaData::loadDefaultDefinitionSets();
    }
}

template <class Origin>
void stamp(Origin& origin, const AxFMaterialHandler& handler) {
    origin.version = handler.getVersion();
    origin.lastWriteTime = handler.getLastWriteTime();
}

}  // namespace

void AxFMaterialHandler::fillMaterialDescriptor(SingleMaterialDescriptor& descriptor) {
    descriptor.name = getMaterialDisplayName(material);

    // The sets agree or the material counts as not approved.
    std::optional<bool> approval;
    if (material) {
        for (const auto& set : definitionSets()->sets) {
            const std::optional<bool> value = readApproval(material, set);
            if (!value) continue;
            if (!approval)
                approval = value;
            else if (*value != *approval)
                approval = false;
        }
    }
    descriptor.setApproval(approval);

    const std::string nodeName = material ? material->getName() : std::string();
    descriptor.setRepresentations(
        nodeName, material ? axf::resource::describeRepresentations(material, 1)
                           : std::vector<axf::resource::RootRepresentationDescription>());

    auto origin = std::make_shared<AxFFileMaterialOrigin>(KORVELT::utils::pathToWString(path), nodeName);
    stamp(*origin, *this);
    descriptor.origin = origin;
    descriptor.setInMultiMaterialFile(materialCount() > 1);

    std::int32_t position = -1;
    if (material && representation) {
        const std::uint64_t count = material->getRepresentationCount();
        for (std::uint64_t k = 0; k < count; ++k) {
            if (material->getRepresentationByIndex(k) != representation) continue;
            for (std::size_t p = 0; p < representationOrder.size(); ++p) {
                if (representationOrder[p] == k) {
                    position = static_cast<std::int32_t>(p);
                    break;
                }
            }
            break;
        }
    }
    descriptor.setSelectedRepresentation(position);

    std::vector<MeasurementSummary> measurements;
    if (axf::AxFMeasurementEnumerationNode* collection = material ? material->findMeasurementsNode() : nullptr) {
        const std::uint64_t count = collection->getChildCount();
        for (std::uint64_t i = 0; i < count; ++i) {
            if (auto* measurement = collection->getChild<axf::AxFMeasurementNode>(axf::indexToName(i)))
                measurements.push_back(KORVELT::measurement::readDeviceRecord(measurement));
        }
    }
    descriptor.setMeasurements(std::move(measurements));
}

std::shared_ptr<SingleMaterialDescriptor> AxFMaterialHandler::makeMaterialDescriptor() {
    if (!material || !representation) return nullptr;
    std::shared_ptr<SingleMaterialDescriptor> descriptor;
    if (material->hasLayeredRepresentation())
        descriptor = std::make_shared<LayeredCombinedMaterialDescriptor>();
    else if (material->isUsedAsLayer())
        descriptor = std::make_shared<LayeredPartialMaterialDescriptor>();
    else
        descriptor = std::make_shared<SingleMaterialDescriptor>();
    fillMaterialDescriptor(*descriptor);
    descriptor->setThumbnails(loadThumbnails(100, 256));
    descriptor->setMetaData(readMetaDataDocument());
    return descriptor;
}

std::shared_ptr<SingleMaterialDescriptor> AxFMaterialHandler::makeMaterialDescriptorByName(const std::string& name) {
    return selectMaterial(name, false) ? makeMaterialDescriptor() : nullptr;
}

std::shared_ptr<MaterialCatalogDescriptor> AxFMaterialHandler::makeCatalogDescriptor() {
    auto descriptor = std::make_shared<MaterialCatalogDescriptor>();
    descriptor->name = KORVELT::utils::pathToWString(path.stem());
    auto origin = std::make_shared<AxFCatalogFileOrigin>(KORVELT::utils::pathToWString(path));
    stamp(*origin, *this);
    descriptor->origin = origin;
    descriptor->materialCount = static_cast<std::int32_t>(materialCount());
    const std::vector<std::string> names = listMaterialNames();
    if (!names.empty() && selectMaterial(names.front(), false)) descriptor->setThumbnails(loadThumbnails(100, 256));
    return descriptor;
}

std::shared_ptr<MultiLayeredMaterialDescriptor> AxFMaterialHandler::makeMultiLayeredDescriptor() {
    const std::string defaultName = getDefaultMaterialName();
    if (!selectMaterial(defaultName, false)) return nullptr;
    auto descriptor = std::make_shared<MultiLayeredMaterialDescriptor>();
    descriptor->setLayers(std::make_shared<std::vector<MaterialDescriptorPtr>>());
    fillMaterialDescriptor(*descriptor);
    descriptor->setThumbnails(loadThumbnails(100, 256));
    descriptor->setMetaData(readMetaDataDocument());
    descriptor->name = axf::latin1ToWide(defaultName);
    auto origin = std::make_shared<AxFMultiLayeredFileOrigin>(KORVELT::utils::pathToWString(path), defaultName);
    stamp(*origin, *this);
    descriptor->origin = origin;

    if (materials) {
        for (const std::string& name : listMaterialNames()) {
            axf::AxFMaterialNode* candidate = findMaterial(name);
            if (!candidate || !candidate->isUsedAsLayer()) continue;
            auto layer = std::make_shared<LayeredPartialMaterialDescriptor>();
            if (!selectMaterial(name, false)) continue;
            fillMaterialDescriptor(*layer);
            layer->setThumbnails(loadThumbnails(48, 48));
            layer->inMultiLayered = true;
            descriptor->layers->push_back(layer);
        }
    }
    return descriptor;
}

}  // namespace Libraries::Materials::Files
