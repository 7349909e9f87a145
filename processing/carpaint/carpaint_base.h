// The loading side shared by the DodAzuze2 CPU and texture decoders: the record read from a
// node or item, the colour transforms of its colour table and flakes into the decoder's
// target, and a neutral flakes BTF for a car paint without flakes.
#pragma once

#include <memory>

#include "processing/carpaint/carpaint_data.h"

namespace ov {
class ColorTransform;
}

namespace KORVELT::cpa2 {

class CarPaintBase {
public:
    virtual ~CarPaintBase();

    // A DodAzuze2 node whose subtree requires at least 1.1.0.
    static bool supportsRepresentation(axf::AxFRepresentationNode* node);

    float thetaFStep = 1.0f;  // π/2 / NumThetaF with flakes, 1.0 without
    float brdfScale = 1.0f;
    float flakeScale = 1.0f;
    float clearcoatScale = 1.0f;
    float flakeQuadratic = 0.0f;
    float hueRotation = 0.0f;  // degrees; only the shader applies it
    std::shared_ptr<const ov::ColorTransform> colorTableTransform;
    std::shared_ptr<const ov::ColorTransform> flakesTransform;
};

void validateColorSpecs(CarPaintBase& base, axf::AxFRepresentationNode* node, CarPaintData& data,
                        const ColorSpecPtr& target, int flags, const axf::ImageOrigin* origin,
                        utils::ProgressListener* progress);
void validateColorSpecs(CarPaintBase& base, const std::shared_ptr<axf::resource::AxFRepresentationItem>& item,
                        CarPaintData& data, const ColorSpecPtr& target, int flags, const axf::ImageOrigin* origin,
                        utils::ProgressListener* progress);

}  // namespace KORVELT::cpa2
