// Parameter-space outliers of an SVBRDF fit: single pixels whose parameters, or whose change of
// parameters since a stored copy of the maps, do not fit their cluster. One step stores the
// copy; the other finds the outliers (by user limits, or by a multiple of the cluster's spread
// of the changes or of the values) and gives them back their stored parameters or those of the
// most similar pixel of their cluster.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/fitting_step.h"
#include "processing/svbrdffitting/parameter_statistics.h"
#include "processing/svbrdffitting/sample_index_provider.h"

namespace KORVELT::fitting::svbrdffitting {

// The stored copy of the maps; filled only by copyMasked.
template <typename T>
struct ParameterSpaceBuffer : FittingData {};

template <typename T>
class ParameterSpaceChangeComparator;

// Which datum components the outlier criteria compare (bits as in ParameterSpaceDatum).
template <>
class ParameterSpaceChangeComparator<float> {
public:
    static constexpr std::uint32_t defaultMask = 265;  // normal change, rotation, F0

    // std::runtime_error "ParameterChangeComparator requires at least one comparison
    // criterion!" for a mask without any of the bits 0x1FFF.
    explicit ParameterSpaceChangeComparator(std::uint32_t mask);

    // The bits, within `mask` and the comparator's own, of the components beyond their limits
    // (equality passes; bit 12 for either colour difference).
    std::uint32_t failedComponents(const ParameterDatum& datum, const ParameterDatum& limits, std::uint32_t mask) const;
    // True when no selected component is beyond its limit; the failed bits go to lastResult.
    bool compare(const ParameterDatum& datum, const ParameterDatum& limits, std::uint32_t mask);

    std::uint32_t mask;
    std::uint32_t lastResult = 0;
};

template <typename T>
class ParameterSpaceStep : public FittingStep<T> {
public:
    void setParameterSpaceBuffer(const boost::shared_ptr<ParameterSpaceBuffer<T>>& b) { buffer = b; }
    const boost::shared_ptr<ParameterSpaceBuffer<T>>& getParameterSpaceBuffer() const { return buffer; }
    StepStatistics& getStatistics() override { return statistics; }

protected:
    boost::shared_ptr<ParameterSpaceBuffer<T>> buffer;
    StepStatistics statistics;
};

template <typename T>
class ParameterSpaceStoreStep : public ParameterSpaceStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

protected:
    // std::runtime_error "No ParameterSpaceBuffer set!".
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;
};

template <typename T>
class ParameterSpaceHandleOutliersStep : public ParameterSpaceStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    // criterion 0: change detection; 1: cluster statistics of the values, handled by closest
    // match.
    ParameterSpaceHandleOutliersStep(std::int32_t criterion, std::int64_t maxThreads, std::string debugPrefix,
                                     std::string name);

    void setComparator(const boost::shared_ptr<ParameterSpaceChangeComparator<float>>& c) { comparator = c; }
    // Also enables the user-threshold criterion.
    void setUserThresholds(const ParameterDatum& thresholds);
    void setClusterProvider(const boost::shared_ptr<SampleIndexProvider<T>>& provider) { clusterProvider = provider; }
    void setSigmaFactor(float factor) { sigmaFactor = factor; }
    const boost::shared_ptr<ParameterSpaceChangeComparator<float>>& getComparator() const { return comparator; }
    const boost::shared_ptr<SampleIndexProvider<T>>& getClusterProvider() const { return clusterProvider; }
    const ParameterDatum& getUserThresholds() const { return userThresholds; }
    bool usesUserThresholds() const { return useUserThresholds; }
    std::int32_t getCriterion() const { return criterion; }
    const std::string& getDebugPrefix() const { return debugPrefix; }
    const std::string& getName() const { return name; }
    void setAction(std::int32_t a) { action = a; }

    // The pixel of each outlier's cluster (outliers excluded) closest in normal and rotation;
    // the outlier itself without candidates. On equal distances the earliest candidate in row,
    // then column order.
    std::vector<SpatialIndex> findClosestMatches(const std::vector<SpatialIndex>& outliers, const FittingData& fd,
                                                 SampleIndexProvider<T>& clusters, const ParameterStatistics& stats,
                                                 KORVELT::utils::ProgressListener* listener) const;

    // The user thresholds of the SVBRDF fitters.
    static ParameterDatum fitterThresholds();

protected:
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    bool useUserThresholds = false;
    bool useChangeStatistics = true;
    bool useValueStatistics = false;
    std::int32_t criterion;
    std::int64_t maxThreads;
    boost::shared_ptr<SampleIndexProvider<T>> clusterProvider;
    ParameterDatum userThresholds;
    boost::shared_ptr<ParameterSpaceChangeComparator<float>> comparator;
    float sigmaFactor = 3.0f;
    std::int32_t action = 0;
    std::string debugPrefix;  // empty: no debug output
    std::string name;

private:
    void applyCriterionSettings();
};

// Copies the parameter maps (selection 9212) of the source pixels into the target pixels, pixel
// i to pixel i; maps missing on either side are skipped. std::runtime_error "Mismatch in source
// and target pixel count!", "Mismatch in texture channel count!".
void copyParameters(const FittingData& source, const std::vector<SpatialIndex>& sourcePixels, FittingData& target,
                    const std::vector<SpatialIndex>& targetPixels);

extern template class ParameterSpaceStoreStep<float>;
extern template class ParameterSpaceHandleOutliersStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
