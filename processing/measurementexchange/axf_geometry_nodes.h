// Measurement geometries as AxF nodes: a geometry node with its "Emitter", "Pickup" and
// "Aperture" children, written into a device's geometries collection and read back for
// matching, so that one geometry is stored once per instrument. Also the pending node that
// undoes a half-finished write and the reader of device and geometry nodes.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "axf/version.h"
#include "libs/base/not_null.h"
#include "libs/measurement/common/smart_enum.h"

namespace axf {
class AxFBaseNode;
class AxFDeviceSpecNode;
class AxFMeasurementGeometryNode;
class AxFSphereGeometryNode;
template <class T, class P>
class AxFCollectionNode;
using AxFMeasurementGeometryCollectionNode = AxFCollectionNode<AxFMeasurementGeometryNode, AxFBaseNode>;
using AxFDeviceSpecCollectionNode = AxFCollectionNode<AxFDeviceSpecNode, AxFBaseNode>;
}  // namespace axf

namespace ov::measurement {
class DeviceDescription;
class Geometry;
namespace geometry {
class Aperture;
}
}  // namespace ov::measurement

namespace KORVELT::measurement {

struct ESphereModeBase {
    enum value_type : int { Diffuse, SpecularExcluded, SpecularIncluded };
    static constexpr std::array<std::string_view, 3> keys = {"Diffuse", "SpecularExcluded", "SpecularIncluded"};
};
using SphereMode = ov::SmartEnum<ESphereModeBase>;

// A node created by a write that is not finished yet: destroying it removes the node again
// unless release() took it. Removal failures cannot throw during unwinding; they are logged.
class AxFPendingNode {
public:
    AxFPendingNode() = default;
    AxFPendingNode(axf::AxFBaseNode* parent, axf::AxFBaseNode* node) : parent(parent), node(node) {}
    AxFPendingNode(AxFPendingNode&& other) noexcept;
    AxFPendingNode& operator=(AxFPendingNode&& other) noexcept;
    AxFPendingNode(const AxFPendingNode&) = delete;
    AxFPendingNode& operator=(const AxFPendingNode&) = delete;
    ~AxFPendingNode() noexcept;

    axf::AxFBaseNode* release();

    axf::AxFBaseNode* parent = nullptr;
    axf::AxFBaseNode* node = nullptr;

private:
    void discard() noexcept;
};

using GeometryPointer = ov::not_null<std::shared_ptr<const ov::measurement::Geometry>>;

struct GeometryNodeList {
    std::vector<GeometryPointer> geometries;
    std::shared_ptr<const ov::measurement::Geometry> preview;
};

// Reads device spec and geometry nodes up to its supported version.
class AxFMeasurementNodeReader {
public:
    explicit AxFMeasurementNodeReader(const axf::AxFVersion& supportedVersion);

    GeometryPointer readGeometryNode(axf::AxFMeasurementGeometryNode* node);
    GeometryNodeList readGeometryNodes(axf::AxFMeasurementGeometryCollectionNode* collection,
                                       const axf::AxFBaseNode* previewNode);
    axf::AxFMeasurementGeometryNode* findGeometryNode(axf::AxFMeasurementGeometryCollectionNode* collection,
                                                      const ov::measurement::Geometry& geometry);

    ov::not_null<std::shared_ptr<ov::measurement::DeviceDescription>> readDeviceSpecNode(axf::AxFBaseNode* node);
    axf::AxFDeviceSpecNode* findDeviceSpecNode(axf::AxFDeviceSpecCollectionNode* collection,
                                               const ov::measurement::DeviceDescription& description);

    axf::AxFBaseNode* node = nullptr;
    axf::AxFVersion supportedVersion;
};

std::string makeGeometryNodeName(axf::AxFMeasurementGeometryCollectionNode* collection,
                                 const ov::measurement::Geometry& geometry);
axf::AxFMeasurementGeometryNode* writeGeometryNode(axf::AxFMeasurementGeometryCollectionNode* collection,
                                                   const ov::measurement::Geometry& geometry);
AxFPendingNode writePendingGeometryNode(axf::AxFMeasurementGeometryCollectionNode* collection,
                                        const ov::measurement::Geometry& geometry);

axf::AxFBaseNode* writeApertureNode(axf::AxFMeasurementGeometryNode* geometryNode,
                                    const ov::measurement::geometry::Aperture& aperture);
ov::not_null<std::shared_ptr<const ov::measurement::geometry::Aperture>> readApertureNode(axf::AxFBaseNode* node);

// Float64 values; a dataset marked "half" is read as halves and widened.
bool readDirectionDataset(const axf::AxFBaseNode* node, const std::string& name, double* values, std::size_t count);
// False unless rank 1 and at least one value.
bool readDoubleVectorDataset(const axf::AxFBaseNode* node, const std::string& name, std::vector<double>& values);

void writeSphereMode(axf::AxFSphereGeometryNode* node, const SphereMode& mode);
SphereMode readSphereMode(const axf::AxFSphereGeometryNode* node, const SphereMode& fallback);

}  // namespace KORVELT::measurement

extern template class ov::SmartEnum<KORVELT::measurement::ESphereModeBase>;
