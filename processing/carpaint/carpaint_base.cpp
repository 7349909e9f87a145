/*
 * Loads a car paint record and prepares the colour transforms that its decoder needs. Both
 * validateColorSpecs overloads first fill the data, from a node or an item, and then derive the
 * transforms from the colour specifications just read. A missing transform ends loading with an
 * exception, by which time the data is already filled and the base may be partly set.
 */
#include "processing/carpaint/carpaint_base.h"

#include <numbers>
#include <stdexcept>

#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_version.h"
#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"

namespace KORVELT::cpa2 {
namespace {

std::shared_ptr<const ov::ColorTransform> transformTo(const ColorSpecPtr& source, const ColorSpecPtr& target) {
    // A missing specification gives null here, which prepareTransforms turns into an exception.
    if (!source || !target) return nullptr;
    return source->getTransformTo(*target, 1, 1);
}

// Steps 2 to 5 of loading, after the record is read.
void prepareTransforms(CarPaintBase& base, CarPaintData& data, const ColorSpecPtr& target) {
    base.colorTableTransform = transformTo(data.colorTableColorSpec, target);
    if (!base.colorTableTransform) throw std::runtime_error("DodAzuze2 color table has an invalid color specification");
    // Without flakes this transform stays in use, and its output channel count sizes the neutral
    // flakes below.
    base.flakesTransform = base.colorTableTransform;
    if (data.flakes.holdsData()) {
        base.flakesTransform = transformTo(data.flakes.colorSpec, target);
        if (!base.flakesTransform) throw std::runtime_error("DodAzuze2 flakes have an invalid color specification");
        // The step is in radians: 18 theta f intervals give about 0.0873, or 5 degrees.
        base.thetaFStep = static_cast<float>(std::numbers::pi / 2.0 / static_cast<double>(data.flakes.numThetaF));
    } else {
        data.flakes.makeEmpty(base.flakesTransform->getOutputChannelCount());
        base.thetaFStep = 1.0f;
    }
}

}  // namespace

CarPaintBase::~CarPaintBase() = default;

// A null node, an unset class and a required version below 1.1.0 all give false.
bool CarPaintBase::supportsRepresentation(axf::AxFRepresentationNode* node) {
    if (node == nullptr) return false;
    const axf::RepresentationClass cls = node->getRepresentationClass(true);
    return cls.isSet() && cls == axf::ERepresentationClassBase::DodAzuze2 &&
           !(axf::getRequiredVersion(node) < axf::AxFVersion(1, 1, 0));
}

void validateColorSpecs(CarPaintBase& base, axf::AxFRepresentationNode* node, CarPaintData& data,
                        const ColorSpecPtr& target, int flags, const axf::ImageOrigin* origin,
                        utils::ProgressListener* progress) {
    data.readFromAxF(node, target, flags, origin, progress);
    // This must follow the read, since the colour specifications and the flakes come from the
    // record.
    prepareTransforms(base, data, target);
}

void validateColorSpecs(CarPaintBase& base, const std::shared_ptr<axf::resource::AxFRepresentationItem>& item,
                        CarPaintData& data, const ColorSpecPtr& target, int flags, const axf::ImageOrigin* origin,
                        utils::ProgressListener* progress) {
    data.readFromItem(item, target, flags, origin, progress);
    prepareTransforms(base, data, target);
}

}  // namespace KORVELT::cpa2
