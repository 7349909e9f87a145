// A sample-index provider of hand-made clusters for the statistics and outlier tests and
// benchmark: the clusters in their order, no samples; optionally one item number beyond them.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/svbrdffitting/sample_index_provider.h"

namespace KORVELT::fitting::svbrdffitting::test {

class FixedClusters : public SampleIndexProvider<float> {
public:
    std::vector<std::vector<SpatialIndex>> clusters;
    bool overrun = false;
    std::uint64_t counter = 0;

    void reset() override { counter = 0; }
    void initialize(const SvbrdfInputData<float>&) override { reset(); }
    bool nextWorkItem(std::uint64_t& item) override {
        return takeNextWorkItem(counter, clusters.size() + (overrun ? 1 : 0), item);
    }
    void getSampleIndices(std::uint64_t, const SvbrdfInputData<float>&, const FittingData&, std::vector<SampleIndex>&,
                          const SamplingOptions&, int, SampleSetInfo*, ov::ProgressListener*) const override {}
    void getSpatialIndices(std::uint64_t item, std::vector<SpatialIndex>& out) override { out = clusters.at(item); }
    std::uint64_t getNumWorkItems() const override { return clusters.size(); }
};

}  // namespace KORVELT::fitting::svbrdffitting::test
