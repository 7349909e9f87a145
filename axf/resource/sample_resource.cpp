/*
 * Turns one measurement sample into a resource with a single image piece, choosing its colour spec
 * by the alternative held in the sample's variant. Wavelengths give a spectral spec, a matrix a
 * shared or custom one, and a system response a one-channel projection with a matching
 * reconstruction. The constructor then fills in type, axis names, origin and physical size.
 */
#include "axf/resource/sample_resource.h"

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/resource.h"
#include "libs/measurement/data/sample.h"

namespace axf::resource {

ColorSpecPtr colorSpecFromVariant(const std::variant<Eigen::VectorXf, ov::MatrixT<float, 3, 3>, ov::Spectrum>& spec) {
    if (spec.valueless_by_exception()) throw std::bad_variant_access();
    switch (spec.index()) {
        case 0: return ColorSpec::createSpectral(std::get<0>(spec), "spectral");
        case 1: {
            // A matrix equivalent to a shared spec gives that shared object, with sRGB tested
            // before XYZ; other matrices keep their own spec.
            const ColorSpecPtr custom = ColorSpec::fromMatrix(std::get<1>(spec), true, "custom");
            for (const ColorSpecPtr& shared : {ColorSpec::sRgbE(), ColorSpec::xyzE()})
                if (custom->isEquivalent(*shared)) return shared;
            return custom;
        }
        default: {
            const ov::Spectrum& response = std::get<2>(spec);
            ov::SpectrumArray array;
            array.wavelengths = response.wavelengths;
            // One row per channel: the response's column of values becomes a single row.
            array.values = response.values.transpose();
            const auto canonical = CanonicalSpectralProjectionSpec::makeFromResponse(array, {}, {});
            const auto projection = SpectralProjectionSpec::makeFromCanonical(canonical, nullptr);
            const auto reconstruction = boost::make_shared<const SpectralReconstructionSpec>(array, false);
            return ColorSpec::createNonSpectral("system", projection, reconstruction);
        }
    }
}

Resource::Resource(const ov::measurement::Sample& sample) {
    isTexture = sample.isSpatial();
    addImagePiece(sample.getValue(), {}, {});
    setColorSpec(colorSpecFromVariant(sample.getColorSpecification()));
    type.assign(EResourceTypeBase::Color);
    axisNames = getResourceTypeAxisNames(type);
    storagePrecision = 2;
    textureOrigin.assign(EImageOriginBase::TOP_LEFT);
    const ov::HalfOpenRect<double> spot = sample.getMeasurementSpot();
    physicalWidth = spot.width;
    physicalHeight = spot.height;
}

}  // namespace axf::resource
