// Debug steps of the fitters. The stream dumps write one tab-separated line per run into the
// fit's steps file (the record's debugStream): the state of the fit record and the model's
// prediction of every sample, so that the lines of one fit show how each step moved it. The
// data dump only keeps a step's weights in view and writes nothing.
#pragma once

#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::fitting::brdffitting {

class MatlabDataDumpStep : public FittingStep {
public:
    // With another step, the new step works on a copy of that step's weights.
    explicit MatlabDataDumpStep(FittingStep* other);

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;
};

class StreamDumpStep : public FittingStep {
public:
    // The model is borrowed and must outlive the step.
    StreamDumpStep(std::string label, const brdf::LambertBasedBrdfModel<float>* model);

    const std::string& getLabel() const { return label; }

protected:
    // label, error, C, lobe and Fresnel counts, normal, rotation, the C diffuse and specular
    // colour values, lobe and Fresnel parameters, the multi-channel record count and the
    // prediction of each of those records per channel. Without a usable stream only the
    // record's error is taken over.
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;
    // Whether a line can be written; takes over the record's error either way.
    bool begin(const data::FittingData& data);
    int lobeCount(const data::FittingData& data) const;
    int fresnelCount(const data::FittingData& data) const;
    // The model's value for one record, summed over its lights with their weights.
    float predict(const BrdfSampleRecord& record, const data::FittingData& data, float diffuse,
                  float specular) const;

    std::string label;
    const brdf::LambertBasedBrdfModel<float>* model;
};

// The same line for the achromatic fit: the amounts in place of the colours and the
// single-channel records in place of the multi-channel ones; the channel count field is 1.
class StreamDumpIntegralStep : public StreamDumpStep {
public:
    using StreamDumpStep::StreamDumpStep;

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;
};

boost::shared_ptr<StreamDumpIntegralStep> makeStreamDumpIntegralStep(const char* label,
                                                                     const brdf::LambertBasedBrdfModel<float>* model);

}  // namespace KORVELT::fitting::brdffitting
