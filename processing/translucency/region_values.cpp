/*
 * Handles values attached to quadrilateral regions, stored as one flat float array per
 * RegionValues. Reductions along y go through selectBand, which picks the regions a band stands
 * for; computeMeanRegions and meanOverBand both use it, so a resampled region's outline and its
 * values come from the same source regions. Reductions along the spectrum work region by region
 * and leave the geometry alone. Results are new objects that carry the tags of their source, and
 * assignRegions must size them before values are written.
 */
#include "processing/translucency/region_values.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "processing/translucency/render_spectrum.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/spectrum_conversions.h"
#include "processing/translucency/translucent_material.h"

namespace KORVELT::translucency {

namespace {

// Both limits count as inside. The negated test also rejects a corner that is NaN, since every
// comparison with NaN is false.
bool regionInside(const DataSetRegion& r, double lo, double hi) {
    for (int i = 0; i < 4; ++i)
        if (!(r.y(i) >= lo && r.y(i) <= hi)) return false;
    return true;
}

// The limits of 1e10 have no effect on coordinates of ordinary size; the extent is then simply the
// smallest and largest corner y.
std::pair<double, double> yExtent(const DataSetRegion& r) {
    double ymin = std::min(r.y(0), 1e10);
    double ymax = std::max(r.y(0), -1e10);
    for (int i = 1; i < 4; ++i) {
        ymin = std::min(ymin, r.y(i));
        ymax = std::max(ymax, r.y(i));
    }
    return {ymin, ymax};
}

// The regions inside the band, or else those whose y extent holds lo or hi.
std::vector<std::size_t> selectBand(const std::vector<DataSetRegion>& regions, double lo, double hi) {
    std::vector<std::size_t> selected;
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (regionInside(regions[i], lo, hi)) selected.push_back(i);
    // One region fully inside is enough to shut out those that merely overlap. With regions
    // spanning y 0 to 2 and 2 to 4, the band (0, 3) selects the first alone.
    if (!selected.empty()) return selected;
    // A region that overlaps the band without lying inside it must contain one of the band's ends,
    // so testing lo and hi finds them all. The band (1, 1.5) thus selects a region spanning 0 to
    // 2.
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const auto [ymin, ymax] = yExtent(regions[i]);
        if ((lo >= ymin && lo <= ymax) || (hi >= ymin && hi <= ymax)) selected.push_back(i);
    }
    return selected;
}

std::unique_ptr<float[]> zeroedValues(std::size_t count) {
    // The trailing parentheses zero the array; without them the floats would be indeterminate.
    return std::unique_ptr<float[]>(new float[count]());
}

// A list with the same tags and no regions yet.
RegionValues withTagsOf(const RegionValues& source) {
    RegionValues out;
    out.tag1 = source.tag1;
    out.tag2 = source.tag2;
    return out;
}

std::ofstream openText(const std::wstring& path) {
    std::ofstream out(ov::to_utf8(path), std::ios::out | std::ios::trunc);
    out.imbue(std::locale::classic());
    return out;
}

}  // namespace

std::pair<double, double> DataSetRegion::pointAt(double u, double v) const {
    // Corners 0 to 1 and 3 to 2 are the two edges that u runs along in the same direction, because
    // the corners go around the quadrilateral. Pairing 2 to 3 instead would twist the surface.
    const double e0x = (1.0 - u) * x(0) + u * x(1);
    const double e0y = (1.0 - u) * y(0) + u * y(1);
    const double e1x = (1.0 - u) * x(3) + u * x(2);
    const double e1y = (1.0 - u) * y(3) + u * y(2);
    return {(1.0 - v) * e0x + v * e1x, (1.0 - v) * e0y + v * e1y};
}

RegionValues::RegionValues(const RegionValues& other)
    : regions(other.regions), channels(other.channels), tag1(other.tag1), tag2(other.tag2) {
    const std::size_t count = regions.size() * channels;
    // A default-constructed object has no array, and its copy keeps the null pointer.
    if (other.values) {
        values = zeroedValues(count);
        std::copy(other.values.get(), other.values.get() + count, values.get());
    }
}

RegionValues& RegionValues::operator=(const RegionValues& other) {
    // The copy is finished before anything is moved in, so a failed allocation leaves the target
    // as it was.
    if (this != &other) *this = RegionValues(other);
    return *this;
}

void RegionValues::assignRegions(const std::vector<DataSetRegion>& newRegions, std::uint64_t newChannels) {
    regions = newRegions;
    channels = newChannels;
    // The old array is released here, so pointers obtained earlier from valuesOf are no longer
    // valid.
    values = zeroedValues(regions.size() * channels);
}

void RegionValues::scale(double factor) {
    const std::size_t count = regions.size() * channels;
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(values[i] * factor);
}

RegionValues RegionValues::channelMean() const {
    RegionValues out = withTagsOf(*this);
    out.assignRegions(regions, 1);
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const float* v = valuesOf(r);
        float mean = 0.0f;
        // Sums are formed in float. An object without channels yields a mean of 0 for each region,
        // and the result has exactly one channel in every case.
        switch (channels) {
        case 0: break;
        case 1: mean = v[0]; break;
        case 2: mean = (v[0] + v[1]) * 0.5f; break;
        case 3: mean = (v[0] + v[1] + v[2]) / 3.0f; break;
        default: {
            float sum = 0.0f;
            for (std::uint64_t c = 0; c < channels; ++c) sum += v[c];
            mean = sum / static_cast<float>(channels);
        }
        }
        out.values[r] = mean;
    }
    return out;
}

// The caller provides room for one entry per channel. Selected regions count equally: neither
// their weight nor their size enters the mean.
void RegionValues::meanOverBand(double lo, double hi, double* out) const {
    std::fill(out, out + channels, 0.0);
    const std::vector<std::size_t> selected = selectBand(regions, lo, hi);
    // Leaves the zeros in place and avoids dividing by a count of zero.
    if (selected.empty()) return;
    for (std::size_t r : selected) {
        const float* v = valuesOf(r);
        for (std::uint64_t c = 0; c < channels; ++c) out[c] += v[c];
    }
    for (std::uint64_t c = 0; c < channels; ++c) out[c] /= static_cast<double>(selected.size());
}

void RegionValues::meanOverBand(double lo, double hi, float* out) const {
    // Summing in double and converting at the end rounds to float once instead of at each
    // addition.
    std::vector<double> mean(channels);
    meanOverBand(lo, hi, mean.data());
    for (std::uint64_t c = 0; c < channels; ++c) out[c] = static_cast<float>(mean[c]);
}

RegionValues RegionValues::resampleToBands(const std::vector<Band>& bands) const {
    RegionValues out = withTagsOf(*this);
    // This throws for a band that selects nothing, so the loop below cannot silently fill a region
    // with zeros.
    out.assignRegions(computeMeanRegions(regions, bands), channels);
    for (std::size_t i = 0; i < bands.size(); ++i) meanOverBand(bands[i].first, bands[i].second, out.valuesOf(i));
    return out;
}

RegionValues RegionValues::resampleSpectral(const SpectralConfig& source, const SpectralConfig& target) const {
    if (static_cast<std::uint64_t>(source.channelCount) != channels)
        throw std::runtime_error("Source config does not match in rectangular resampling");
    // Checked before the loop, because std::copy writes into the spectrum's value array without
    // any bounds check.
    checkChannelCapacity(source.channelCount);
    RegionValues out = withTagsOf(*this);
    out.assignRegions(regions, static_cast<std::uint64_t>(target.channelCount));
    for (std::size_t r = 0; r < regions.size(); ++r) {
        RenderSpectrumT<float> spectrum;
        spectrum.count = source.channelCount;
        std::copy(valuesOf(r), valuesOf(r) + channels, spectrum.values);
        const RenderSpectrumT<float> resampled = resampleChannels(spectrum, source, target);
        std::copy(resampled.values, resampled.values + out.channels, out.valuesOf(r));
    }
    return out;
}

std::vector<DataSetRegion> computeMeanRegions(const std::vector<DataSetRegion>& regions,
                                              const std::vector<Band>& bands) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<DataSetRegion> out;
    out.reserve(bands.size());
    for (const Band& band : bands) {
        const std::vector<std::size_t> selected = selectBand(regions, band.first, band.second);
        if (selected.empty()) throw std::runtime_error("Cannot compute mean regions");
        double xmin = inf, ymin = inf, xmax = -inf, ymax = -inf;
        for (std::size_t r : selected)
            for (int i = 0; i < 4; ++i) {
                xmin = std::min(xmin, regions[r].x(i));
                xmax = std::max(xmax, regions[r].x(i));
                ymin = std::min(ymin, regions[r].y(i));
                ymax = std::max(ymax, regions[r].y(i));
            }
        DataSetRegion mean;
        // The corners of the bounding box go around it as DataSetRegion expects, starting at the
        // smallest x and y. Regions spanning x 0 to 1 and 1 to 3 give a box from 0 to 3, including
        // any gap between them.
        mean.corners = {xmin, ymin, xmax, ymin, xmax, ymax, xmin, ymax};
        // The height is not averaged but taken from the last selected region; the weight stays at
        // its default of 1.
        mean.z = regions[selected.back()].z;
        out.push_back(mean);
    }
    return out;
}

std::vector<RegionValues> resampleAllToBands(const std::vector<RegionValues>& list, const std::vector<Band>& bands) {
    std::vector<RegionValues> out;
    out.reserve(list.size());
    for (const RegionValues& values : list) out.push_back(values.resampleToBands(bands));
    return out;
}

std::vector<RegionValues> resampleAllSpectral(const std::vector<RegionValues>& list, const SpectralConfig& source,
                                              const SpectralConfig& target) {
    std::vector<RegionValues> out;
    out.reserve(list.size());
    for (const RegionValues& values : list) out.push_back(values.resampleSpectral(source, target));
    return out;
}

std::vector<std::vector<DataSetRegion>> extractRegions(const std::vector<RegionValues>& list) {
    std::vector<std::vector<DataSetRegion>> out;
    out.reserve(list.size());
    for (const RegionValues& values : list) out.push_back(values.regions);
    return out;
}

std::vector<std::pair<double, double>> yExtentOfRegions(const std::vector<DataSetRegion>& regions) {
    std::vector<std::pair<double, double>> out;
    out.reserve(regions.size());
    for (const DataSetRegion& r : regions) out.push_back(yExtent(r));
    return out;
}

std::pair<double, double> yRangeOfRegions(const std::vector<DataSetRegion>& regions) {
    if (regions.empty()) return {0.0, 0.0};
    double ymin = std::numeric_limits<double>::infinity();
    double ymax = -ymin;
    for (const DataSetRegion& r : regions)
        for (int i = 0; i < 4; ++i) {
            ymin = std::min(ymin, r.y(i));
            ymax = std::max(ymax, r.y(i));
        }
    return {ymin, ymax};
}

double meanRegionX(const std::vector<DataSetRegion>& regions) {
    if (regions.empty()) return 0.0;
    double sum = 0.0;
    // The bilinear point at (0.5, 0.5) is the average of the four corners, and regions count
    // equally whatever their weight.
    for (const DataSetRegion& r : regions) sum += r.pointAt(0.5, 0.5).first;
    return sum / static_cast<double>(regions.size());
}

std::vector<RegionValues> restrictToWindows(const std::vector<RegionValues>& list, const std::vector<Band>& windows) {
    std::vector<RegionValues> out;
    out.reserve(list.size());
    for (const RegionValues& values : list) {
        std::vector<std::size_t> kept;
        for (std::size_t r = 0; r < values.regions.size(); ++r)
            if (std::any_of(windows.begin(), windows.end(),
                            [&](const Band& w) { return regionInside(values.regions[r], w.first, w.second); }))
                kept.push_back(r);
        std::vector<DataSetRegion> regions;
        for (std::size_t r : kept) regions.push_back(values.regions[r]);
        RegionValues restricted = withTagsOf(values);
        restricted.assignRegions(regions, values.channels);
        // Values move up to close the gaps: if regions 1 and 3 are kept, their values land at 0
        // and 1. A list that keeps nothing still yields an entry, so output and input lists stay
        // aligned by index.
        for (std::size_t i = 0; i < kept.size(); ++i)
            std::copy(values.valuesOf(kept[i]), values.valuesOf(kept[i]) + values.channels, restricted.valuesOf(i));
        out.push_back(std::move(restricted));
    }
    return out;
}

void writeRegionValues(const std::vector<RegionValues>& list, const std::wstring& path) {
    std::ofstream out = openText(path);
    if (!out) throw std::runtime_error("Cannot open file " + ov::to_utf8(path));
    for (const RegionValues& values : list) {
        // Forty regions with three channels give the header "40 40 40"; a list without channels
        // gives an empty line.
        for (std::uint64_t c = 0; c < values.channels; ++c) {
            if (c > 0) out << ' ';
            out << values.regions.size();
        }
        out << std::endl;
        for (std::size_t r = 0; r < values.regions.size(); ++r) {
            const DataSetRegion& region = values.regions[r];
            for (int i = 0; i < 4; ++i) out << region.x(i) << ' ' << region.y(i) << '\t';
            out << region.z << '\t' << region.weight;
            for (std::uint64_t c = 0; c < values.channels; ++c) out << ' ' << values.valuesOf(r)[c];
            out << std::endl;
        }
    }
}

void writeCoefficientTable(const TranslucentMaterial& material, const std::wstring& path, int precision) {
    std::ofstream out = openText(path);
    if (!out) throw std::runtime_error("Cannot open file " + ov::to_utf8(path) + " for writing");
    out.precision(precision);
    const auto& a = material.sigmaA;
    const auto& s = material.sigmaS;
    // The two colours may have different channel counts, and rows exist only where both have a
    // value.
    std::size_t count = std::min(a.getColorSpec()->getNumChannels(), s.getColorSpec()->getNumChannels());
    // A colour whose values fall short of its spec would otherwise be read past its end.
    count = std::min({count, static_cast<std::size_t>(a.getValue().size()), static_cast<std::size_t>(s.getValue().size())});
    for (std::size_t i = 0; i < count; ++i)
        out << a.getValue()[static_cast<Eigen::Index>(i)] << ' ' << s.getValue()[static_cast<Eigen::Index>(i)]
            << std::endl;
}

}  // namespace KORVELT::translucency
