// Colour converters: the brightness of a colour and the luminance weights of its channels in the
// colour representation a fit works in, and the adaptation of colours to that representation.
// One converter is made per fit and shared by the steps that compare, cluster or weight colours;
// the single-BRDF code reaches it only through this interface.
#pragma once

#include <cstdint>
#include <vector>

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}
namespace KORVELT::fitting::brdffitting {
struct InputColorSpace;
}

namespace KORVELT::fitting::svbrdffitting {

// Eigen::RowVectorXd and Eigen::Vector3d, without Eigen in this header.
using LuminanceWeights = Eigen::Matrix<double, 1, -1, 1, 1, -1>;
using LuminanceResponse = Eigen::Matrix<double, 3, 1, 0, 3, 1>;

// Luminance as the mean of the channels; colours stay as they are.
template <typename T>
class ColorConverter {
public:
    ColorConverter() = default;
    ColorConverter(const ColorConverter&) = delete;
    ColorConverter& operator=(const ColorConverter&) = delete;

    virtual T computeLuminance(std::vector<T>& colour) const;
    virtual void convertInPlace(std::vector<T>& colour) const;
    // 1 x n.
    virtual LuminanceWeights getLuminanceWeights(std::uint64_t n) const;
    virtual ~ColorConverter();
};

// Three-channel colours: convertInPlace takes a colour of the source specification into the
// target's; computeLuminance takes it back and weighs the source channels.
template <typename T>
class TrichromaticColorConverter : public ColorConverter<T> {
public:
    // std::runtime_error "not a trichromatic transform" when the source does not reach the
    // target, or XYZ, by a 3x3 matrix.
    TrichromaticColorConverter(const brdffitting::InputColorSpace& source, const brdffitting::InputColorSpace& target,
                               const LuminanceResponse& response);

    // Leaves the colour in the source specification. std::runtime_error "TrichromaticColorConverter
    // expects input vectors with 3 channels" for another size; a matrix without inverse gives 0
    // and a zero colour.
    T computeLuminance(std::vector<T>& colour) const override;
    void convertInPlace(std::vector<T>& colour) const override;
    // std::runtime_error "TrichromaticColorConverter expects only 3 channels" for n != 3.
    LuminanceWeights getLuminanceWeights(std::uint64_t n) const override;

    const T (&getMatrix() const)[9] { return matrix; }

private:
    T matrix[9];  // by rows: out = M in
    T weights[3];
};

// Pads colours with zeros to a fixed channel count.
template <typename T>
class FillupColorConverter : public ColorConverter<T> {
public:
    explicit FillupColorConverter(std::uint64_t channelCount) : channelCount(channelCount) {}

    // std::runtime_error "This FillupColorConverter expects input vectors with N channels" for
    // a colour with more than channelCount entries.
    void convertInPlace(std::vector<T>& colour) const override;

    std::uint64_t getChannelCount() const { return channelCount; }

private:
    std::uint64_t channelCount;
};

extern template class ColorConverter<float>;
extern template class TrichromaticColorConverter<float>;
extern template class FillupColorConverter<float>;

}  // namespace KORVELT::fitting::svbrdffitting
