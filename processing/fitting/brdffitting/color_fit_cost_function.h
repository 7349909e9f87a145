// The cost of the nonlinear colour fit: per-channel diffuse, specular and sheen colours against
// the colour samples of one BRDF whose geometry stays fixed. Every colour lives in the
// optimiser's unbounded form between 0 and an upper bound that keeps its luminance in range.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/fitting/brdffitting/fitting_cost_function.h"

namespace KORVELT::fitting::brdffitting {

class ColorFitCostFunction : public FittingCostFunction {
public:
    ColorFitCostFunction(const Model* model, const Metric* metric);
    ~ColorFitCostFunction() override;

    // Binds the set and takes the geometry and the specular colours (kept when keepSpecular) of
    // the record; n is the luminance row's length. Where the metric keeps a record per sample
    // (the CIELAB ones), each colour sample's is computed here, so that every metric scores.
    void init(const BrdfInputSamples* samples, const data::FittingData& data, const std::vector<double>& luminance,
              bool whiteSpecular, bool keepSpecular, float diffuseScale);

    // Layout: n diffuse values, the specular values (none when kept, one when white, else n),
    // then n sheen values on a sheen model. sheen may be null on a model without.
    void packParameters(float* parameters, const float* diffuse, const float* specular, const float* sheen) const;
    void unpackParameters(const float* parameters, float* diffuse, float* specular, float* sheen) const;

    void setParameters(const float* values) override { parameters = values; }
    // The colour samples, then two zero blocks (three on a sheen model).
    std::int64_t getNumBlocks() override;
    void getAllResiduals(float* residuals, int residualsPerBlock) override;
    int getNumParameters() override;

private:
    float diffuseUpper(std::uint64_t c) const;
    float specularUpper(std::uint64_t c) const;
    float fresnelNormalization() const;

    float diffuseScale = 1.0f;
    bool keepSpecular = false;
    bool whiteSpecular = false;
    float normal[3] = {0.0f, 0.0f, 1.0f};
    float rotation = 0.0f;
    const float* lobeParameters = nullptr;
    const float* fresnelParameters = nullptr;
    const float* sheenParameters = nullptr;
    const float* parameters = nullptr;
    std::vector<float> savedSpecular;
    std::vector<double> luminanceRow;
    std::uint64_t n = 0;
    std::uint64_t recordFloats = 0;  // per colour sample, 0 where the metric keeps none
    std::vector<float> metricRecords;
    // Whether the residuals read the reconstructions supplied to the records: CIELAB's full form
    // reads neither, and supplying them takes a cube root a reading.
    bool supplyReconstructions = true;
    // Scratch of getAllResiduals.
    std::vector<float> diffuse;
    std::vector<float> specular;
    std::vector<float> sheen;
    std::vector<float> sum;
    std::vector<float> value;
};

}  // namespace KORVELT::fitting::brdffitting
