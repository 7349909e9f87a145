// Node classes of device specs, measurement geometries and samples, and of capture set-ups
// (cameras, lights, projectors, response curves, regions of interest, turn tables).
#pragma once

#include <array>
#include <map>
#include <string>

#include "axf/nodes/node_class_model.h"
#include "axf/version.h"

namespace axf {

class AxFMeasurementGeometryNode;
class AxFMeasurementSampleNode;
class AxFResourceLookupOperatorNode;
class AxFSpectrumArrayNode;
class AxFSpectrumNode;
class AxFAuxiliaryDataNode;
class AxFResponseCurveNode;

namespace detail {
// "Version" of the nodes that keep their own: 1.0.0 is never stored, and an absent or
// unreadable dataset reads as 1.0.0.
const std::string& versionDatasetName();
bool writeNodeVersion(AxFBaseNode* node, const std::string& name, const AxFVersion& version);
AxFVersion readNodeVersion(const AxFBaseNode* node, const std::string& name);
}  // namespace detail

#define AXF_VERSIONED_NODE                                                                               \
    virtual bool setVersion(const AxFVersion& version) {                                                \
        return ::axf::detail::writeNodeVersion(this, getVersionDatasetName(), version);                  \
    }                                                                                                    \
    virtual const std::string& getVersionDatasetName() const { return ::axf::detail::versionDatasetName(); } \
    virtual bool hasVersion() const { return hasDataset(getVersionDatasetName()); }                      \
    virtual AxFVersion getVersion() const { return ::axf::detail::readNodeVersion(this, getVersionDatasetName()); }

// The stored version when there is one, else what the content needs.
template <class T>
AxFVersion getEffectiveVersion(T* node) {
    return node->hasVersion() ? node->getVersion() : node->getRequiredVersion();
}

using AxFMeasurementGeometryCollectionNode = AxFCollectionNode<AxFMeasurementGeometryNode, AxFBaseNode>;
using AxFMeasurementSampleEnumerationNode = AxFEnumerationNode<AxFMeasurementSampleNode, AxFBaseNode>;

class AxFDeviceSpecNode : public AxFRegularNode {
public:
    AXF_NODE_ELEMENT_NAME(DeviceSpec)
    AXF_NODE_INTERMEDIATE
    AXF_VERSIONED_NODE
    virtual AxFVersion getRequiredVersion() = 0;

    AxFMeasurementGeometryCollectionNode* getGeometriesNode(bool create);
    AxFMeasurementGeometryCollectionNode* findGeometriesNode();
};
// Instruments with a fixed set of geometries: as new as the newest of them, at least 1.8.0.
class AxFFixedGeometryDeviceSpecNode : public AxFDeviceSpecNode {
public:
    AXF_NODE_INTERMEDIATE
    AxFVersion getRequiredVersion() override;
};
class AxFSingleAngleDeviceSpecNode : public AxFFixedGeometryDeviceSpecNode {
public:
    AXF_NODE_TYPE_NAME(SingleAngleDeviceSpec)
};
class AxFMultiAngleDeviceSpecNode : public AxFFixedGeometryDeviceSpecNode {
public:
    AXF_NODE_TYPE_NAME(MultiAngleDeviceSpec)
};
class AxFSphereGeometryDeviceSpecNode : public AxFFixedGeometryDeviceSpecNode {
public:
    AXF_NODE_TYPE_NAME(SphereGeometryDeviceSpec)
};
class AxFCameraEnumerationNode;
class AxFLEDEnumerationNode;
class AxFLinearLightEnumerationNode;
class AxFProjectorEnumerationNode;

// The appearance scanner, which holds its capture set-up instead of geometries.
class AxFVyrDeviceSpecNode : public AxFDeviceSpecNode {
public:
    AXF_NODE_TYPE_NAME(VyrDeviceSpec)
    AxFVersion getRequiredVersion() override;

    AxFCameraEnumerationNode* getCamerasNode(bool create);
    AxFCameraEnumerationNode* findCamerasNode();
    // Below "com.orvane.Lamps", which is created with them.
    AxFLEDEnumerationNode* getLEDsNode(bool create);
    AxFLEDEnumerationNode* findLEDsNode();
    AxFLinearLightEnumerationNode* getLinearLightsNode(bool create);
    AxFProjectorEnumerationNode* getProjectorsNode(bool create);
};

class AxFMeasurementNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Measurement)
    AXF_VERSIONED_NODE
    // At least 1.8.0, raised by the samples "0" .. count - 1.
    AxFVersion getRequiredVersion();

    AxFMeasurementSampleEnumerationNode* getSamplesNode(bool create);
    void setDateTime(TimePoint time);
};
class AxFMeasurementGeometryNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(MeasurementGeometry)
    AXF_VERSIONED_NODE
    // The newest of "Emitter", "Pickup" and "Aperture"; 1.0.0 without them.
    AxFVersion getRequiredVersion();

    // With create "StandardIllumination" becomes "Custom" first, also for an existing spectrum.
    AxFSpectrumNode* getIlluminationSpectrumNode(bool create);
    AxFSpectrumNode* findIlluminationSpectrumNode();
    bool hasIlluminationSpectrum() const;
};

// Geometry components, samples and devices of the measurement kind all need 1.8.0 at least.
#define AXF_MEASUREMENT_COMPONENT \
    AxFVersion getRequiredVersion() override { return AxFVersion(1, 8, 0); }

class AxFEmitterGeometryNode : public AxFRegularNode {
public:
    AXF_NODE_INTERMEDIATE
    AXF_VERSIONED_NODE
    virtual AxFVersion getRequiredVersion() = 0;
};
class AxFDirectionalLightNode : public AxFEmitterGeometryNode {
public:
    AXF_NODE_TYPE_NAME(DirectionalLight)
    AXF_MEASUREMENT_COMPONENT
};
class AxFAnnularLightNode : public AxFEmitterGeometryNode {
public:
    AXF_NODE_TYPE_NAME(AnnularLight)
    AXF_MEASUREMENT_COMPONENT
};
class AxFSphereGeometryNode : public AxFEmitterGeometryNode {
public:
    AXF_NODE_TYPE_NAME(SphereGeometry)
    AXF_MEASUREMENT_COMPONENT
};
class AxFPickupGeometryNode : public AxFRegularNode {
public:
    AXF_NODE_INTERMEDIATE
    AXF_VERSIONED_NODE
    virtual AxFVersion getRequiredVersion() = 0;
};
class AxFOrthographicViewNode : public AxFPickupGeometryNode {
public:
    AXF_NODE_TYPE_NAME(OrthographicView)
    AXF_MEASUREMENT_COMPONENT
};
class AxFMeasurementApertureNode : public AxFRegularNode {
public:
    AXF_NODE_INTERMEDIATE
    AXF_VERSIONED_NODE
    virtual AxFVersion getRequiredVersion() = 0;
};
class AxFDiscApertureNode : public AxFMeasurementApertureNode {
public:
    AXF_NODE_TYPE_NAME(DiscAperture)
    AXF_MEASUREMENT_COMPONENT
};
class AxFRectangularApertureNode : public AxFMeasurementApertureNode {
public:
    AXF_NODE_TYPE_NAME(RectangularAperture)
    AXF_MEASUREMENT_COMPONENT
};
class AxFMeasurementSampleNode : public AxFRegularNode {
public:
    AXF_NODE_ELEMENT_NAME(MeasurementSample)
    AXF_NODE_INTERMEDIATE
    AXF_VERSIONED_NODE
    // At least 1.8.0, raised by the "Geometry" link's geometry and the colour spec of "Value".
    virtual AxFVersion getRequiredVersion();

    AxFAuxiliaryDataNode* getAuxiliaryDataNode(bool create);
    AxFResourceLookupOperatorNode* getValueNode(bool create);
};
class AxFReflectanceSampleNode : public AxFMeasurementSampleNode {
public:
    AXF_NODE_TYPE_NAME(ReflectanceSample)
};
class AxFTransmittanceSampleNode : public AxFMeasurementSampleNode {
public:
    AXF_NODE_TYPE_NAME(TransmittanceSample)
};

using AxFResponseCurveEnumerationNode = AxFEnumerationNode<AxFResponseCurveNode, AxFBaseNode>;

class AxFCameraNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Camera)
    // Matrix name to its nine values, row by row; written in the map's (byte) order.
    using ColorMatrixMap = std::map<std::string, std::array<float, 9>>;

    AxFResponseCurveEnumerationNode* getResponseCurvesNode(bool create);
    AxFSpectrumArrayNode* getSpectralResponseNode(bool create);
    // "com.orvane.ColorMatrices" holds exactly the map's matrices afterwards.
    void setColorMatrices(const ColorMatrixMap& matrices);
    // From the closed-interval form: the last two values become width and height.
    void setRoi(std::int32_t left, std::int32_t top, std::int32_t widthMinusOne, std::int32_t heightMinusOne);
};
class AxFLampNode : public AxFRegularNode {
public:
    AXF_NODE_INTERMEDIATE
};
class AxFLEDNode : public AxFLampNode {
public:
    AXF_NODE_TYPE_NAME(LED)
};
class AxFLinearLightNode : public AxFLampNode {
public:
    AXF_NODE_TYPE_NAME(LinearLight)
};
class AxFProjectorNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Projector)
};
class AxFPerspectiveProjectionNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(PerspectiveProjection)
};
class AxFResponseCurveNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(ResponseCurve)
};
class AxFRoiNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Roi)
};
class AxFTurnTableNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(TurnTable)
    // The "Transformations" child whose "Angle" equals `angle` (a NaN matches none); with
    // `create`, the enumeration and a new child for an angle not met yet.
    AxFRegularNode* getTransformation(double angle, bool create);
};

// Enumerations of capture parts, registered under their template base's name.
class AxFCameraEnumerationNode : public AxFEnumerationNode<AxFCameraNode> {};
class AxFLEDEnumerationNode : public AxFEnumerationNode<AxFLEDNode> {};
class AxFLinearLightEnumerationNode : public AxFEnumerationNode<AxFLinearLightNode> {};
class AxFProjectorEnumerationNode : public AxFEnumerationNode<AxFProjectorNode> {};
class AxFPerspectiveProjectionEnumerationNode : public AxFEnumerationNode<AxFPerspectiveProjectionNode> {};

// Get-or-create of a plain child, and of a plain enumeration child, under any name.
AxFRegularNode* getOrCreateRegularChild(AxFBaseNode* node, const std::string& name, bool create);
AxFEnumerationNode<AxFRegularNode, AxFBaseNode>* getOrCreateRegularEnumerationChild(AxFBaseNode* node,
                                                                                   const std::string& name,
                                                                                   bool create);
// "com.orvane.SpectralResponse" of a camera or colour spec; never creates.
AxFSpectrumArrayNode* findSpectralResponseNode(AxFBaseNode* node);

}  // namespace axf
