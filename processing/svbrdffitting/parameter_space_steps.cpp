/*
 * Copies an SVBRDF fit's parameter maps into a shared buffer, then judges each pixel against
 * limits or its cluster's statistics and overwrites the parameters of those that fail. The store
 * step has to run before a change-based detection, because that detection compares the current
 * maps with the buffer. Detection runs in parallel and only collects pixels; they are sorted into
 * row order before the maps are touched, so the result does not depend on thread timing.
 * Replacement first looks up a donor pixel for each outlier and then copies through
 * copyParameters, which also serves the restore from the buffer.
 */
#include "processing/svbrdffitting/parameter_space_steps.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>

#include "processing/utils/console_output.h"
#include "processing/utils/freeimage_texture.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

using Clock = std::chrono::steady_clock;
using KORVELT::utils::ClassicFormat;
using KORVELT::utils::Texture;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Thirteen bits: 0 to 11 select the components that datumComponent numbers, 12 stands for the two
// colour differences together.
constexpr std::uint32_t allComponents = 0x1FFF;
// normal, anisotropy rotation, diffuse, specular, lobe, Fresnel, sheen colour and lobe, alpha.
constexpr std::uint32_t parameterSelection = 9212;

// Row, then column.
bool pixelBefore(const SpatialIndex& a, const SpatialIndex& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// Smallest variance that counts as spread. Detection skips a cluster when none of its compared
// components exceeds this, because a limit derived from a variance near zero would flag tiny
// deviations. With variance 1e-8 and a sigma factor of 3 the limit is 9e-8, and a deviation of
// 0.001 (squared 1e-6) would already fail.
ParameterDatum varianceFloor() {
    ParameterDatum floor;
    for (float ParameterDatum::*f :
         {&ParameterDatum::normalChange, &ParameterDatum::normalTheta, &ParameterDatum::normalPhi,
          &ParameterDatum::anisotropyRotation, &ParameterDatum::diffuse, &ParameterDatum::specular,
          &ParameterDatum::lobeParameter1, &ParameterDatum::lobeParameter2, &ParameterDatum::fresnelF0,
          &ParameterDatum::clearCoatNormalTheta, &ParameterDatum::clearCoatNormalPhi, &ParameterDatum::clearCoatIor,
          &ParameterDatum::diffuseDeltaE, &ParameterDatum::specularDeltaE})
        floor.*f = 1e-6f;
    for (int c = 0; c < 3; ++c) floor.diffuseColor[c] = floor.specularColor[c] = static_cast<double>(1e-6f);
    return floor;
}

// Compares directions instead of subtracting angles: two phi values almost a full turn apart can
// describe nearly the same normal.
float angleOf(const ParameterDatum& a, const ParameterDatum& b) {
    return angleBetweenNormals(a.normalTheta, a.normalPhi, b.normalTheta, b.normalPhi);
}

// These codes are the values of `found` in the detection loop, not the step's own `criterion`
// member: there 1 selects the value statistics, which are code 3 here.
const char* criterionText(std::int32_t criterion) {
    switch (criterion) {
        case 0: return "None.";
        case 1: return "Cluster statistics on absolute parameter change.";
        case 2: return "User threshold on absolute parameter change.";
        case 3: return "Cluster statistics on parameter value.";
        default: return "Unknown.";
    }
}

// Highest bit first, so bit 0 is the last character: 265 ends in 100001001, after 23 zeros.
std::string bitsOf(std::uint32_t bits) {
    std::string out(32, '0');
    for (int k = 0; k < 32; ++k)
        if ((bits >> (31 - k)) & 1u) out[static_cast<std::size_t>(k)] = '1';
    return out;
}

// The debug images of detection: per list three 3-channel images of the first nine components.
struct DebugImages {
    std::vector<Texture<float>> change, meanDifference, mean, variance;

    // All images start at zero, and pixels that detection skips keep that value.
    DebugImages(std::uint64_t width, std::uint64_t height) {
        for (auto* list : {&change, &meanDifference, &mean, &variance})
            for (int d = 0; d < 3; ++d) {
                list->emplace_back(width, height, 1, 3);
                list->back().fill(0.0f);
            }
    }

    // Component k goes to image k / 3, channel k % 3; component 7 lands in image 2, channel 1. The
    // caller serialises the calls.
    static void put(std::vector<Texture<float>>& list, std::uint64_t x, std::uint64_t y, const ParameterDatum& v) {
        for (int k = 0; k < 9; ++k) list[static_cast<std::size_t>(k / 3)].at(x, y, 0, k % 3) = datumComponent(v, k);
    }
};

// Replaces an existing file. A stream that cannot be opened throws nothing here, so a failed text
// dump does not stop the fit.
void writeLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
}

std::wstring wide(const std::string& path) {
    return KORVELT::utils::decodeString(path, KORVELT::utils::TextEncoding::Utf8);
}

// One line per cluster, numbered by its position in the list; each pair in parentheses is mean,
// then variance.
void writeStatistics(const std::string& path, const std::vector<ParameterStatistics::Statistics>& statistics) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < statistics.size(); ++i) {
        const auto& s = statistics[i];
        lines.push_back((ClassicFormat("cluster#%02d n=%04d normal_change=(%7.4f, %7.4f) AR=(%5.3f, %5.3f) "
                                       "lobeP1=(%7.4f, %7.4f) lobeP2=(%7.4f, %7.4f) fresnelF0=(%7.4f, %7.4f) "
                                       "diffuse=(%7.4f, %7.4f) specular=(%7.4f, %7.4f)") %
                         static_cast<unsigned long long>(i) % static_cast<unsigned long long>(s.count) %
                         double(s.mean.normalChange) % double(s.variance.normalChange) %
                         double(s.mean.anisotropyRotation) % double(s.variance.anisotropyRotation) %
                         double(s.mean.lobeParameter1) % double(s.variance.lobeParameter1) %
                         double(s.mean.lobeParameter2) % double(s.variance.lobeParameter2) %
                         double(s.mean.fresnelF0) % double(s.variance.fresnelF0) % double(s.mean.diffuse) %
                         double(s.variance.diffuse) % double(s.mean.specular) % double(s.variance.specular))
                            .str());
    }
    writeLines(path, lines);
}

}  // namespace

// The mask is stored unchanged. Bits above 12 have no effect later, since failedComponents sets
// none of them, which is why a mask made only of such bits is refused.
ParameterSpaceChangeComparator<float>::ParameterSpaceChangeComparator(std::uint32_t mask_) : mask(mask_) {
    if ((mask & allComponents) == 0)
        throw std::runtime_error("ParameterChangeComparator requires at least one comparison criterion!");
}

// Magnitudes are compared, so the sign of a datum or a limit does not matter. A NaN on either side
// makes the comparison false, and that component passes. With the default mask 265 only bits 0, 3
// and 8 can come back, whatever the selection asks for.
std::uint32_t ParameterSpaceChangeComparator<float>::failedComponents(const ParameterDatum& datum,
                                                                      const ParameterDatum& limits,
                                                                      std::uint32_t selection) const {
    std::uint32_t bits = 0;
    for (int k = 0; k < 12; ++k)
        if (std::fabs(datumComponent(datum, k)) > std::fabs(datumComponent(limits, k))) bits |= 1u << k;
    if (std::fabs(datum.diffuseDeltaE) > std::fabs(limits.diffuseDeltaE) ||
        std::fabs(datum.specularDeltaE) > std::fabs(limits.specularDeltaE))
        bits |= 1u << 12;
    return bits & selection & mask;
}

// Writes lastResult, so it is not for a comparator shared between threads; the detection loop
// calls the const failedComponents instead.
bool ParameterSpaceChangeComparator<float>::compare(const ParameterDatum& datum, const ParameterDatum& limits,
                                                    std::uint32_t selection) {
    lastResult = failedComponents(datum, limits, selection);
    return lastResult == 0;
}

// Source and target may be the same maps, as in the closest-match treatment. The copy then reads
// and writes in turn, which works because findClosestMatches keeps a cluster's outliers out of its
// candidates: a donor is not a pixel of that cluster overwritten earlier in the loop.
void copyParameters(const FittingData& source, const std::vector<SpatialIndex>& sourcePixels, FittingData& target,
                    const std::vector<SpatialIndex>& targetPixels) {
    if (sourcePixels.size() != targetPixels.size())
        throw std::runtime_error("Mismatch in source and target pixel count!");
    // Both lists come from the same selection, so entry m is expected to be the same kind of map
    // on both sides.
    const std::vector<TexturePtr> from = source.getParameterMapList(parameterSelection);
    const std::vector<TexturePtr> to = target.getParameterMapList(parameterSelection);
    for (std::size_t m = 0; m < from.size() && m < to.size(); ++m) {
        if (!from[m] || !to[m]) continue;
        // Checked map by map, so maps earlier in the list have already been copied when this
        // throws.
        if (from[m]->getChannels() != to[m]->getChannels())
            throw std::runtime_error("Mismatch in texture channel count!");
        for (std::size_t i = 0; i < sourcePixels.size(); ++i)
            for (std::uint64_t c = 0; c < from[m]->getChannels(); ++c)
                to[m]->at(targetPixels[i].x, targetPixels[i].y, 0, c) =
                    from[m]->at(sourcePixels[i].x, sourcePixels[i].y, 0, c);
    }
}

// Fills the buffer object that was set on this step. The outlier step sees the copy only if it was
// given the same shared pointer, and every further run overwrites the earlier copy.
template <typename T>
void ParameterSpaceStoreStep<T>::execInternal(InputData&, FittingData& data, KORVELT::utils::ProgressListener* listener) {
    const Clock::time_point start = Clock::now();
    if (!this->buffer) throw std::runtime_error("No ParameterSpaceBuffer set!");
    if (listener != nullptr) listener->setProgress(0.0);
    data.copyMasked(*this->buffer, FittingData::allFields, nullptr, 0.0f);
    if (listener != nullptr) listener->setProgress(1.0);
    this->statistics.addExecution(secondsSince(start), 0.0, 0.0, 0, 1);
}

// The criterion is applied at once, so the flags already agree with it before the first execution.
template <typename T>
ParameterSpaceHandleOutliersStep<T>::ParameterSpaceHandleOutliersStep(std::int32_t criterion_,
                                                                      std::int64_t maxThreads_,
                                                                      std::string debugPrefix_, std::string name_)
    : criterion(criterion_), maxThreads(maxThreads_), debugPrefix(std::move(debugPrefix_)), name(std::move(name_)) {
    applyCriterionSettings();
}

// Criterion 1 fixes the whole configuration: value statistics only, closest-match treatment. It is
// applied again at each execution, so a setUserThresholds or setAction(0) call made in between has
// no lasting effect on such a step. Other criteria keep the member defaults, change statistics and
// restoring, plus whatever the setters changed.
template <typename T>
void ParameterSpaceHandleOutliersStep<T>::applyCriterionSettings() {
    if (criterion != 1) return;
    useUserThresholds = false;
    useChangeStatistics = false;
    useValueStatistics = true;
    action = 1;
}

// The user limits are tested in addition to the change statistics and before them; they do not
// replace them.
template <typename T>
void ParameterSpaceHandleOutliersStep<T>::setUserThresholds(const ParameterDatum& thresholds) {
    userThresholds = thresholds;
    useUserThresholds = true;
}

// Angles are in radians: 0.40142572 is 23 degrees and 0.69813168 is 40 degrees. A limit matters
// only if the comparator's mask contains its component. Under the default mask a normal that
// turned by 0.5 since the copy fails, since 0.5 > 0.4014, while a large theta change alone is not
// looked at.
template <typename T>
ParameterDatum ParameterSpaceHandleOutliersStep<T>::fitterThresholds() {
    ParameterDatum t;
    t.normalChange = 0.40142572f;
    t.normalTheta = 0.69813168f;
    t.normalPhi = 3.1415927f;
    t.anisotropyRotation = 1.5707964f;
    t.diffuse = t.specular = t.lobeParameter1 = t.lobeParameter2 = t.fresnelF0 = 1.0f;
    t.clearCoatNormalTheta = t.clearCoatNormalPhi = 6.2831855f;
    t.clearCoatIor = 100.0f;
    t.diffuseDeltaE = t.specularDeltaE = 1.0f;
    for (int c = 0; c < 3; ++c) t.diffuseColor[c] = t.specularColor[c] = 0.1;
    return t;
}

// Runs in fixed phases: check the setup, compute the cluster statistics, collect outliers in
// parallel, write debug files, then change the maps. Nothing is written to the maps before the
// last phase, so each pixel is judged on the same unmodified state.
template <typename T>
void ParameterSpaceHandleOutliersStep<T>::execInternal(InputData& input, FittingData& fd,
                                                       KORVELT::utils::ProgressListener* listener) {
    Clock::time_point start = Clock::now();
    if (listener != nullptr) {
        const char* actionText = action == 0   ? "restored to previous values"
                                 : action == 1 ? "replaced by closest match"
                                               : "(unknown action)";
        const char* criterionName = criterion == 0   ? "change detection"
                                    : criterion == 1 ? "cluster statistics"
                                                     : "(unknown criterion)";
        listener->setActionText(
            wide((ClassicFormat("Detected outliers are %s based on %s") % actionText % criterionName).str()));
        listener->setProgress(0.0);
    }
    if (!clusterProvider) throw std::runtime_error("No cluster sample provider given!");
    applyCriterionSettings();
    // Only the change-based tests need the stored copy. A run on value statistics alone works
    // without a buffer.
    const bool usesChange = useChangeStatistics || useUserThresholds;
    if (usesChange) {
        if (!this->buffer) throw std::runtime_error("No ParameterSpaceBuffer set!");
        // The loop reads both sets of maps at the same coordinates, so their sizes must agree.
        if (!fd.normal || !this->buffer->normal || fd.normal->getWidth() != this->buffer->normal->getWidth() ||
            fd.normal->getHeight() != this->buffer->normal->getHeight())
            throw std::runtime_error("Mismatching parameter space buffer!");
    }

    ParameterStatistics stats;
    stats.computeParameterStatistics(usesChange ? this->buffer.get() : nullptr, *clusterProvider, input, fd);
    if (listener != nullptr) listener->setProgress(0.1);

    // A private const copy that the threads only read; without a comparator the default mask
    // applies.
    const ParameterSpaceChangeComparator<float> cmp =
        comparator ? *comparator : ParameterSpaceChangeComparator<float>(ParameterSpaceChangeComparator<float>::defaultMask);
    struct Outlier {
        SpatialIndex pixel;
        std::int32_t criterion;
        std::uint32_t bits;
    };
    std::vector<Outlier> outliers;
    outliers.reserve(1000);
    std::uint64_t counts[4] = {0, 0, 0, 0};

    const bool debug = !debugPrefix.empty();
    std::unique_ptr<DebugImages> images;
    if (debug) images = std::make_unique<DebugImages>(input.getWidth(), input.getHeight());

    PerPixelSampleIndexProvider<float> pixels(input.getWidth(), input.getHeight(), 0);
    pixels.reset();
    const std::uint64_t total = pixels.getNumWorkItems();
    // At least one thread and no more than there are pixels: a maximum of 8 with 3 pixels gives 3,
    // a maximum of 0 gives 1. The warnings list has one slot per thread and is indexed by thread
    // number.
    const int threads = static_cast<int>(
        std::max<std::int64_t>(1, std::min<std::int64_t>(maxThreads, static_cast<std::int64_t>(total))));
    std::vector<std::string> warnings(static_cast<std::size_t>(threads));
    std::atomic<std::uint64_t> processed{0};
    const ParameterDatum floor = varianceFloor();
    // Squared once so that deviations can be compared with variances without taking roots.
    const float sigma2 = sigmaFactor * sigmaFactor;
    // The value test leaves out bit 0, the normal change; the default mask 265 becomes 264. A
    // comparator that selects only bit 0 therefore finds no outliers by value.
    const std::uint32_t valueMask = cmp.mask & ~1u;
    const FittingData* buffer = this->buffer.get();

    KORVELT::utils::guardedParallelRegion(threads, "Outlier Detection", [&] {
        const int thread = omp_get_thread_num();
        SamplingOptions options;
        options.strategy = 0;
        std::vector<SampleIndex> indices;
        std::vector<SpatialIndex> extent;
        // The try block encloses the whole loop: a thread that hits an exception stores its
        // message and takes no more pixels, while the others carry on with the rest.
        try {
            std::uint64_t item = 0;
            while (pixels.nextWorkItem(item)) {
                pixels.getSampleIndices(item, input, fd, indices, options, 1, nullptr, nullptr);
                if (indices.empty()) continue;
                pixels.getSpatialIndices(item, extent);
                if (extent.size() != 1) throw std::runtime_error("Unexpected spatial extent in per-pixel sampler!");
                const SpatialIndex pixel = extent[0];
                const int cluster = stats.clusterIndexAt(pixel.x, pixel.y);
                // A negative index means the pixel has no cluster. It must be skipped before the
                // index is cast to an unsigned type and used on the statistics.
                if (cluster < 0) continue;

                const ParameterDatum v = readDatum(fd, pixel.x, pixel.y);
                ParameterDatum c;
                if (usesChange) {
                    const ParameterDatum p = readDatum(*buffer, pixel.x, pixel.y);
                    // Absolute change since the copy, component by component; the normal change is
                    // then set to the angle between the stored and the current normal.
                    c = abs(v - p);
                    c.normalChange = angleOf(p, v);
                    c = sanitize(c);
                }
                std::int32_t found = 0;
                std::uint32_t bits = 0;
                ParameterDatum difference, mean, variance;
                // The tests run in the order user limits, change statistics, value statistics, and
                // the first that fails decides the recorded code and bits. Later tests are not run
                // for that pixel.
                if (useUserThresholds) {
                    bits = cmp.failedComponents(c, userThresholds, allComponents);
                    if (bits != 0) found = 2;
                }
                if (found == 0 && useChangeStatistics) {
                    const auto& entry = stats.changeStatistics[static_cast<std::size_t>(cluster)];
                    mean = sanitize(entry.mean);
                    variance = sanitize(entry.variance);
                    const ParameterDatum m = sanitize(abs(c - entry.mean));
                    // A cluster that hardly varies gives no usable limit. The pixel is left
                    // entirely here, without a value test, debug output or a progress count.
                    if (cmp.failedComponents(variance, floor, allComponents) == 0) continue;
                    // Squared form of "deviation greater than sigmaFactor standard deviations".
                    // With factor 3 and variance 0.04 the limit is 0.36: a deviation of 0.7 (0.49)
                    // fails, one of 0.5 (0.25) passes.
                    bits = cmp.failedComponents(m * m, variance * sigma2, allComponents);
                    if (bits != 0) found = 1;
                }
                if (found == 0 && useValueStatistics) {
                    const auto& entry = stats.valueStatistics[static_cast<std::size_t>(cluster)];
                    ParameterDatum m = v - entry.mean;
                    // This angle only reaches the debug images, because valueMask drops bit 0 from
                    // the test.
                    m.normalChange = angleOf(entry.mean, v);
                    mean = sanitize(entry.mean);
                    variance = sanitize(entry.variance);
                    m = sanitize(m);
                    if (cmp.failedComponents(variance, floor, valueMask) == 0) continue;
                    bits = cmp.failedComponents(m * m, variance * sigma2, valueMask);
                    if (bits != 0) found = 3;
                    difference = m;
                }
                if (found != 0) {
#pragma omp critical(parameter_space_outliers)
                    {
                        // The list is shared, so appending needs the critical section. The order
                        // of entries depends on scheduling until the sort after the region.
                        outliers.push_back({pixel, found, bits});
                        ++counts[found];
                    }
                }
                if (debug) {
#pragma omp critical(parameter_space_debug_images)
                    {
                        // Images of tests that did not run for this pixel receive
                        // default-constructed data, for instance the mean and variance of a pixel
                        // already caught by a user limit.
                        if (usesChange) DebugImages::put(images->change, pixel.x, pixel.y, c);
                        if (useChangeStatistics || useValueStatistics) {
                            DebugImages::put(images->meanDifference, pixel.x, pixel.y, difference);
                            DebugImages::put(images->mean, pixel.x, pixel.y, mean);
                            DebugImages::put(images->variance, pixel.x, pixel.y, variance);
                        }
                    }
                }
                const std::uint64_t done = ++processed;
                // Only thread 0 calls the listener, and only when it happens to draw a multiple of
                // 500, so updates are irregular. The loop covers the range from 0.1 to about 0.7:
                // with 1001 pixels, the 500th reports 0.4.
                if (thread == 0 && listener != nullptr && done % 500 == 0)
                    listener->setProgress(0.1 + 0.6 * static_cast<double>(done) /
                                                    static_cast<double>(total > 1 ? total - 1 : 1));
            }
        } catch (const std::exception& e) {
            warnings[static_cast<std::size_t>(thread)] = e.what();
        }
    });
    // Reported after the region from a single thread. The run continues with the outliers found so
    // far.
    for (const std::string& warning : warnings)
        if (!warning.empty())
            KORVELT::utils::printConsoleLine("WARNING: Exception caught in outlier-detection. (" + warning + ")");

    // In pixel order, whichever thread found them.
    std::stable_sort(outliers.begin(), outliers.end(),
                     [](const Outlier& a, const Outlier& b) { return pixelBefore(a.pixel, b.pixel); });
    std::vector<SpatialIndex> outlierPixels;
    for (const Outlier& o : outliers) outlierPixels.push_back(o.pixel);

    if (debug) {
        // With prefix "run_" and iteration 3 a change-based run writes files starting with
        // "run_change-iter03".
        const std::string prefix =
            (ClassicFormat(useValueStatistics ? "%svalue-iter%02d" : "%schange-iter%02d") % debugPrefix %
             static_cast<long long>(fd.iteration))
                .str();
        Texture<float> map(input.getWidth(), input.getHeight(), 1, 3);
        map.fill(0.0f);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < outliers.size(); ++i) {
            const Outlier& o = outliers[i];
            // Channels: 1 for an outlier, the code of the test that failed, and the failed bits as
            // a number. Thirteen bits fit exactly in a float; 9 means bits 0 and 3.
            map.at(o.pixel.x, o.pixel.y, 0, 0) = 1.0f;
            map.at(o.pixel.x, o.pixel.y, 0, 1) = static_cast<float>(o.criterion);
            map.at(o.pixel.x, o.pixel.y, 0, 2) = static_cast<float>(o.bits);
            lines.push_back((ClassicFormat("outlier#%03d (%03d,%03d) criterion=%d \"%-50s\"") %
                             static_cast<unsigned long long>(i) % o.pixel.x % o.pixel.y % o.criterion %
                             criterionText(o.criterion))
                                .str() +
                            " flags=" + bitsOf(o.bits));
        }
        KORVELT::utils::saveTextureFreeImage(wide(prefix + "_outliermap.exr"), map);
        const struct {
            const char* name;
            const std::vector<Texture<float>>* list;
        } lists[] = {{"change", &images->change},
                     {"meandiff", &images->meanDifference},
                     {"mean", &images->mean},
                     {"var", &images->variance}};
        // Twelve images in all. Those named "change" stay zero in a run on value statistics alone.
        for (const auto& list : lists)
            for (int d = 0; d < 3; ++d)
                KORVELT::utils::saveTextureFreeImage(
                    wide((ClassicFormat("%s_%s%d.exr") % prefix % list.name % d).str()),
                    (*list.list)[static_cast<std::size_t>(d)]);
        writeLines(prefix + "_outliers.txt", lines);
        writeStatistics(prefix + "_change-statistics.txt", stats.changeStatistics);
        writeStatistics(prefix + "_value-statistics.txt", stats.valueStatistics);
    }

    if (listener != nullptr) listener->setProgress(0.72);
    const double detectionSeconds = secondsSince(start);
    // The clock restarts so that detection and treatment are timed apart; the recorded total is
    // their sum.
    start = Clock::now();

    // In iteration 0 a change-based run detects and writes its debug output but leaves the maps
    // alone. Value statistics are acted on in every iteration.
    if (fd.iteration != 0 || useValueStatistics) {
        KORVELT::utils::printConsoleLine("Found " + std::to_string(outliers.size()) + " outliers");
        if (listener != nullptr)
            listener->setActionText(outliers.empty()
                                        ? std::wstring(L"No outliers detected")
                                        : L"Treat " + std::to_wstring(outliers.size()) + L" outliers");
        if (action == 0) {
            if (!buffer) throw std::runtime_error("No ParameterSpaceBuffer set!");
            // The same pixel list on both sides: each outlier gets back its own stored parameters.
            copyParameters(*buffer, outlierPixels, fd, outlierPixels);
        } else if (action == 1) {
            // Maps the search's progress from 0..1 to 0.73..0.99 of this step. All matches are
            // known before the first copy, so the search sees only the maps as they were at
            // detection.
            const KORVELT::utils::SubProgress range(listener, 0.73, 0.99, std::wstring(), std::wstring());
            const std::vector<SpatialIndex> matches =
                findClosestMatches(outlierPixels, fd, *clusterProvider, stats, range.getListener());
            copyParameters(fd, matches, fd, outlierPixels);
        } else {
            throw std::runtime_error("Unknown outlier handling strategy!");
        }
    }
    if (listener != nullptr) listener->setProgress(1.0);
    this->statistics.addExecution(detectionSeconds + secondsSince(start), detectionSeconds, 0.0, 0, 1);
}

// Groups the outliers by cluster and compares each with the remaining pixels of its cluster. The
// result has one entry per outlier in input order, which copyParameters relies on when it pairs
// the lists by index. The maps are only read.
template <typename T>
std::vector<SpatialIndex> ParameterSpaceHandleOutliersStep<T>::findClosestMatches(
    const std::vector<SpatialIndex>& outliers, const FittingData& fd, SampleIndexProvider<T>& clusters,
    const ParameterStatistics& stats, KORVELT::utils::ProgressListener* listener) const {
    if (listener != nullptr) listener->setProgress(0.0);
    struct Record {
        SpatialIndex pixel;
        ParameterDatum datum;
        SpatialIndex best;
        bool found = false;
        float distance = std::numeric_limits<float>::max();
        std::uint64_t bestRank = 0;  // position of the best candidate in the cluster's order
    };
    std::vector<Record> records;
    std::map<int, std::vector<std::size_t>> byCluster;
    for (const SpatialIndex& p : outliers) {
        Record r;
        r.pixel = p;
        // Starting with the pixel itself makes an outlier without candidates its own match, and
        // copying it then changes nothing.
        r.best = p;
        r.datum = readDatum(fd, p.x, p.y);
        byCluster[stats.clusterIndexAt(p.x, p.y)].push_back(records.size());
        records.push_back(r);
    }

    // The same provider may already have been run through for the statistics, so it has to start
    // over.
    clusters.reset();
    const std::uint64_t clusterCount = clusters.getNumWorkItems();
    std::uint64_t handled = 0;
    std::uint64_t item = 0;
    std::vector<SpatialIndex> members;
    while (clusters.nextWorkItem(item)) {
        // The provider's item numbers must be the same as the cluster indices in the statistics,
        // or outliers would be matched against the wrong cluster.
        const auto group = byCluster.find(static_cast<int>(item));
        if (group != byCluster.end()) {
            clusters.getSpatialIndices(item, members);
            // Makes a candidate's rank follow row, then column, whatever order the provider
            // delivers; ties are decided by that rank.
            std::stable_sort(members.begin(), members.end(), pixelBefore);
            std::vector<SpatialIndex> candidates;
            for (const SpatialIndex& m : members) {
                const bool isOutlier = std::any_of(group->second.begin(), group->second.end(), [&](std::size_t r) {
                    return records[r].pixel.x == m.x && records[r].pixel.y == m.y;
                });
                if (!isOutlier) candidates.push_back(m);
            }
            std::atomic<std::uint64_t> errors{0};
            // With no candidates this still gives one thread, so the tables below are not empty;
            // the loop then runs zero times and the outliers keep themselves.
            const int threads = static_cast<int>(std::max<std::int64_t>(
                1, std::min<std::int64_t>(maxThreads, static_cast<std::int64_t>(candidates.size()))));
            // Each thread keeps its own best per outlier; the merge takes the smallest distance
            // and, among equal ones, the earliest candidate, whichever thread saw it.
            struct Best {
                float distance = std::numeric_limits<float>::max();
                std::uint64_t rank = 0;
                bool found = false;
            };
            // From here to the end of the block `members` hides the pixel list of the same name
            // and holds indices into `records`.
            const std::vector<std::size_t>& members = group->second;
            struct Normal {
                float v[3];
            };
            // Computed once per outlier, since every candidate is compared with all of them.
            std::vector<Normal> outlierNormals(members.size());
            for (std::size_t j = 0; j < members.size(); ++j)
                normalFromAngles(records[members[j]].datum.normalTheta, records[members[j]].datum.normalPhi,
                                 outlierNormals[j].v);
            // One row per thread, indexed by thread number, lets the loop record results without
            // locking.
            std::vector<std::vector<Best>> bests(static_cast<std::size_t>(threads), std::vector<Best>(members.size()));
            KORVELT::utils::guardedParallelFor(
                static_cast<std::int64_t>(candidates.size()), threads, "Outlier Handling", [&](std::int64_t k) {
                    std::vector<Best>& mine = bests[static_cast<std::size_t>(omp_get_thread_num())];
                    try {
                        const SpatialIndex& candidate = candidates[static_cast<std::size_t>(k)];
                        const ParameterDatum d = readDatum(fd, candidate.x, candidate.y);
                        float n[3];
                        normalFromAngles(d.normalTheta, d.normalPhi, n);
                        for (std::size_t j = 0; j < members.size(); ++j) {
                            const float a = angleBetween(n, outlierNormals[j].v);
                            // The rotation difference counts half. A normal angle of 0.3 and
                            // rotations 0.8 apart give sqrt(0.09 + 0.16) = 0.5.
                            const float rotation =
                                0.5f * (d.anisotropyRotation - records[members[j]].datum.anisotropyRotation);
                            const float distance = std::sqrt(a * a + rotation * rotation);
                            // Candidates come in increasing rank on each thread.
                            if (distance < mine[j].distance) mine[j] = {distance, static_cast<std::uint64_t>(k), true};
                        }
                    } catch (const std::exception&) {
                        // Only counted: the candidate is given up, the search goes on and a single
                        // warning follows.
                        ++errors;
                    }
                });
            for (std::size_t j = 0; j < members.size(); ++j) {
                Record& r = records[members[j]];
                for (const std::vector<Best>& thread : bests) {
                    const Best& b = thread[j];
                    if (!b.found) continue;
                    // The rank test makes the merge independent of how the loop was divided: if
                    // one thread offers distance 0.5 at rank 7 and another 0.5 at rank 2, rank 2
                    // wins in either order.
                    if (b.distance < r.distance || (r.found && b.distance == r.distance && b.rank < r.bestRank)) {
                        r.distance = b.distance;
                        r.bestRank = b.rank;
                        r.best = candidates[static_cast<std::size_t>(b.rank)];
                        r.found = true;
                    }
                }
            }
            if (errors.load() > 0)
                KORVELT::utils::printConsoleLine("WARNING: Exception(s) caucht in outlier-handling. (" +
                                                 std::to_string(errors.load()) + ")");
        }
        // Counts all clusters, including those without outliers. Five clusters report 0, 0.25,
        // 0.5, 0.75 and 1.
        if (listener != nullptr)
            listener->setProgress(static_cast<double>(handled) /
                                  static_cast<double>(clusterCount > 1 ? clusterCount - 1 : 1));
        ++handled;
    }
    std::vector<SpatialIndex> matches;
    for (const Record& r : records) matches.push_back(r.best);
    return matches;
}

// The member templates are defined only in this source file and the header declares these
// instances extern, so another value type needs its own line here.
template class ParameterSpaceStoreStep<float>;
template class ParameterSpaceHandleOutliersStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
