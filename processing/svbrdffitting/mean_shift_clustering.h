// Mean-shift clustering of the appearance space, which finds the number of clusters by itself:
// a k-means of up to 1000 cells tessellates the space, the cell centres are reduced to their
// leading principal components and shifted uphill on an adaptive-bandwidth kernel density, and
// modes that drift under small perturbations or attract too few cells merge into their nearest
// stable mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/clustering.h"
#include "processing/svbrdffitting/mean_shift.h"

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class AppearanceSpaceMeanShiftClustering;

template <>
class AppearanceSpaceMeanShiftClustering<float> : public ClusteringAlgorithm<float> {
public:
    // A factor above 0 replaces 0.5, a level of 0 or more replaces the default level (also the
    // tessellation's).
    AppearanceSpaceMeanShiftClustering(double bandwidthFactor, std::int32_t debugLevel);

    void run(const SvbrdfInputData<float>& input, ClusterList& clusters, const std::wstring& debugFolder) override;

    // The T centres (T * D values) as scores of their min(D, target) leading principal components.
    FloatMatrix reduceDimensions(const std::vector<float>& centres, std::uint64_t D, std::uint64_t target,
                                 const std::wstring& debugFolder) const;
    // One label per point; returns the number of clusters.
    std::int32_t findModes(const FloatMatrix& points, std::vector<std::int32_t>& labels,
                           const std::wstring& debugFolder) const;
    void meanShiftIterate(const FloatMatrix& X, const std::vector<float>& h, float h0, FloatMatrix& Y,
                          const std::wstring& debugFolder, const std::wstring& name) const;

    boost::shared_ptr<AppearanceSpaceKMeansClustering<float>> tessellation;
    bool adaptiveBandwidth = true;
    float bandwidthFactor = 0.5f;
    float convergenceFactor = 0.03f;
    std::int32_t shiftIterations = 100;
};

// Little-endian: rows and columns (their low 32 bits), 4, then the values as floats, row by row
// or column by column. A file that does not open is skipped.
void writeRawMatrix(const FloatMatrix& matrix, const std::wstring& path, bool columnByColumn = false);

}  // namespace KORVELT::fitting::svbrdffitting
