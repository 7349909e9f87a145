// The cost of the normal steps: the surface normal, and where asked the diffuse amount, the
// specular amount and the anisotropy rotation, against the single-channel samples, with a
// penalty for each amount that leaves its bounds.
#pragma once

#include <Eigen/Dense>

#include <array>
#include <cstdint>

#include "processing/fitting/brdffitting/fitting_cost_function.h"

namespace KORVELT::fitting::brdffitting {

// An eigen-direction of the samples' scatter (of directions, or of the photometric-stereo
// rows) whose eigenvalue lies at or below this share of the largest one is not determined.
inline constexpr double kUndeterminedShare = 1e-3;

// The eigen-directions of a 3 x 3 scatter matrix, with a flag for each that it is determined.
struct ScatterDirections {
    Eigen::Matrix3d vectors;
    Eigen::Vector3d values;
    std::array<bool, 3> determined{};
    int count = 0;  // determined ones
};
ScatterDirections scatterDirectionsOf(const Eigen::Matrix3d& scatter);

// The normal's x and y are optimised at ten times their size.
inline constexpr float kNormalParameterScale = 10.0f;

// The tangent directions (x, y) of a normal that the samples' light and view directions cannot
// determine: with every direction in one plane, the tilt across it changes the cost only at
// second order.
struct UndeterminedTangents {
    float axes[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    int count = 0;

    // From the light and view directions of `entries` pairs, three floats each.
    static UndeterminedTangents of(const float* lightDirections, const float* viewDirections, std::uint64_t entries);
    // From the single-channel samples' light and view directions.
    static UndeterminedTangents of(const BrdfInputSamples& samples);
    // Moves (x, y) along the undetermined directions back to the start's values.
    void restore(const float* start, float& x, float& y) const;
};

class NormalFitCostFunction : public FittingCostFunction {
public:
    // The normal is always fitted; the flags add the other quantities.
    NormalFitCostFunction(const Model* model, const Metric* metric, bool fitRotation, bool fitDiffuse,
                          bool fitSpecular);
    ~NormalFitCostFunction() override;

    // The fixed values, the parameter pointers (borrowed) and whether the rotation is fitted:
    // a nearly isotropic lobe (ratio below 1.05) keeps its rotation.
    void setFitData(const data::FittingData& data);
    // Layout: normal x and y times 10, then the diffuse amount, the specular amount and the
    // rotation, each only when fitted, in their bounded forms. At most 5 values.
    void packParameters(const data::FittingData& data, float* parameters) const;
    // Writes the normal, the amounts and the rotation; true when the energy limit scaled them.
    bool unpackParameters(const float* parameters, data::FittingData& data) const;

    void setParameters(const float* values) override;
    // The single-channel samples, then the diffuse and the specular penalty.
    std::int64_t getNumBlocks() override;
    void getAllResiduals(float* residuals, int residualsPerBlock) override;
    int getNumParameters() override { return numParameters; }

    bool isRotationFixed() const { return rotationFixed; }

    // Keeps the components of `normal` that the samples' light and view directions cannot
    // determine at those of `start`: with every direction in one plane, the tilt across it
    // changes the cost only at second order. The fitted normal moves the same way; the record's
    // normal at setFitData is its start. Needs the sample geometry.
    void keepUndeterminedComponents(const float* start, float* normal);

private:
    struct Decoded {
        float normal[3];
        float diffuse;
        float specular;
        float rotation;
    };
    Decoded decode(const float* parameters) const;
    void countParameters();

    std::int32_t numParameters = 0;
    bool fitDiffuse;
    bool fitSpecular;
    bool fitRotation;
    bool rotationFixed = false;
    bool checkIsotropy = true;
    float rotation = 0.0f;
    float diffuseAmount = 0.0f;
    float specularAmount = 0.0f;
    float sheenValue = 0.0f;
    const float* sheenLobeParameters = nullptr;
    const float* specularLobeParameters = nullptr;
    const float* fresnelParameters = nullptr;
    float parameters[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    UndeterminedTangents undetermined;  // of the current sample geometry
    float start[2] = {0.0f, 0.0f};  // normal x and y at setFitData
};

}  // namespace KORVELT::fitting::brdffitting
