// Node classes of device specs, measurement geometries and samples, and of capture set-ups
// (cameras, lights, projectors, response curves, regions of interest, turn tables).
#pragma once

#include "axf/nodes/node_class_model.h"

namespace axf {

class AxFDeviceSpecNode : public AxFRegularNode {
public:
    AXF_NODE_ELEMENT_NAME(DeviceSpec)
    AXF_NODE_INTERMEDIATE
};
class AxFFixedGeometryDeviceSpecNode : public AxFDeviceSpecNode {
public:
    AXF_NODE_INTERMEDIATE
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
class AxFVyrDeviceSpecNode : public AxFDeviceSpecNode {
public:
    AXF_NODE_TYPE_NAME(VyrDeviceSpec)
};

class AxFMeasurementNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Measurement)
};
class AxFMeasurementGeometryNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(MeasurementGeometry)
};

class AxFEmitterGeometryNode : public AxFRegularNode {
public:
    AXF_NODE_INTERMEDIATE
};
class AxFDirectionalLightNode : public AxFEmitterGeometryNode {
public:
    AXF_NODE_TYPE_NAME(DirectionalLight)
};
class AxFAnnularLightNode : public AxFEmitterGeometryNode {
public:
    AXF_NODE_TYPE_NAME(AnnularLight)
};
class AxFSphereGeometryNode : public AxFEmitterGeometryNode {
public:
    AXF_NODE_TYPE_NAME(SphereGeometry)
};
class AxFPickupGeometryNode : public AxFRegularNode {
public:
    AXF_NODE_INTERMEDIATE
};
class AxFOrthographicViewNode : public AxFPickupGeometryNode {
public:
    AXF_NODE_TYPE_NAME(OrthographicView)
};
class AxFMeasurementApertureNode : public AxFRegularNode {
public:
    AXF_NODE_INTERMEDIATE
};
class AxFDiscApertureNode : public AxFMeasurementApertureNode {
public:
    AXF_NODE_TYPE_NAME(DiscAperture)
};
class AxFRectangularApertureNode : public AxFMeasurementApertureNode {
public:
    AXF_NODE_TYPE_NAME(RectangularAperture)
};
class AxFMeasurementSampleNode : public AxFRegularNode {
public:
    AXF_NODE_ELEMENT_NAME(MeasurementSample)
    AXF_NODE_INTERMEDIATE
};
class AxFReflectanceSampleNode : public AxFMeasurementSampleNode {
public:
    AXF_NODE_TYPE_NAME(ReflectanceSample)
};
class AxFTransmittanceSampleNode : public AxFMeasurementSampleNode {
public:
    AXF_NODE_TYPE_NAME(TransmittanceSample)
};

class AxFCameraNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Camera)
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
};

// Enumerations of capture parts, registered under their template base's name.
class AxFCameraEnumerationNode : public AxFEnumerationNode<AxFCameraNode> {};
class AxFLEDEnumerationNode : public AxFEnumerationNode<AxFLEDNode> {};
class AxFLinearLightEnumerationNode : public AxFEnumerationNode<AxFLinearLightNode> {};
class AxFProjectorEnumerationNode : public AxFEnumerationNode<AxFProjectorNode> {};
class AxFPerspectiveProjectionEnumerationNode : public AxFEnumerationNode<AxFPerspectiveProjectionNode> {};

}  // namespace axf
