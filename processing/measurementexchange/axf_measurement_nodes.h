// Measurements stored in a material of an AxF file: one transactional write of a measurement
// with its samples, their values as material resources, the instrument as a device spec node
// and the sample geometries as geometry nodes; and the short record that lists show.
#pragma once

#include <string>
#include <vector>

#include "axf/version.h"
#include "processing/measurementexchange/axf_geometry_nodes.h"

namespace axf {
class AxFMeasurementNode;
class AxFMeasurementSampleNode;
class AxFFixedGeometryDeviceSpecNode;
template <class T, class P>
class AxFEnumerationNode;
using AxFMeasurementEnumerationNode = AxFEnumerationNode<AxFMeasurementNode, AxFBaseNode>;
using AxFMeasurementSampleEnumerationNode = AxFEnumerationNode<AxFMeasurementSampleNode, AxFBaseNode>;
}  // namespace axf

namespace ov::measurement {
class Measurement;
class Sample;
}  // namespace ov::measurement

namespace KORVELT::measurement {

// The nodes one write created. Not committed, it removes them in this order: the new geometry
// nodes, the new device spec nodes (each with its geometries), then the measurement node.
class AxFMeasurementWriteTransaction {
public:
    AxFMeasurementWriteTransaction(axf::AxFBaseNode* parent, axf::AxFMeasurementNode* measurementNode);
    AxFMeasurementWriteTransaction(const AxFMeasurementWriteTransaction&) = delete;
    AxFMeasurementWriteTransaction& operator=(const AxFMeasurementWriteTransaction&) = delete;
    ~AxFMeasurementWriteTransaction() noexcept;

    axf::AxFMeasurementNode* commit();

    axf::AxFBaseNode* parent = nullptr;
    axf::AxFMeasurementNode* measurementNode = nullptr;
    std::vector<AxFPendingNode> deviceSpecNodes;
    std::vector<AxFPendingNode> geometryNodes;
};

class AxFMeasurementWriter {
public:
    axf::AxFDeviceSpecNode* findOrCreateDeviceSpecNode();
    axf::AxFMeasurementGeometryNode* findOrCreateGeometryNode(axf::AxFDeviceSpecNode* deviceSpecNode,
                                                              const ov::measurement::Geometry& geometry);

    axf::AxFMeasurementEnumerationNode* measurementsNode = nullptr;
    const ov::measurement::Measurement* measurement = nullptr;
    AxFMeasurementWriteTransaction* transaction = nullptr;
};

struct MeasurementRecord {
    std::wstring name;
    axf::AxFVersion version;
    std::wstring instrument;
};

axf::AxFMeasurementNode* writeMeasurementToAxF(axf::AxFMeasurementEnumerationNode* measurementsNode,
                                               const ov::measurement::Measurement& measurement);
MeasurementRecord readDeviceRecord(axf::AxFMeasurementNode* measurementNode);

axf::AxFMeasurementSampleNode* writeSampleNode(const std::wstring& measurementName,
                                               axf::AxFMeasurementSampleEnumerationNode* samplesNode,
                                               const ov::measurement::Sample& sample);
void writeSampleContent(axf::AxFMeasurementSampleNode* sampleNode, const ov::measurement::Sample& sample,
                        const std::wstring& measurementName);

}  // namespace KORVELT::measurement
