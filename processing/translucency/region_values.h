// Measured and simulated data of the estimation: regions of the chip, each with one value per
// spectral channel, and what the simulation and refinement steps do with them (scaling, the
// channel mean, band means, spectral resampling) and the text files written for inspection.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KORVELT::translucency {

struct SpectralConfig;
class TranslucentMaterial;

// Four corners (x, y) running around the quadrilateral (c2 opposite c0), a height and a weight.
struct DataSetRegion {
    std::array<double, 8> corners{};
    double z = 0.0;
    double weight = 1.0;

    double x(int i) const { return corners[2 * i]; }
    double y(int i) const { return corners[2 * i + 1]; }
    // The bilinear point of the corners; (0.5, 0.5) is the centre.
    std::pair<double, double> pointAt(double u, double v) const;
};
static_assert(sizeof(DataSetRegion) == 80);

// A (lo, hi) range of y.
using Band = std::pair<double, double>;

class RegionValues {
public:
    RegionValues() = default;
    RegionValues(const RegionValues& other);
    RegionValues& operator=(const RegionValues& other);
    RegionValues(RegionValues&&) noexcept = default;
    RegionValues& operator=(RegionValues&&) noexcept = default;

    // Replaces the regions and the channel count; the values become zero.
    void assignRegions(const std::vector<DataSetRegion>& newRegions, std::uint64_t newChannels);

    float* valuesOf(std::size_t region) { return values.get() + region * channels; }
    const float* valuesOf(std::size_t region) const { return values.get() + region * channels; }

    // Each value times the factor in double, stored as float.
    void scale(double factor);
    RegionValues channelMean() const;
    // Per-channel mean of the regions the band selects; zeros when it selects none.
    void meanOverBand(double lo, double hi, double* out) const;
    void meanOverBand(double lo, double hi, float* out) const;
    RegionValues resampleToBands(const std::vector<Band>& bands) const;
    // std::runtime_error "Source config does not match in rectangular resampling" when the
    // source's channel count is not ours; the resampler's own errors pass through.
    RegionValues resampleSpectral(const SpectralConfig& source, const SpectralConfig& target) const;

    // Region-major: region i, channel c at i * channels + c.
    std::unique_ptr<float[]> values;
    std::vector<DataSetRegion> regions;
    std::uint64_t channels = 0;
    std::uint64_t tag1 = 0;
    // The chip piece the regions lie on.
    std::uint64_t tag2 = 0;
};

// One region per band: the bounding box of the regions it selects; std::runtime_error
// "Cannot compute mean regions" for a band that selects none.
std::vector<DataSetRegion> computeMeanRegions(const std::vector<DataSetRegion>& regions,
                                              const std::vector<Band>& bands);
std::vector<RegionValues> resampleAllToBands(const std::vector<RegionValues>& list, const std::vector<Band>& bands);
std::vector<RegionValues> resampleAllSpectral(const std::vector<RegionValues>& list, const SpectralConfig& source,
                                              const SpectralConfig& target);
std::vector<std::vector<DataSetRegion>> extractRegions(const std::vector<RegionValues>& list);
// (min y, max y) of each region.
std::vector<std::pair<double, double>> yExtentOfRegions(const std::vector<DataSetRegion>& regions);
// (min y, max y) over all corners; (0, 0) for no region.
std::pair<double, double> yRangeOfRegions(const std::vector<DataSetRegion>& regions);
// Mean x of the region centres; 0 for no region.
double meanRegionX(const std::vector<DataSetRegion>& regions);
// Of each list, the regions whose four corners lie inside one of the windows (as a band selects
// them), in their order, with their values and tags.
std::vector<RegionValues> restrictToWindows(const std::vector<RegionValues>& list, const std::vector<Band>& windows);

// Per list a header line of the region count once per channel, then a line per region.
void writeRegionValues(const std::vector<RegionValues>& list, const std::wstring& path);
// Absorption and scattering value per line, over the smaller channel count of the two.
void writeCoefficientTable(const TranslucentMaterial& material, const std::wstring& path, int precision);

}  // namespace KORVELT::translucency
