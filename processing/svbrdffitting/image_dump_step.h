// A debugging step of an SVBRDF fit: writes the current fitting data as one OpenEXR image per
// present parameter image and as an AxF file with the whole state, in an "axf" folder beside
// the images. Inside an iterating step each pass leaves its own files, numbered by the
// iteration. It never changes the fitting data.
#pragma once

#include <array>
#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/brdf/brdf_model_info.h"
#include "processing/svbrdffitting/fitting_step.h"

namespace axf::resource {
class ColorSpec;
}

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class ImageDumpStep : public FittingStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    // Every file name is prefix + "iter" + the iteration with at least two digits + its own
    // ending; the prefix may hold folders. The AxF file labels its colour textures with
    // colorSpec, the space of the fit ("sRGB,E" without one).
    ImageDumpStep(std::wstring prefix, const KORVELT::brdf::BrdfModelInfo& modelInfo, std::array<double, 2> sizeMM,
                  bool unpremultiplyDiffuse, bool clampAlpha, bool uniformFit,
                  boost::shared_ptr<const axf::resource::ColorSpec> colorSpec = {});

    StepStatistics& getStatistics() override { return statistics; }
    const std::wstring& getPrefix() const { return prefix; }

protected:
    // Errors of the image writer and of the folder creation propagate; a failed AxF write is
    // ignored.
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    std::wstring prefix;
    KORVELT::brdf::BrdfModelInfo modelInfo;
    std::array<double, 2> sizeMM;
    StepStatistics statistics;  // never written
    bool unpremultiplyDiffuse;
    bool clampAlpha;
    bool uniformFit;
    boost::shared_ptr<const axf::resource::ColorSpec> colorSpec;
};

extern template class ImageDumpStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
