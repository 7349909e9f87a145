/*
 * Stores a measurement with its samples in an AxF file and reads back a short record of one.
 * writeMeasurementToAxF creates the measurement node, links it to an instrument node, writes each
 * sample's values and links the sample to a geometry node under that instrument. Instrument and
 * geometry nodes are looked up first and created only when no equal one is found. New nodes of
 * these kinds are held by a transaction, which removes them again unless commit is reached, so a
 * failed write does not leave half a measurement behind.
 */
#include "processing/measurementexchange/axf_measurement_nodes.h"

#include <stdexcept>
#include <utility>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/resource_nodes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/device_description.h"
#include "libs/measurement/geometry/geometry.h"
#include "processing/measurementexchange/axf_device_spec_nodes.h"
#include "processing/measurementexchange/detail/axf_node_values.h"

namespace KORVELT::measurement {

using namespace ov::measurement;

namespace {

using detail::fail;

// Devices, geometries and measurements of this kind came with the same AxF version.
const axf::AxFVersion& measurementVersion() {
    // Serves two purposes: it is the highest version the lookup reader accepts and the lowest
    // version a written measurement gets.
    static const axf::AxFVersion version = axf::AxFVersion::forFeature(17);
    return version;
}

// The sample's values through the resource model's writer; a value without channels would be
// stored as an empty uniform, with no values at all.
bool storeResource(axf::AxFResourceLookupOperatorNode* value, const axf::resource::Resource& resource,
                   const axf::ResourceLocationType& kind) {
    // The order of the tests matters: the list must have a first piece, and that piece must not be
    // null, before it can be asked whether it is empty. A single level without channels rejects
    // the whole resource.
    if (resource.pieces.empty() || !resource.pieces.front() || resource.pieces.front()->empty()) return false;
    for (const auto& level : *resource.pieces.front())
        if (level.isEmpty() || level.getChannels() == 0) return false;
    return resource.writeToNode(value, kind);
}

}  // namespace

// From here on the transaction is responsible for the measurement node and removes it on
// destruction unless commit clears the pointer.
AxFMeasurementWriteTransaction::AxFMeasurementWriteTransaction(axf::AxFBaseNode* parent,
                                                               axf::AxFMeasurementNode* measurementNode)
    : parent(parent), measurementNode(measurementNode) {}

// Assigning an empty pending node removes the one held before. After a commit the held pointers
// are null and these steps do nothing.
AxFMeasurementWriteTransaction::~AxFMeasurementWriteTransaction() noexcept {
    // Geometries first: a new geometry may sit in a device spec node created by this write.
    for (auto& pending : geometryNodes) pending = AxFPendingNode();
    for (auto& pending : deviceSpecNodes) pending = AxFPendingNode();
    // Removing it renumbers the measurements that remain.
    if (measurementNode != nullptr) AxFPendingNode last(parent, std::exchange(measurementNode, nullptr));
}

// Works once: a second call finds no node and throws. Clearing the pointer and releasing the
// guards is all it takes, since the nodes are already in the file.
axf::AxFMeasurementNode* AxFMeasurementWriteTransaction::commit() {
    if (measurementNode == nullptr) fail("node is already persistent");
    axf::AxFMeasurementNode* committed = measurementNode;
    measurementNode = nullptr;
    for (auto& pending : deviceSpecNodes) pending.release();
    for (auto& pending : geometryNodes) pending.release();
    return committed;
}

// Needs measurementsNode, measurement and transaction to be set. A node created by an earlier call
// already sits in the collection, so later calls for the same measurement search it too.
axf::AxFDeviceSpecNode* AxFMeasurementWriter::findOrCreateDeviceSpecNode() {
    axf::AxFFile* file = measurementsNode->getFile();
    axf::AxFDeviceSpecCollectionNode* specs = file != nullptr ? file->getDeviceSpecsNode(true) : nullptr;
    if (specs == nullptr) fail("failed to find or create a device spec collection in axf file");
    AxFMeasurementNodeReader reader(measurementVersion());
    if (axf::AxFDeviceSpecNode* found = reader.findDeviceSpecNode(specs, measurement->getInstrument())) return found;
    AxFPendingNode pending = writeDeviceSpecNode(specs, measurement->getInstrument());
    if (pending.node == nullptr) fail("node is already persistent");
    // The pointer is copied out before the guard is moved into the transaction, because moving
    // leaves the guard's own pointer null.
    auto* node = static_cast<axf::AxFDeviceSpecNode*>(pending.node);
    transaction->deviceSpecNodes.push_back(std::move(pending));
    return node;
}

// The search covers this instrument's own collection, so the same geometry used with two
// instruments is stored under each. Instruments without fixed geometries have no such collection
// and are refused.
axf::AxFMeasurementGeometryNode* AxFMeasurementWriter::findOrCreateGeometryNode(axf::AxFDeviceSpecNode* deviceSpecNode,
                                                                                const Geometry& geometry) {
    auto* fixed = dynamic_cast<axf::AxFFixedGeometryDeviceSpecNode*>(deviceSpecNode);
    if (fixed == nullptr) fail("unsupported instrument type");
    axf::AxFMeasurementGeometryCollectionNode* geometries = fixed->getGeometriesNode(true);
    if (geometries == nullptr) fail("failed to create geometry collection node");
    AxFMeasurementNodeReader reader(measurementVersion());
    if (axf::AxFMeasurementGeometryNode* found = reader.findGeometryNode(geometries, geometry)) return found;
    AxFPendingNode pending = writePendingGeometryNode(geometries, geometry);
    if (pending.node == nullptr) fail("node is already persistent");
    auto* node = static_cast<axf::AxFMeasurementGeometryNode*>(pending.node);
    transaction->geometryNodes.push_back(std::move(pending));
    return node;
}

// The order of steps carries the rollback: the node is created, guarded at once, filled, given its
// version and committed last. An exception anywhere between guard and commit undoes the new nodes.
axf::AxFMeasurementNode* writeMeasurementToAxF(axf::AxFMeasurementEnumerationNode* measurementsNode,
                                               const Measurement& measurement) {
    // Measurements are named by position: with three children present, the new one takes index 3.
    auto* node = measurementsNode->createChild<axf::AxFMeasurementNode>(
        axf::indexToName(measurementsNode->getChildCount()), false);
    if (node == nullptr) fail("failed to create new node");
    AxFMeasurementWriteTransaction transaction(measurementsNode, node);
    AxFMeasurementWriter writer;
    writer.measurementsNode = measurementsNode;
    writer.measurement = &measurement;
    writer.transaction = &transaction;

    node->writeWStringDataset("Name", measurement.getName());
    node->writeTimestamp("datetime", measurement.getDateTime());
    // The instrument must exist before the link, as the link stores a path to its node.
    axf::AxFDeviceSpecNode* device = writer.findOrCreateDeviceSpecNode();
    node->writeLink("Instrument", node->getReferencePath(device, false, true));
    axf::AxFMeasurementSampleEnumerationNode* samples = node->getSamplesNode(true);
    if (samples == nullptr) fail("failed to create sample enumeration node");
    for (const auto& sample : measurement.getSamples()) {
        axf::AxFMeasurementSampleNode* sampleNode = writeSampleNode(measurement.getName(), samples, *sample);
        // Looked up again for each sample by the same measurement instrument, so the geometry goes
        // into that instrument's collection.
        axf::AxFDeviceSpecNode* sampleDevice = writer.findOrCreateDeviceSpecNode();
        axf::AxFMeasurementGeometryNode* geometry = writer.findOrCreateGeometryNode(sampleDevice, sample->getGeometry());
        sampleNode->writeLink("Geometry", sampleNode->getReferencePath(geometry, false, true));
    }
    axf::AxFVersion version = measurementVersion();
    const std::uint64_t count = samples->getChildCount();
    // Raises the version to the highest one any sample needs, which is why it runs after the
    // sample loop. Without samples the base version stands.
    for (std::uint64_t i = 0; i < count; ++i)
        if (auto* sampleNode = samples->getChild<axf::AxFMeasurementSampleNode>(axf::indexToName(i)))
            version = std::max(version, axf::getEffectiveVersion(sampleNode));
    node->setVersion(version);
    // Nothing that can fail may follow this, because the transaction no longer removes the nodes
    // afterwards.
    return transaction.commit();
}

// The sample's class selects the node class, and gloss samples are stored as reflectance. The name
// again is the next index in the collection.
axf::AxFMeasurementSampleNode* writeSampleNode(const std::wstring& measurementName,
                                               axf::AxFMeasurementSampleEnumerationNode* samplesNode,
                                               const Sample& sample) {
    const std::string name = axf::indexToName(samplesNode->getChildCount());
    axf::AxFMeasurementSampleNode* node = nullptr;
    if (dynamic_cast<const ReflectanceSample*>(&sample) != nullptr || dynamic_cast<const GlossSample*>(&sample) != nullptr)
        node = samplesNode->createChild<axf::AxFReflectanceSampleNode>(name, false);
    else if (dynamic_cast<const TransmittanceSample*>(&sample) != nullptr)
        node = samplesNode->createChild<axf::AxFTransmittanceSampleNode>(name, false);
    else
        fail("unsupported sample type");
    if (node == nullptr) fail("failed to create sample node");
    writeSampleContent(node, sample, measurementName);
    // Set after the content has been written, so the version is asked of the filled node.
    node->setVersion(node->getRequiredVersion());
    return node;
}

// The Name dataset is written only for an explicit name, while the resource below is named with
// getName() in either case.
void writeSampleContent(axf::AxFMeasurementSampleNode* sampleNode, const Sample& sample,
                        const std::wstring& measurementName) {
    if (sample.hasExplicitName()) sampleNode->writeWStringDataset("Name", sample.getName());
    axf::AxFResourceLookupOperatorNode* value = sampleNode->getValueNode(true);
    if (value == nullptr) fail("failed to create sample resource");
    axf::AxFResourceCollectionNode* resources = value->getMaterialResourcesNode(true);
    if (resources == nullptr) fail("failed to find or create the material's resource collection node");
    auto* collection = resources->getChild<axf::AxFResourceCollectionNode>("Measurements");
    if (collection == nullptr) collection = resources->createChild<axf::AxFResourceCollectionNode>("Measurements", true);
    if (collection == nullptr) fail("failed to create measurement resource collection node");

    // Measurement and sample name are joined by a space, escaped and then made unique: measurement
    // "Red" with sample "Gloss" starts from "Red Gloss". Uniqueness matters because samples of
    // different measurements can share this collection.
    const std::string resourceName = axf::makeUniqueNameAmong(
        axf::escapeNodeName(measurementName + L" " + sample.getName()), collection->getChildNames("", true), "_");
    // The path has to use the same collection name and the same resource name as above, or the
    // sample would refer to another entry.
    value->writeResourceLocation("Measurements/" + resourceName);
    axf::ResourceLocationType kind;
    kind.assign(axf::EResourceLocationTypeBase::Default);
    // A measurement without its values is no measurement: refuse it, the write rolls back.
    if (!storeResource(value, axf::resource::Resource(sample), kind)) fail("failed to store sample resource");
    axf::ResourceType color;
    color.assign(axf::EResourceTypeBase::Color);
    value->setResourceType(color, kind);

    const auto& auxiliary = sample.getAuxiliaryDataList();
    // Without auxiliary data the child node is not requested, so none is created.
    if (!auxiliary.empty()) {
        std::vector<std::shared_ptr<ov::options::Option>> entries(auxiliary.begin(), auxiliary.end());
        axf::writeTextureScaleEntries(sampleNode->getAuxiliaryDataNode(true), entries);
    }
}

// Reads the descriptive fields alone, without samples or values. Missing texts become empty
// instead of failing.
MeasurementRecord readDeviceRecord(axf::AxFMeasurementNode* measurementNode) {
    MeasurementRecord record;
    record.name = measurementNode->readWStringOr("Name", L"");
    record.version = measurementNode->getVersion();
    // A link that leads nowhere or to a node of another class leaves the instrument text empty.
    if (auto* device = dynamic_cast<axf::AxFDeviceSpecNode*>(measurementNode->followLink("Instrument", ""))) {
        const std::wstring manufacturer = device->readWStringOr("Manufacturer", L"");
        const std::wstring model = device->readWStringOr("Model", L"");
        // The space is added only between two non-empty parts: "Maker" and "M1" give "Maker M1",
        // while a model alone gives "M1" without a leading space.
        record.instrument = manufacturer + (!manufacturer.empty() && !model.empty() ? L" " : L"") + model;
    }
    return record;
}

}  // namespace KORVELT::measurement
