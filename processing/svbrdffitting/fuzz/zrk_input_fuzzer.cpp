// A multi-angle measurement shaped by the bytes (sample kinds, sizes, millimetres, colour
// specifications, values), presented as SVBRDF input; every read slot is called for every valid
// index. Refusals are exceptions; anything else that goes wrong is a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "processing/svbrdffitting/fuzz/fuzz_bytes.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"

namespace {

namespace m = ov::measurement;
using namespace KORVELT::fitting::svbrdffitting;

// Mostly in [0, 2.7], now and then negative or huge.
struct Bytes : fuzz::Bytes {
    // Byte 96 gives exactly 1.0 and byte 253 about 2.64. An exhausted input gives 0.0, so a short
    // input still fills every value.
    float value() {
        const std::uint8_t b = next();
        return b == 255 ? 1e30f : b == 254 ? -1.0f : static_cast<float>(b) / 96.0f;
    }
};

// makeSample indexes this with a byte modulo 3; the modulus and the number of entries have to
// change together.
const wchar_t* const kNames[] = {L"r45as15", L"r45as-15", L"r45as45"};

// Gives 2 to 6 ascending wavelengths, 40 apart, starting at 380, 390 or 400. Code 7 gives 2 + 7 %
// 5 = 4 values from 390: 390, 430, 470, 510.
Eigen::VectorXf wavelengths(std::uint8_t code) {
    const int count = 2 + code % 5;
    Eigen::VectorXf w(count);
    for (int i = 0; i < count; ++i) w[i] = 380.0f + static_cast<float>((code / 5) % 3 * 10 + i * 40);
    return w;
}

// The five leading bytes are read for every kind, even where a spot sample has no use for the
// size, so the kind-dependent bytes start at the same offset. Each read that matters for the order
// is its own statement, which keeps the mapping from bytes to sample fixed.
m::Measurement::SamplePointer makeSample(Bytes& bytes) {
    const std::uint8_t kind = bytes.next() % 4;
    const std::size_t width = 1 + bytes.next() % 4;
    const std::size_t height = 1 + bytes.next() % 4;
    const double mm = 1.0 + bytes.next() % 3;
    const wchar_t* name = kNames[bytes.next() % 3];
    // Both directions have unit length to rounding (0.25 + 0.75 and 0.09 + 0.01 + 0.9) and do not
    // depend on the input.
    const ov::MatrixT<double, 3, 1> light(0.5, 0.0, 0.8660254), view(-0.3, 0.1, 0.9486833);
    if (kind == 2) {
        // The wavelengths come first because their number sets how many value bytes follow.
        const Eigen::VectorXf w = wavelengths(bytes.next());
        Eigen::RowVectorXf values(w.size());
        for (Eigen::Index i = 0; i < values.size(); ++i) values[i] = bytes.value();
        const auto aperture =
            std::shared_ptr<const m::geometry::Aperture>(std::make_shared<m::geometry::DiscAperture>(6.0, L""));
        return std::make_shared<const m::ReflectanceSample>(
            values, m::ColorSpecification(w),
            m::BidirectionalSpotGeometry::fromCartesianCoordinates(light, view, aperture, name, {}).get());
    }
    const auto geometry =
        m::BidirectionalImageGeometry::fromCartesianCoordinates({width, height}, {mm, mm}, light, view, name, {});
    m::ColorSpecification spec;
    if (kind == 0) {
        ov::MatrixT<float, 3, 3> matrix = ov::MatrixT<float, 3, 3>::identity();
        // An entry takes one byte, and a second one only if the first is a multiple of 4. An
        // exhausted input reads 0 for both, so the matrix then becomes zero instead of staying the
        // identity.
        for (int i = 0; i < 9; ++i)
            if (bytes.next() % 4 == 0) matrix[static_cast<std::size_t>(i)] = bytes.value();
        spec = matrix;
    } else if (kind == 1) {
        spec = wavelengths(bytes.next());
    } else {
        // A system response has one value per wavelength (the colour library relies on it).
        const Eigen::VectorXf w = wavelengths(bytes.next());
        Eigen::VectorXf response(w.size());
        for (Eigen::Index i = 0; i < response.size(); ++i) response[i] = bytes.value();
        spec = ov::Spectrum(w, response);
    }
    const std::size_t channels = m::getNumberOfChannels(spec);
    // The channel count is taken from the specification, so image and specification agree whatever
    // the bytes chose.
    ov::Image<float> image(ov::ImageDimensions(width, height, 1, channels));
    for (std::uint64_t i = 0; i < image.getValueCount(); ++i) image.data()[i] = bytes.value();
    return std::make_shared<const m::ReflectanceSample>(
        std::move(image), spec, ov::not_null<std::shared_ptr<const m::ImageGeometry>>(geometry.get()));
}

// The results are discarded and the containers reused from call to call. An exception from a call
// outside the inner try blocks ends the whole walk and is caught in LLVMFuzzerTestOneInput.
void readEverything(const ZRKSvbrdfInputData<float>& input) {
    std::vector<float> values;
    LightList<float> lights;
    SvbrdfInputData<float>::ResponseMatrix response;
    SvbrdfInputData<float>::ColorSpaceSet specs;
    input.getColorSpecs(specs);
    input.getWavelengths();
    for (const auto colorType : {ColorType::Unspecific, ColorType::Spectral, ColorType::Trichromatic,
                                 ColorType::Luminance}) {
        // A colour type refused here still goes through the sample loops below.
        try {
            input.getSpectralResponse(colorType, response);
        } catch (const std::exception&) {
        }
        for (const auto lightType : {LightType::AllLights, LightType::DirectionalLight, LightType::SecondaryLight}) {
            input.getNumValidSamples(colorType, lightType, false);
            for (std::uint64_t y = 0; y < input.getHeight(); ++y)
                for (std::uint64_t x = 0; x < input.getWidth(); ++x)
                    for (std::uint64_t s = 0; s < input.getNumSamples(lightType); ++s) {
                        const SampleIndex index{x, y, s, 0, colorType, lightType};
                        if (!input.isValid(index, 1)) continue;
                        input.getWeight(index);
                        input.getColorSpec(index);
                        input.getViewDirection(index, false);
                        input.getLights(index, lights, false);
                        // A refusal skips the remaining calls for this index only: if getRadiance
                        // throws, getSample and getSampleSpectralResponse are not reached, and the
                        // loop goes on with the next sample.
                        try {
                            input.getNumChannels(index);
                            input.getRadiance(index, values);
                            SvbrdfInputData<float>::Vector3 view;
                            float weight = 0.0f;
                            input.getSample(index, view, lights, values, weight);
                            input.getSampleSpectralResponse(index, response);
                        } catch (const std::exception&) {
                        }
                    }
        }
    }
    std::vector<SampleIndex> indices;
    std::vector<SvbrdfInputData<float>::Pixel> pixels;
    // Lists every pixel once, row by row, so that the collection runs over the full image.
    for (std::uint64_t y = 0; y < input.getHeight(); ++y)
        for (std::uint64_t x = 0; x < input.getWidth(); ++x) pixels.emplace_back(x, y);
    input.collectSampleIndices(pixels, indices, false, ColorType::Unspecific, LightType::AllLights, 1);
}

}  // namespace

// Only the input data's constructor and the reads are inside the try. An exception while the
// samples are built would escape and count as a crash, so makeSample has to stay within what the
// measurement classes accept. An empty input is still a full run: header 0 and one 1 x 1 image
// sample of kind 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes{{data, size}};
    // Bit 0 picks the instrument, bit 1 the spectral option, and the upper six bits modulo 6 the
    // correction mode. Header 23 sets both bits and gives mode 5.
    const std::uint8_t header = bytes.next();
    const bool zrk = (header & 1) != 0;
    ZRKSvbrdfInputOptions options;
    options.spectral = (header & 2) != 0;
    options.colorCorrection = static_cast<ColorCorrectionMode>((header >> 2) % 6);
    m::Measurement measurement(test::multiAngleInstrument(zrk), L"id", L"m");
    const int count = 1 + bytes.next() % 5;
    for (int i = 0; i < count; ++i) measurement.addSample(makeSample(bytes));
    try {
        const ZRKSvbrdfInputData<float> input(measurement, options);
        readEverything(input);
    } catch (const std::exception&) {
    }
    return 0;
}
