// The base of the colour steps. With the geometry of a BRDF fixed (normal, lobe, Fresnel, sheen
// roughness) its value is linear in the per-channel colours: Td x diffuse + Ts x specular
// (+ Tsh x sheen). The base caches those terms of every sample once per run, together with the
// sample's channel values and weights and the metric's per-sample record, and measures the
// per-channel and integral errors of a set of colours from that cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "processing/fitting/brdffitting/fitting_step.h"

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}  // namespace Eigen

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::fitting::brdffitting {

namespace metrics {
template <typename T>
class FitMetric;
}  // namespace metrics

// The 1 x n luminance weights of the channels (Eigen::RowVectorXd), as the colour converters give them.
using LuminanceRow = Eigen::Matrix<double, 1, -1, 1, 1, -1>;

class LinearColorFittingStep : public FittingStep {
public:
    using Model = brdf::LambertBasedBrdfModel<float>;
    using Metric = metrics::FitMetric<float>;

    // Model and metric are borrowed; the metric may be null for a step that never calls
    // prepareSampleData or the error functions.
    LinearColorFittingStep(const Metric* metric, const Model* model, const LuminanceRow& luminance,
                           bool includeIntegralSamples, bool integralWeighting);
    ~LinearColorFittingStep() override;

    // Terms of the fit record's geometry, channel samples and metric records of every colour
    // sample, then (with includeIntegralSamples) of every integral sample.
    void prepareSampleData(const BrdfInputSamples& samples, const data::FittingData& data);

    // record: the terms, then the sample's channel samples (weights scaled with integralWeighting).
    virtual void computeSampleTerms(const BrdfInputSamples& samples, const data::FittingData& data,
                                    const BrdfSampleRecord& sample, float* record);
    virtual float computeReconstruction(const float* terms, float diffuse, float specular, float sheen) const;
    virtual float computeReconstruction(const float* terms, float diffuse, float specular) const;

    // |m - r| / (|m| + 0.01) for the measured luminance m and the reconstruction r of the integral
    // coefficients.
    float computeRelativeIntegralReconstructionError(const BrdfSampleRecord& sample, const float* terms,
                                                     float diffuse, float specular) const;
    float computeRelativeIntegralReconstructionError(const BrdfSampleRecord& sample, const float* terms,
                                                     float diffuse, float specular, float sheen) const;
    // The measured luminance: channel 0 of a one-channel sample, else the luminance row times the values.
    float measuredLuminance(const BrdfChannelSample* channels, std::uint64_t n) const;

    // sqrt(sum of squared residuals) / count over the colour samples whose own channel-0 weight
    // exceeds 1e-5 (0 when none does). residuals[j] is written for counted samples only.
    float computeChannelError(const BrdfInputSamples& samples, const data::FittingData& data, std::uint64_t c,
                              float* residuals);
    // The same over the integral records with the integral coefficients.
    float computeIntegralError(const BrdfInputSamples& samples, const data::FittingData& data, float* residuals);

    // Per sample of the first colour-sample group: (Td, Ts), and per channel the value without
    // its specular part and a weight faded where the specular part dominates.
    void computeColorDebugData(const BrdfInputSamples& samples, const data::FittingData& data, float rotation,
                               const float* lobe, const float* fresnel, const float* diffuse,
                               const float* specular, float integralDiffuse, float integralSpecular,
                               std::vector<std::vector<float>>& terms, std::vector<std::vector<float>>& values,
                               std::vector<std::vector<float>>& weights) const;

    const std::vector<double>& getLuminanceRow() const { return luminanceRow; }
    // The row's values in single precision, as the colour sums use them.
    float luminanceWeight(std::uint64_t c) const { return static_cast<float>(luminanceRow[c]); }
    std::uint64_t getRecordSize() const { return recordSize; }
    std::uint64_t getNumTerms() const { return numTerms; }
    std::uint64_t getNumCachedColorSamples() const { return cachedColor; }
    std::uint64_t getNumCachedIntegralSamples() const { return cachedIntegral; }
    // Record j: the colour samples first, then the integral samples.
    const float* recordTerms(std::uint64_t j) const {
        return reinterpret_cast<const float*>(sampleRecords.data.get() + j * recordSize);
    }
    const BrdfChannelSample* recordChannels(std::uint64_t j) const {
        return reinterpret_cast<const BrdfChannelSample*>(recordTerms(j) + numTerms);
    }
    // Null when the metric keeps no record.
    float* precomputeSlot(std::uint64_t j) const {
        return precomputeSize == 0 ? nullptr
                                   : reinterpret_cast<float*>(precomputeBuffer.data.get() + j * precomputeSize);
    }
    bool includesIntegralSamples() const { return includeIntegralSamples; }
    void setDebugFolder(const std::string& folder) { debugFolder = folder; }
    const std::string& getDebugFolder() const { return debugFolder; }

protected:
    // Grows only: a larger request reallocates, a smaller one keeps the memory.
    struct GrowableBuffer {
        std::unique_ptr<unsigned char[]> data;
        std::uint64_t capacity = 0;
        void reserve(std::uint64_t bytes);
    };

    const Model* model;
    const Metric* metric;
    std::vector<double> luminanceRow;
    bool includeIntegralSamples;
    bool integralWeighting;
    GrowableBuffer precomputeBuffer;
    GrowableBuffer sampleRecords;
    std::uint64_t recordSize = 0;
    std::string debugFolder;

    std::uint64_t numTerms = 2;
    std::uint64_t precomputeSize = 0;
    std::uint64_t numChannels = 0;
    std::uint64_t cachedColor = 0;
    std::uint64_t cachedIntegral = 0;
};

}  // namespace KORVELT::fitting::brdffitting
