// A first guess of the specular lobe from the shape of the measured highlight, for chains that
// fit the lobe afterwards: the lobe widths that the sample set's area-light records show,
// turned into lobe parameters within the model's gloss range.
#pragma once

#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::fitting::brdffitting {

class GuessSpecularityStep : public FittingStep {
public:
    // The model is borrowed and must outlive the step.
    explicit GuessSpecularityStep(const brdf::LambertBasedBrdfModel<float>* model);

protected:
    // Writes the width parameters of the first lobe; a multi-lobe model gets its whole weight
    // on the first lobe. Reports no error.
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    const brdf::LambertBasedBrdfModel<float>* model;
};

}  // namespace KORVELT::fitting::brdffitting
