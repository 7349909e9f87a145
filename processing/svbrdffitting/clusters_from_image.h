// The clustering that computes nothing: a segmentation made elsewhere, given as an image of
// cluster labels, turned into the cluster list of the clustered fit.
#pragma once

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/clustering.h"

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class ClustersFromImage;

template <>
class ClustersFromImage<float> : public ClusteringAlgorithm<float> {
public:
    // The image is shared, not copied.
    explicit ClustersFromImage(boost::shared_ptr<KORVELT::utils::Texture<float>> clusterImage_)
        : clusterImage(std::move(clusterImage_)) {}

    // Label = the value truncated toward zero (the smallest int for values outside the int range
    // and NaN); labels 0 and above become clusters in ascending order, negative ones are left
    // out. std::runtime_error, with `clusters` untouched, for a missing or mis-sized image.
    void run(const SvbrdfInputData<float>& input, ClusterList& clusters, const std::wstring& debugFolder) override;

    boost::shared_ptr<KORVELT::utils::Texture<float>> clusterImage;
};

// The label rule of a cluster image value.
std::int32_t clusterLabelOf(float value);

}  // namespace KORVELT::fitting::svbrdffitting
