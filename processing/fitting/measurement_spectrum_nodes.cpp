/*
 * Writes the spectra of a measurement's samples into a collection node of an AxF tree. The
 * collection is set up first, then samples are taken in measurement order, each spectral one
 * getting a child with a wavelength list and, where it has values, a data list. Node types are
 * checked with the registry before a node is created, and a failure ends the pass with null
 * without undoing earlier nodes.
 */
#include "processing/fitting/measurement_spectrum_nodes.h"

#include <cstdint>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_registry.h"
#include "axf/nodes/resource_nodes.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"

namespace KORVELT::fitting {
namespace {

// Finds out whether the registry can make a type by creating a throwaway node, which the
// unique_ptr frees on return.
bool registryCreates(const std::string& typeName) {
    const std::unique_ptr<axf::AxFBaseNode> probe(axf::AxFNodeRegistry::instance().create(typeName));
    return probe != nullptr;
}

// Native float, one dimension, not chunked, without the store's data-type marks.
void writeFloatList(axf::AxFBaseNode* node, const std::string& name, const float* values, std::uint64_t count) {
    node->writeDataset(name, values, axf::nativeTypeId(axf::NativeType::float32), 4, 1, &count, nullptr);
    node->clearDatasetDataType(name);
}

}  // namespace

axf::AxFResourceCollectionNode* writeMeasurementSpectra(const std::shared_ptr<const ov::measurement::Measurement>& measurement,
                                                        axf::AxFResourceNode* node) {
    if (!measurement || !node) return nullptr;
    const std::string collectionType = axf::AxFResourceCollectionNode::getTypeName();
    const std::string name = axf::makeUniqueNameAmong(axf::escapeNodeName(measurement->getName()),
                                                      node->getChildNames("", false), "_");
    axf::AxFBaseNode* child = node->getChild(name);
    if (!child) {
        if (!registryCreates(collectionType)) return nullptr;
        child = node->createChild(name, collectionType, true);
    }
    auto* collection = dynamic_cast<axf::AxFResourceCollectionNode*>(child);
    if (!collection) return nullptr;

    const std::string spectrumType = axf::AxFSpectrumNode::getTypeName();
    for (const ov::measurement::Sample& sample : *measurement) {
        const std::string sampleName = axf::escapeNodeName(sample.getName());
        // Names are compared after escaping; the first sample of a name keeps the node and later
        // ones are passed over.
        if (collection->hasChild(sampleName)) continue;
        const auto wavelengths = sample.getWavelengths();
        if (!wavelengths) continue;
        if (!registryCreates(spectrumType)) return nullptr;
        auto* spectrum = dynamic_cast<axf::AxFSpectrumNode*>(collection->createChild(sampleName, spectrumType, false));
        if (!spectrum) return nullptr;
        writeFloatList(spectrum, "Wavelengths", wavelengths->data(), static_cast<std::uint64_t>(wavelengths->size()));
        // A sample with wavelengths but no values keeps its node, with the wavelengths alone.
        if (sample.getValue().isEmpty()) {
            spectrum->removeDataset("Data");
            continue;
        }
        // Held in a named vector, since the pointer passed to the write must stay valid until the
        // write is done.
        const Eigen::RowVectorXf values = sample.getValue(0, 0);
        writeFloatList(spectrum, "Data", values.data(), static_cast<std::uint64_t>(values.size()));
    }
    return collection;
}

}  // namespace KORVELT::fitting
