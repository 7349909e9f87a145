// Two steps that turn the achromatic amounts of a fit record (diffuse, specular, sheen) into
// per-channel colours: one rescales the colours so that their weighted channel integral equals
// the amount, the other copies the amount into every channel.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/fitting/brdffitting/fitting_step.h"

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}  // namespace Eigen

namespace KORVELT::fitting::brdffitting {

// A luminance matrix of the colour converters (Eigen row-major, dynamic size): its first row
// weights the colour channels into luminance.
using LuminanceMatrix = Eigen::Matrix<double, -1, -1, 1, -1, -1>;

class AdjustColorByIntegralStep : public FittingStep {
public:
    // One integration weight per colour channel: a one-row matrix.
    explicit AdjustColorByIntegralStep(const std::vector<double>& channelWeights);
    // An owned copy of the matrix; its first row gives the weights.
    explicit AdjustColorByIntegralStep(const LuminanceMatrix& matrix);

    // The first row; channels beyond the matrix's columns weigh 0.
    std::vector<double> getChannelWeights() const;
    std::int64_t getRows() const { return rows; }
    std::int64_t getColumns() const { return columns; }

protected:
    // A colour whose integral is not above 1e-6 becomes the amount in every channel. The colour
    // arrays must hold the sample set's channel count. Reports no error.
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    std::vector<double> luminanceRow;  // the whole matrix, row after row
    std::int64_t rows;
    std::int64_t columns;
};

class IntegralCopyStep : public FittingStep {
public:
    // 0 or less: the sample set's channel count.
    explicit IntegralCopyStep(std::int32_t channelCount = 0);

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    std::int32_t channelCount;
};

}  // namespace KORVELT::fitting::brdffitting
