// The debug steps of the fitters and the line format of the steps file.
#include "processing/fitting/brdffitting/dump_steps.h"

#include <ostream>
#include <utility>

#include <boost/smart_ptr/make_shared.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"

namespace KORVELT::fitting::brdffitting {

namespace {

// The fields every line shares up to the colours: normal as "x y z", then the rotation.
void writeGeometry(std::ostream& out, const data::FittingData& data) {
    out << '\t' << data.normal[0] << ' ' << data.normal[1] << ' ' << data.normal[2] << '\t' << data.rotation;
}

// The counts come from lobeCount and fresnelCount, which are 0 for a null array, so neither
// pointer is read when its parameters are absent.
void writeParameters(std::ostream& out, const data::FittingData& data, int nLobe, int nFresnel) {
    for (int i = 0; i < nLobe; ++i) out << '\t' << data.specularLobeParameters[i];
    for (int i = 0; i < nFresnel; ++i) out << '\t' << data.fresnelParameters[i];
}

}  // namespace

MatlabDataDumpStep::MatlabDataDumpStep(FittingStep* other) {
    // A null step leaves the weights as the base class set them. The comparison with this keeps
    // the constructor from reading the object it is still building.
    if (other != nullptr && other != this) {
        weightingScheme = other->getWeightingScheme();
    }
}

void MatlabDataDumpStep::execInternal(const BrdfInputSamples&, data::FittingData& data) { error = data.error; }

StreamDumpStep::StreamDumpStep(std::string label, const brdf::LambertBasedBrdfModel<float>* model)
    : label(std::move(label)), model(model) {}

bool StreamDumpStep::begin(const data::FittingData& data) {
    // Taken over before the stream is looked at, so a run that writes nothing still reports the
    // fit's current error.
    error = data.error;
    return data.debugStream != nullptr && !data.debugStream->fail();
}

int StreamDumpStep::lobeCount(const data::FittingData& data) const {
    // The model is asked only when the parameter array exists, so the count field and the values
    // written later in the line agree.
    return data.specularLobeParameters != nullptr ? model->getNumSpecularLobeParameters() : 0;
}

int StreamDumpStep::fresnelCount(const data::FittingData& data) const {
    return data.fresnelParameters != nullptr ? model->getNumFresnelParameters() : 0;
}

float StreamDumpStep::predict(const BrdfSampleRecord& record, const data::FittingData& data, float diffuse,
                              float specular) const {
    float sum = 0.0f;
    // The model is evaluated for one channel and one light at a time. Two lights with values 0.5
    // and 0.25 and weights 2 and 4 add up to 2; a record without lights gives 0.
    const BrdfLightSample* lights = record.lights();
    for (std::uint32_t l = 0; l < record.lightCount; ++l) {
        float value = 0.0f;
        model->evaluateBrdf(&value, 1, data.normal, data.rotation, &diffuse, &specular, data.specularLobeParameters,
                            data.fresnelParameters, lights[l].direction, record.viewDirection, 1.0f, nullptr,
                            nullptr);
        sum += value * lights[l].weight;
    }
    return sum;
}

void StreamDumpStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    if (!begin(data)) return;
    std::ostream& out = *data.debugStream;
    const int nLobe = lobeCount(data);
    const int nFresnel = fresnelCount(data);
    const std::uint64_t c = samples.getNumChannels();
    // The counts come ahead of the lists they size, so a reader can split the line. With 3
    // channels, 2 lobe and 1 Fresnel parameters, 17 fields including the record count come before
    // the 3 predictions per record.
    out << label << '\t' << data.error << '\t' << c << '\t' << nLobe << '\t' << nFresnel;
    writeGeometry(out, data);
    for (std::uint64_t i = 0; i < c; ++i) out << '\t' << data.diffuseColor[i];
    for (std::uint64_t i = 0; i < c; ++i) out << '\t' << data.specularColor[i];
    writeParameters(out, data, nLobe, nFresnel);
    const std::uint64_t m = samples.getNumSamples();
    out << '\t' << m;
    const BrdfSampleRecord* record = samples.getMultiChannelHead();
    // The walk is bounded by the count and not by a null link, so the list must hold at least m
    // records. With m at 0 the head is not dereferenced.
    for (std::uint64_t r = 0; r < m; ++r, record = record->next) {
        for (std::uint64_t i = 0; i < c; ++i) {
            out << '\t' << predict(*record, data, data.diffuseColor[i], data.specularColor[i]);
        }
    }
    out << '\n';
}

void StreamDumpIntegralStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    if (!begin(data)) return;
    std::ostream& out = *data.debugStream;
    const int nLobe = lobeCount(data);
    const int nFresnel = fresnelCount(data);
    // The literal 1 stands where the colour line has its channel count, which keeps the field
    // positions the same for both kinds of line.
    out << label << '\t' << data.error << "\t1\t" << nLobe << '\t' << nFresnel;
    writeGeometry(out, data);
    out << '\t' << data.diffuseAmount << '\t' << data.specularAmount;
    writeParameters(out, data, nLobe, nFresnel);
    const std::uint64_t n = samples.getNumSingleChannelSamples();
    out << '\t' << n;
    const BrdfSampleRecord* record = samples.getSingleChannelHead();
    // One prediction per record here, since the amounts act as a single channel.
    for (std::uint64_t r = 0; r < n; ++r, record = record->next) {
        out << '\t' << predict(*record, data, data.diffuseAmount, data.specularAmount);
    }
    out << '\n';
}

boost::shared_ptr<StreamDumpIntegralStep> makeStreamDumpIntegralStep(const char* label,
                                                                     const brdf::LambertBasedBrdfModel<float>* model) {
    return boost::make_shared<StreamDumpIntegralStep>(std::string(label), model);
}

}  // namespace KORVELT::fitting::brdffitting
