// Device specs, measurement geometries, measurements and samples with their stored and required
// versions, and the capture set-up of the scanner with the scan geometry of a processing info.
#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/detail/log.h"
#include "axf/nodes/node_classes.h"
#include "libs/measurement/geometry/standard_illumination.h"

namespace axf {
namespace {

// Works out which format version device specs, geometries, measurements and samples need, and
// opens or creates the nodes of a capture set-up. Versions travel upwards: a parent starts from a
// floor, asks its children for their effective version and keeps the latest. That effective
// version is the child's stored one if present, otherwise the result of the child's own
// getRequiredVersion, so the walk stops at the first node with a stored version. The 1.8.0 here is
// the floor for fixed-geometry specs, measurements and samples. Accessors with a create flag
// return null for an absent node when the flag is false, so callers test the result before going
// deeper.
const AxFVersion kMeasurementFeatures(1, 8, 0);

AxFVersion laterVersion(const AxFVersion& a, const AxFVersion& b) { return a < b ? b : a; }

// An absent child leaves the version as it was, so calls can be chained over optional parts. A
// child's stored version takes precedence over what its content needs, even when it is lower.
template <class T>
AxFVersion raiseByChild(AxFBaseNode* node, const std::string& name, const AxFVersion& version) {
    T* child = node->getChild<T>(name);
    return child != nullptr ? laterVersion(version, getEffectiveVersion(child)) : version;
}

}  // namespace

namespace detail {

// The local static is built on first use and lives until the program ends, so the reference that
// getVersionDatasetName passes on stays valid.
const std::string& versionDatasetName() {
    static const std::string name = "Version";
    return name;
}

bool writeNodeVersion(AxFBaseNode* node, const std::string& name, const AxFVersion& version) {
    if (node->isReadOnly()) {
        warnReadOnly();
        return false;
    }
    // Storing 1.0.0 means removing the dataset, which also clears an older value. Afterwards
    // hasVersion is false, and getEffectiveVersion goes by content: a measurement set to 1.0.0
    // then counts as 1.8.0 or later.
    if (version == AxFVersion(1, 0, 0))
        node->removeDataset(name);
    else
        node->writeInt3Dataset(name, version.major, version.minor, version.revision);
    return true;
}

AxFVersion readNodeVersion(const AxFBaseNode* node, const std::string& name) {
    bool found = false;
    const AxFVersion version = AxFBaseNode::readVersionDataset(node, name, found);
    return found ? version : AxFVersion(1, 0, 0);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Device specs, geometries, measurements and samples

AxFMeasurementGeometryCollectionNode* AxFDeviceSpecNode::getGeometriesNode(bool create) {
    return getOrCreateChild<AxFMeasurementGeometryCollectionNode>("com.orvane.Geometries", create);
}

AxFMeasurementGeometryCollectionNode* AxFDeviceSpecNode::findGeometriesNode() { return getGeometriesNode(false); }

// With geometries at 1.0.0 and 1.9.0 the result is 1.9.0; with only the 1.0.0 one, or no
// geometries at all, the floor of 1.8.0 stands.
AxFVersion AxFFixedGeometryDeviceSpecNode::getRequiredVersion() {
    AxFVersion version = kMeasurementFeatures;
    AxFMeasurementGeometryCollectionNode* geometries = findGeometriesNode();
    const std::uint64_t count = geometries != nullptr ? geometries->getChildCount() : 0;
    for (std::uint64_t i = 0; i < count; ++i)
        if (auto* geometry = dynamic_cast<AxFMeasurementGeometryNode*>(geometries->getChildByIndex(i, false)))
            version = laterVersion(version, getEffectiveVersion(geometry));
    return version;
}

// The scanner's set-up came with the newest format features, whatever it holds.
AxFVersion AxFVyrDeviceSpecNode::getRequiredVersion() { return AxFVersion::forFeature(28); }

// Starts at 1.0.0 instead of the 1.8.0 floor, because a geometry without parts needs nothing
// newer. One emitter without a stored version is enough to raise the result to 1.8.0.
AxFVersion AxFMeasurementGeometryNode::getRequiredVersion() {
    AxFVersion version(1, 0, 0);
    version = raiseByChild<AxFEmitterGeometryNode>(this, "Emitter", version);
    version = raiseByChild<AxFPickupGeometryNode>(this, "Pickup", version);
    return raiseByChild<AxFMeasurementApertureNode>(this, "Aperture", version);
}

AxFSpectrumNode* AxFMeasurementGeometryNode::getIlluminationSpectrumNode(bool create) {
    // Runs before the lookup, so create = true overwrites the stored illumination name even if the
    // spectrum already exists. Code that only wants to read should use
    // findIlluminationSpectrumNode, which writes nothing.
    if (create) {
        ov::measurement::StandardIllumination custom;
        custom.assign(ov::measurement::StandardIlluminationBase::Custom);
        writeStringDataset("StandardIllumination", custom.string());
    }
    return getOrCreateChild<AxFSpectrumNode>("IlluminationSpectrum", create);
}

AxFSpectrumNode* AxFMeasurementGeometryNode::findIlluminationSpectrumNode() {
    return getChild<AxFSpectrumNode>("IlluminationSpectrum");
}

bool AxFMeasurementGeometryNode::hasIlluminationSpectrum() const { return hasChild("IlluminationSpectrum"); }

// Samples are looked up by the name made from their index rather than by position. An index
// without a matching sample yields null and is skipped, so it does not affect the result.
AxFVersion AxFMeasurementNode::getRequiredVersion() {
    AxFVersion version = kMeasurementFeatures;
    AxFMeasurementSampleEnumerationNode* samples = getSamplesNode(false);
    const std::uint64_t count = samples != nullptr ? samples->getChildCount() : 0;
    for (std::uint64_t i = 0; i < count; ++i)
        if (auto* sample = samples->getChild<AxFMeasurementSampleNode>(indexToName(i)))
            version = laterVersion(version, getEffectiveVersion(sample));
    return version;
}

AxFMeasurementSampleEnumerationNode* AxFMeasurementNode::getSamplesNode(bool create) {
    return getOrCreateChild<AxFMeasurementSampleEnumerationNode>("com.orvane.MeasurementSamples", create);
}

void AxFMeasurementNode::setDateTime(TimePoint time) { writeTimestamp("datetime", time); }

// Both sources are optional. The geometry is reached through a link, and the cast drops a missing
// target as well as one of another type; a value without a colour spec adds nothing. The lookup of
// the value passes false, so asking for the version never creates a node.
AxFVersion AxFMeasurementSampleNode::getRequiredVersion() {
    AxFVersion version = kMeasurementFeatures;
    if (auto* geometry = dynamic_cast<AxFMeasurementGeometryNode*>(followLink("Geometry", "")))
        version = laterVersion(version, getEffectiveVersion(geometry));
    if (AxFResourceLookupOperatorNode* value = getValueNode(false))
        if (AxFColorSpecNode* spec = value->getColorSpecNode())
            version = laterVersion(version, getEffectiveVersion(spec));
    return version;
}

AxFAuxiliaryDataNode* AxFMeasurementSampleNode::getAuxiliaryDataNode(bool create) {
    return getOrCreateChild<AxFAuxiliaryDataNode>("AuxiliaryData", create);
}

AxFResourceLookupOperatorNode* AxFMeasurementSampleNode::getValueNode(bool create) {
    return getOrCreateChild<AxFResourceLookupOperatorNode>("Value", create);
}

// Tries the direct link first. If that does not lead to a device spec, the name in "RDeviceSpec"
// is looked up in the file's own device spec collection. The result is null if there is no file,
// no collection, or the name is missing or empty.
AxFDeviceSpecNode* AxFProcessingInfoNode::getDeviceSpec() {
    if (auto* spec = dynamic_cast<AxFDeviceSpecNode*>(followLink("DeviceSpec", ""))) return spec;
    AxFDeviceSpecCollectionNode* specs = getFile() != nullptr ? getFile()->findDeviceSpecsNode() : nullptr;
    if (specs == nullptr) return nullptr;
    const std::string name = readStringOr("RDeviceSpec", "");
    return name.empty() ? nullptr : specs->getChild<AxFDeviceSpecNode>(name);
}

// ---------------------------------------------------------------------------------------------
// Capture set-up

AxFRegularNode* getOrCreateRegularChild(AxFBaseNode* node, const std::string& name, bool create) {
    // Passing a null node through as null lets callers nest these lookups without a check at each
    // level.
    return node != nullptr ? node->getOrCreateChild<AxFRegularNode>(name, create) : nullptr;
}

AxFEnumerationNode<AxFRegularNode, AxFBaseNode>* getOrCreateRegularEnumerationChild(AxFBaseNode* node,
                                                                                   const std::string& name,
                                                                                   bool create) {
    return node != nullptr ? node->getOrCreateChild<AxFEnumerationNode<AxFRegularNode, AxFBaseNode>>(name, create)
                           : nullptr;
}

AxFSpectrumArrayNode* findSpectralResponseNode(AxFBaseNode* node) {
    return node != nullptr ? node->getChild<AxFSpectrumArrayNode>("com.orvane.SpectralResponse") : nullptr;
}

AxFCameraEnumerationNode* AxFVyrDeviceSpecNode::getCamerasNode(bool create) {
    return getOrCreateChild<AxFCameraEnumerationNode>("com.orvane.Cameras", create);
}

AxFCameraEnumerationNode* AxFVyrDeviceSpecNode::findCamerasNode() { return getCamerasNode(false); }

AxFLEDEnumerationNode* AxFVyrDeviceSpecNode::getLEDsNode(bool create) {
    // LEDs and linear lights share this one group. With create false and no group yet, the lookup
    // ends here with null; with create true the group has to exist before the enumeration can be
    // placed in it.
    AxFRegularNode* lamps = getOrCreateRegularChild(this, "com.orvane.Lamps", create);
    return lamps != nullptr ? lamps->getOrCreateChild<AxFLEDEnumerationNode>("com.orvane.LEDs", create) : nullptr;
}

AxFLEDEnumerationNode* AxFVyrDeviceSpecNode::findLEDsNode() { return getLEDsNode(false); }

AxFLinearLightEnumerationNode* AxFVyrDeviceSpecNode::getLinearLightsNode(bool create) {
    AxFRegularNode* lamps = getOrCreateRegularChild(this, "com.orvane.Lamps", create);
    return lamps != nullptr ? lamps->getOrCreateChild<AxFLinearLightEnumerationNode>("com.orvane.LinearLights", create)
                            : nullptr;
}

AxFProjectorEnumerationNode* AxFVyrDeviceSpecNode::getProjectorsNode(bool create) {
    return getOrCreateChild<AxFProjectorEnumerationNode>("com.orvane.Projectors", create);
}

AxFResponseCurveEnumerationNode* AxFCameraNode::getResponseCurvesNode(bool create) {
    return getOrCreateChild<AxFResponseCurveEnumerationNode>("com.orvane.ResponseCurves", create);
}

AxFSpectrumArrayNode* AxFCameraNode::getSpectralResponseNode(bool create) {
    return getOrCreateChild<AxFSpectrumArrayNode>("com.orvane.SpectralResponse", create);
}

void AxFCameraNode::setColorMatrices(const ColorMatrixMap& matrices) {
    AxFRegularNode* node = getOrCreateRegularChild(this, "com.orvane.ColorMatrices", true);
    if (node == nullptr) return;
    // Clearing first is what makes the stored set equal to the map: a matrix whose name is no
    // longer in the map would otherwise remain. An empty map therefore leaves the group in place
    // without matrices.
    node->removeDatasets();
    const std::uint64_t extent[2] = {3, 3};
    for (const auto& [name, values] : matrices) {
        node->writeFloatDataset(name, values.data(), 2, extent);
        node->setDatasetFlags(name, 1);
    }
}

void AxFCameraNode::setRoi(std::int32_t left, std::int32_t top, std::int32_t widthMinusOne,
                           std::int32_t heightMinusOne) {
    // Wider arithmetic: the largest int wraps as the stored int32 would instead of overflowing.
    const auto plusOne = [](std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::int64_t>(v) + 1); };
    // The inclusive form gives the last offset, so one is added for the size: 10, 20, 639, 479 is
    // stored as 10, 20, 640, 480. Left and top are kept as given.
    const std::int32_t values[4] = {left, top, plusOne(widthMinusOne), plusOne(heightMinusOne)};
    const std::uint64_t extent = 4;
    // The steps below change attributes of the dataset just written, so they are skipped if the
    // write fails.
    if (!writeDataset("Roi", values, H5T_NATIVE_INT32, 4, 1, &extent, nullptr)) return;
    clearDatasetDataType("Roi");
    setDatasetFlags("Roi", 1);
}

AxFRoiNode* AxFProcessingInfoNode::getRoiNode(bool create) { return getOrCreateChild<AxFRoiNode>("com.orvane.Roi", create); }

AxFTurnTableNode* AxFProcessingInfoNode::getTurnTableNode(bool create) {
    return getOrCreateChild<AxFTurnTableNode>("com.orvane.TurnTable", create);
}

AxFEnumerationNode<AxFRegularNode, AxFBaseNode>* AxFProcessingInfoNode::getTargetPos2DNode(bool create) {
    return getOrCreateRegularEnumerationChild(this, "com.orvane.TargetPos2D", create);
}

// An enumeration that exists but has no children counts as having no positions.
bool AxFProcessingInfoNode::hasTargetPos2D() {
    AxFEnumerationNode<AxFRegularNode, AxFBaseNode>* positions = getTargetPos2DNode(false);
    return positions != nullptr && positions->getChildCount() > 0;
}

// The caller must supply twelve floats, four rows of three, one corner after another.
void AxFProcessingInfoNode::writeTargetPos3D(const float* corners) {
    const std::uint64_t extent[2] = {4, 3};
    writeFloatDataset("com.orvane.TargetPos3D", corners, 2, extent);
}

// The buffer must have room for twelve floats, in the order writeTargetPos3D stores them. Check
// the return value before using the corners.
bool AxFProcessingInfoNode::readTargetPos3D(float* corners) const {
    return readFloatOrHalf("com.orvane.TargetPos3D", corners, 12);
}

bool AxFProcessingInfoNode::hasTargetPos3D() const { return hasDataset("com.orvane.TargetPos3D"); }

void AxFProcessingInfoNode::setTargetPos3DRightHanded(bool rightHanded) {
    // The flag is passed as a pointer to one byte holding 0 or 1; rank 0 with no extent makes it a
    // single value, not an array.
    const std::uint8_t value = rightHanded ? 1 : 0;
    writeBooleanDataset("com.orvane.TargetPos3DRightHanded", &value, 0, nullptr);
}

// Searches the children in index order and returns the first match, so a repeated call with the
// same angle gets the same child instead of a second one.
AxFRegularNode* AxFTurnTableNode::getTransformation(double angle, bool create) {
    auto* transformations = getOrCreateRegularEnumerationChild(this, "Transformations", create);
    if (transformations == nullptr) return nullptr;
    const std::uint64_t count = transformations->getChildCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        auto* child = dynamic_cast<AxFRegularNode*>(transformations->getChild(std::to_string(i)));
        double stored = 0;
        // The comparison is exact, with no tolerance: an angle computed as 0.1 + 0.2 does not find
        // a child stored with 0.3. Pass the same double that was used at creation. A child without
        // a readable "Angle" is passed over.
        if (child != nullptr && child->readDataset("Angle", &stored, 1, H5T_NATIVE_DOUBLE) && stored == angle)
            return child;
    }
    if (!create) return nullptr;
    auto* child = transformations->appendChild<AxFRegularNode>();
    if (child == nullptr) return nullptr;
    const std::uint64_t scalar = 1;
    // Stored as a double, so the value reads back unchanged and the exact comparison above finds
    // this child next time. Without this write the new child could never be matched.
    child->writeDataset("Angle", &angle, H5T_NATIVE_DOUBLE, sizeof angle, 0, &scalar, nullptr);
    return child;
}

}  // namespace axf
