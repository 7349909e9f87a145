// The second-generation car-paint encoder: turns a multi-angle measurement into DodAzuze2. It
// fits the lobes and the colour table from the colour samples, synthesises the flake textures
// from the flake images, and writes the result into an AxF material. Its settings begin with the
// switches that prepare the measurement and weight its samples.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <Imath/half.h>
#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/carpaint/carpaint_data.h"
#include "processing/carpaint/debug_output.h"
#include "processing/utils/texture.h"

namespace axf {
class AxFMaterialNode;
class AxFRepresentationNode;
}  // namespace axf
namespace axf::resource {
class ColorSpec;
}
namespace ov::measurement {
class Measurement;
}
namespace KORVELT::brdf {
class CoatingLayer;
}
namespace KORVELT::utils {
class Progress;
class ProgressListener;
}  // namespace KORVELT::utils
namespace KORVELT::fitting::brdffitting {
class BrdfInputSamples;
}

namespace KORVELT::fitting::carpaint::v2 {

class CarPaintBRDFFitter;
class BTFDataAdaptor;

class CarPaintEncoder {
public:
    using ColorSpecPtr = boost::shared_ptr<const axf::resource::ColorSpec>;
    using Vector3f = std::array<float, 3>;

    struct SampleFilter {
        bool keepR15ForColorTable = true;
        bool removeHighlightSamples = true;
        bool reduceNearHighlightReliability = true;
        bool fitNormalTilt = true;
        std::wstring targetDevice;  // empty: no reduction to a virtual device
        bool boostR45as45 = true;
        bool excludeR15as80FromColorTable = true;
        bool useVirtualFlakeSample = true;
        bool sparseLobeHeuristic = true;
        float r45Asymmetry = 0.7f;
        float r45WeightScale = 0.5f;
    };

    struct Parameters {
        float ior = 1.5f;  // 1.0: no clear coat
        bool nonRefractiveCoating = false;
        float f0 = 0.5f;        // > 0 fixes every lobe's F0
        int fitNorm = 1;        // 1 L2, else L1
        int specularModel = 1;  // 1 Cook-Torrance, else GGX (fitted, never written)
        int numLobes = 2;
        int flakeTextureSize = 512;  // below 1: no flakes
        float flakeAngularResolution = 7.5f;  // degrees
        int patchSize = 8;
        int halfPatchSize = 0;
        std::uint64_t numThetaF = 24;
        std::uint64_t numThetaI = 12;
        float flakeScale = 1.0f;
        int flakeScaleMode = 1;  // 0 image scale, 1 resolution factor, else neither
        SampleFilter sampleFilter;
        bool encodeRGB = true;
        std::wstring debugDir;
    };

    // One entry of the sample store.
    struct StoredSample {
        Vector3f viewDirection{};
        Vector3f lightDirection{};
        float halfAngle = 0.0f;        // polar angle of the half vector, inside a refracting coat
        float differenceAngle = 0.0f;  // between the light and the half vector
        float value = 0.0f;
        utils::Texture<Imath::half> colors;  // one pixel, one channel per colour channel
        const float* normalizedColors = nullptr;  // colors / value, in the pool
        const std::int32_t* integerData = nullptr;
        float weight = 0.0f;
        std::int32_t viewIndex = 0;
        std::int32_t lightIndex = 0;
        utils::Texture<Imath::half> secondTexture;
        std::array<std::int64_t, 4> pixelRegion{};
    };

    // An empty map gets channel count 3 mapped to "sRGB,E"; a directory turns debug output on.
    CarPaintEncoder(const std::map<std::uint64_t, ColorSpecPtr>& sourceColorSpecs, const std::wstring& debugDir);
    ~CarPaintEncoder();
    CarPaintEncoder(const CarPaintEncoder&) = delete;
    CarPaintEncoder& operator=(const CarPaintEncoder&) = delete;

    // The car paint as a DodAzuze2 representation of the material; a paint of GGX lobes is
    // refused before the file is touched.
    axf::AxFRepresentationNode* writeRepresentation(axf::AxFMaterialNode* material,
                                                    const std::string& processingInfoPath,
                                                    utils::ProgressListener* progress) const;
    void clearSamples();

    // Stores one sample: numbers are its (view, light) direction numbers, values its colour
    // values divided by the reference value. The angles come from the directions refracted into
    // the coat unless it does not refract.
    void addMeasurement(std::pair<std::int32_t, std::int32_t> numbers, const Vector3f& view, const Vector3f& light,
                        float referenceValue, const ov::Image<float>& valueTexture, const float* values,
                        const std::int32_t* integerData, const ov::Image<float>& secondTexture,
                        const std::array<std::int64_t, 4>& pixelRegion, float weight);

    // Fits the lobes to the stored samples; the lobe count (clamped to 0..5) decides 1000 or 200
    // random starts. model 1 is GGX; norm 1 is L1, 2 L2. std::runtime_error "The car-paint BRDF
    // fit found no finite cost." when no start reached one.
    void fitBrdf(float f0, bool fitNormalTilt, std::int32_t model, int numLobes, int norm,
                 utils::ProgressListener* listener);
    double runBrdfFit(CarPaintBRDFFitter& fitter, unsigned starts, std::mt19937& engine, int norm,
                      utils::ProgressListener* listener);
    void computeColorTable(utils::ProgressListener* listener);
    // The colour spec of the stored colours; std::runtime_error "Cannot find correct source color
    // spec in CPA2 encoder" when the map has none for their channel count.
    ColorSpecPtr getSourceColorSpec() const;

    DebugOutput debugOutput;
    cpa2::CarPaintData carPaintData;
    std::map<std::uint64_t, ColorSpecPtr> sourceColorSpecs;
    std::deque<std::unique_ptr<StoredSample>> samples;
    // Value blocks of blockSize floats (a longer row gets a block of its own size).
    std::list<std::unique_ptr<float[]>> pool;
    std::size_t blockSize = 100000;
    std::size_t currentBlockSize = 0;
    std::size_t fillPosition = 0;
};

using MeasurementPtr = std::shared_ptr<ov::measurement::Measurement>;

// Prepares a copy of the measurement, fits the lobes and fills the colour table of the
// encoder's car paint (which it resets first). A reading that is not a finite number is left out
// of both, with a warning. base::OperationCanceledException on cancellation; std::runtime_error
// for too few colour samples (also when too few finite ones are left) and for a fit without a
// finite cost.
void fitBrdfWithColorTable(const ov::measurement::Measurement& measurement, CarPaintEncoder& encoder,
                           const CarPaintEncoder::ColorSpecPtr& colorTarget, CarPaintEncoder::Parameters parameters,
                           const utils::Progress& progress);

// Fills the car paint's flakes through the adaptor, or clears them for a texture size below 1.
void synthesizeFlakes(const std::vector<MeasurementPtr>& measurements, CarPaintEncoder& encoder,
                      BTFDataAdaptor& adaptor, const CarPaintEncoder::ColorSpecPtr& colorTarget,
                      CarPaintEncoder::Parameters parameters, const utils::Progress& progress);

// The parameters the importers encode with: one lobe, the L1 norm, a border of half a patch and
// none of the sample filter's corrections but the sparse-lobe heuristic.
CarPaintEncoder::Parameters effectiveParameters(const CarPaintEncoder::Parameters& parameters);

// (numThetaF, numThetaI) of the flake textures.
std::pair<std::uint64_t, std::uint64_t> computeFlakeThetaResolution(float angularResolution, float thetaICompression,
                                                                    bool nonRefractiveCoating, float ior);

// A clear coat of the index (none for 1.0) whose colours are those of the target.
void configureClearCoat(brdf::CoatingLayer& coating, const CarPaintEncoder::ColorSpecPtr& colorTarget, float ior,
                        bool nonRefractiveCoating);

// The encoder's store receives the point-light samples of the set with a positive weight, the
// weights of a set of fewer than 100 balanced between samples near and far from the highlight;
// the value spec is entered under the set's channel count. Always true.
bool addBrdfInputSamples(CarPaintEncoder& encoder, const brdffitting::BrdfInputSamples& samples,
                         const CarPaintEncoder::ColorSpecPtr& valueSpec);

}  // namespace KORVELT::fitting::carpaint::v2
