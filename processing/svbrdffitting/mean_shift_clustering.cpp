/*
 * Clusters pixels in two levels: run has a k-means assign pixels to cells, then groups the cells
 * and rewrites each pixel's cell label as its cell's mode. reduceDimensions projects the cell
 * centres onto few components, and findModes shifts copies of them uphill, merges the ends, tests
 * each mode by perturbing it and numbers the survivors from 0. Row k of the centres, of the
 * reduced points and of the mode labels is the same cell throughout, which the relabelling relies
 * on. An empty debug folder switches off the matrix files of a stage.
 */
#include "processing/svbrdffitting/mean_shift_clustering.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "libs/base/runtime_rand.h"
#include "processing/svbrdffitting/appearance_space.h"
#include "processing/utils/console_output.h"
#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/timer.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

using KORVELT::utils::ClassicFormat;
using KORVELT::utils::printConsoleLine;

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

constexpr std::uint64_t tessellationCells = 1000;
constexpr int stabilityTrials = 5;

// Shifting instead of copying memory puts the lowest byte first on any host: 0x0102 becomes 02 01
// 00 00.
void appendWord(std::string& bytes, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((word >> shift) & 0xFFu));
}

FloatMatrix fromEigen(const RowMatrix& m) {
    FloatMatrix result;
    result.rows = static_cast<std::uint64_t>(m.rows());
    result.cols = static_cast<std::uint64_t>(m.cols());
    result.values.assign(m.data(), m.data() + m.size());
    return result;
}

FloatMatrix columnVector(const std::vector<float>& values) {
    FloatMatrix result;
    result.rows = values.size();
    result.cols = 1;
    result.values = values;
    return result;
}

float distanceOf(const float* a, const float* b, std::uint64_t d) {
    float sum = 0.0f;
    for (std::uint64_t k = 0; k < d; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(sum);
}

}  // namespace

// The header is three words, so a 2 x 3 matrix takes 12 + 24 = 36 bytes. It does not tell the
// order of the values: a reader has to know which files were written column by column.
void writeRawMatrix(const FloatMatrix& matrix, const std::wstring& path, bool columnByColumn) {
    std::ofstream out(KORVELT::utils::encodeString(path, KORVELT::utils::TextEncoding::Utf8),
                      std::ios::binary | std::ios::trunc);
    if (!out) return;
    std::string bytes;
    bytes.reserve(12 + matrix.values.size() * 4);
    appendWord(bytes, static_cast<std::uint32_t>(matrix.rows));
    appendWord(bytes, static_cast<std::uint32_t>(matrix.cols));
    appendWord(bytes, 4);
    const auto appendValue = [&bytes](float value) {
        std::uint32_t word = 0;
        // Copies the bit pattern; reading the float through an integer pointer would be undefined
        // behaviour.
        std::memcpy(&word, &value, sizeof word);
        appendWord(bytes, word);
    };
    if (columnByColumn) {
        for (std::uint64_t c = 0; c < matrix.cols; ++c)
            for (std::uint64_t r = 0; r < matrix.rows; ++r) appendValue(matrix.values[r * matrix.cols + c]);
    } else {
        for (float value : matrix.values) appendValue(value);
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

AppearanceSpaceMeanShiftClustering<float>::AppearanceSpaceMeanShiftClustering(double bandwidthFactor_,
                                                                             std::int32_t debugLevel_) {
    if (bandwidthFactor_ > 0.0) bandwidthFactor = static_cast<float>(bandwidthFactor_);
    if (debugLevel_ >= 0) debugLevel = debugLevel_;
    tessellation.reset(new AppearanceSpaceKMeansClustering<float>(tessellationCells, 200, 40, 3));
    tessellation->debugLevel = debugLevel_;
}

void AppearanceSpaceMeanShiftClustering<float>::run(const SvbrdfInputData<float>& input, ClusterList& clusters,
                                                    const std::wstring& debugFolder) {
    const std::uint64_t pixels = input.getWidth() * input.getHeight();
    // k-means gets no more cells than there are pixels: a 20 x 30 input is split into 600 cells.
    // The maximum keeps one cell for an empty input, and the debug level has to be carried over to
    // the new object.
    if (pixels < tessellationCells) {
        const std::int32_t level = tessellation->debugLevel;
        tessellation.reset(new AppearanceSpaceKMeansClustering<float>(std::max<std::uint64_t>(pixels, 1), 200, 40, 3));
        tessellation->debugLevel = level;
    }
    const std::uint64_t cells = tessellation->numClusters;
    // A given appearance space is shared with the tessellation; otherwise the tessellation gets
    // the colour and light types instead.
    if (appearanceSpace) {
        tessellation->appearanceSpace = appearanceSpace;
    } else {
        tessellation->colorType = colorType;
        tessellation->lightType = lightType;
    }

    const auto report = [this](double fraction) {
        if (progressListener != nullptr) progressListener->setProgress(fraction);
    };
    report(0.0);
    // The tessellation reports into 0 ... 0.7; the proxy goes on every path.
    std::unique_ptr<KORVELT::utils::SubProgressListenerProxy> proxy;
    // Without a listener, or with one of another type, the cast yields null, the proxy stays empty
    // and the tessellation runs without a listener.
    if (auto* parent = dynamic_cast<KORVELT::utils::ProgressListener*>(progressListener))
        proxy = std::make_unique<KORVELT::utils::SubProgressListenerProxy>(parent, 0.0, 0.7, L"", L"");
    // The tessellation outlives this call but the proxy does not. Declared after the proxy, this
    // guard is destroyed before it, so the pointer is cleared even when runTries throws.
    struct ListenerRelease {
        AppearanceSpaceKMeansClustering<float>& kmeans;
        ~ListenerRelease() { kmeans.progressListener = nullptr; }
    } release{*tessellation};
    tessellation->progressListener = proxy.get();

    printConsoleLine("Preparing mean-shift clustering step 1/2...");
    printConsoleLine("  Tesselation of appearance space via k-means...");
    // Below level 2 the stages get an empty folder and write no files; the cluster map at the end
    // depends on the caller's folder alone.
    const std::wstring stageFolder = debugLevel >= 2 ? debugFolder : std::wstring();
    std::vector<float> centres;
    KORVELT::utils::Texture<int> labels;
    tessellation->runTries(input, clusters, centres, labels, stageFolder);
    report(0.7);
    // Cleared before the proxy is destroyed, so that no dangling pointer remains in between.
    tessellation->progressListener = nullptr;
    proxy.reset();
    // Features per centre, which needs one centre for each cell: 12000 values in 1000 cells give D
    // = 12.
    const std::uint64_t D = centres.size() / cells;

    printConsoleLine("Preparing mean-shift clustering step 2/2...");
    printConsoleLine("  Dimensionality reduction...");
    const FloatMatrix reduced = reduceDimensions(centres, D, 7, stageFolder);
    if (!stageFolder.empty()) writeRawMatrix(reduced, debugFilePath(stageFolder, L"meanshift-dimred-X.raw"));

    report(0.75);
    std::vector<std::int32_t> modeOf;
    const std::int32_t modes = findModes(reduced, modeOf, stageFolder);

    report(0.99);
    const std::uint64_t count = labels.getValueCount();
    // The label is a cell index going in and a mode index coming out. With modeOf = {0, 0, 1}, a
    // pixel of cell 2 gets mode 1. Negative labels and labels beyond the cells stay as they are.
    for (std::uint64_t i = 0; i < count; ++i) {
        int& label = labels.data()[i];
        if (label >= 0 && static_cast<std::size_t>(label) < modeOf.size())
            label = modeOf[static_cast<std::size_t>(label)];
    }
    buildClustersFromLabels(labels, clusters, static_cast<std::uint64_t>(modes));
    if (!debugFolder.empty())
        writeClusterMapImages(labels, static_cast<std::uint64_t>(modes), debugFolder, "clustermap-drmshift");
    report(1.0);
}

FloatMatrix AppearanceSpaceMeanShiftClustering<float>::reduceDimensions(const std::vector<float>& centres,
                                                                        std::uint64_t D, std::uint64_t target,
                                                                        const std::wstring& debugFolder) const {
    // The number of centres follows from the value count; D = 0 would divide by zero.
    const std::uint64_t T = D > 0 ? centres.size() / D : 0;
    const RowMatrix X = Eigen::Map<const RowMatrix>(centres.data(), static_cast<Eigen::Index>(T),
                                                    static_cast<Eigen::Index>(D));
    std::vector<float> mu(D, 0.0f);
    for (std::uint64_t r = 0; r < T; ++r)
        for (std::uint64_t c = 0; c < D; ++c) mu[c] += centres[r * D + c];
    for (float& value : mu) value /= static_cast<float>(T);
    RowMatrix Xc = X;
    for (std::uint64_t r = 0; r < T; ++r)
        for (std::uint64_t c = 0; c < D; ++c)
            Xc(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) -= mu[c];
    const bool files = !debugFolder.empty();
    if (files) {
        writeRawMatrix(fromEigen(X), debugFilePath(debugFolder, L"meanshift-tesselation.raw"));
        writeRawMatrix(fromEigen(Xc), debugFilePath(debugFolder, L"meanshift-dimred-Xcentered.raw"));
        writeRawMatrix(columnVector(mu), debugFilePath(debugFolder, L"meanshift-dimred-mu.raw"));
    }
    // Fewer features than components keep them all: the relabelling needs one row per cell.
    const std::uint64_t components = std::min(D, target);
    // Without components the result has no columns, which findModes answers with a single cluster.
    if (components == 0 || T == 0) return FloatMatrix{T, 0, {}};
    // The D x D product is small however many centres there are. Leaving out the division by the
    // number of centres scales the singular values but not the directions. It is symmetric with no
    // negative eigenvalues, so its singular vectors are the principal directions, and the
    // decomposition sorts them by falling singular value: the first columns of V carry the most
    // spread.
    const RowMatrix A = Xc.transpose() * Xc;
    const Eigen::JacobiSVD<Eigen::MatrixXf> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const RowMatrix V = svd.matrixV();
    if (files) {
        writeRawMatrix(fromEigen(A), debugFilePath(debugFolder, L"meanshift-dimred-XtX.raw"));
        writeRawMatrix(fromEigen(V), debugFilePath(debugFolder, L"meanshift-dimred-rotation-V.raw"), true);
        const Eigen::VectorXf singular = svd.singularValues();
        writeRawMatrix(columnVector(std::vector<float>(singular.data(), singular.data() + singular.size())),
                       debugFilePath(debugFolder, L"meanshift-dimred-singular-values.raw"));
    }
    // For example, 1000 x 12 centred values times the first 7 columns of V give 1000 x 7 scores,
    // still one row per centre.
    const RowMatrix scores = Xc * V.leftCols(static_cast<Eigen::Index>(components));
    return fromEigen(scores);
}

// Y is moved in place and must have as many columns as X, since only X's count is passed on. The
// step threshold scales with h0: at the default factor, h0 = 0.2 stops a point once a step is
// shorter than 0.006.
void AppearanceSpaceMeanShiftClustering<float>::meanShiftIterate(const FloatMatrix& X, const std::vector<float>& h,
                                                                 float h0, FloatMatrix& Y,
                                                                 const std::wstring& debugFolder,
                                                                 const std::wstring& name) const {
    MeanShift<float> shift;
    shift.threshold = h0 * convergenceFactor;
    // A negative count would turn into a huge unsigned one; it is raised to 0, which leaves the
    // points where they are.
    shift.maxIterations = static_cast<std::uint32_t>(std::max(shiftIterations, 0));
    shift.recordIterations = !debugFolder.empty();
    shift.shift_points(X.values.data(), h.data(), static_cast<std::uint32_t>(X.rows), static_cast<std::uint32_t>(X.cols),
                       Y.values.data(), static_cast<std::uint32_t>(Y.rows));
    // Without a folder nothing was recorded, so the record must not be read below.
    if (debugFolder.empty()) return;
    std::vector<float> record(Y.rows);
    for (std::uint64_t i = 0; i < Y.rows; ++i) record[i] = static_cast<float>(shift.iterationRecord[i]);
    writeRawMatrix(columnVector(record), debugFilePath(debugFolder, name + L"-iters.raw"));
    writeRawMatrix(Y, debugFilePath(debugFolder, name + L"-Y.raw"));
}

std::int32_t AppearanceSpaceMeanShiftClustering<float>::findModes(const FloatMatrix& points,
                                                                  std::vector<std::int32_t>& labels,
                                                                  const std::wstring& debugFolder) const {
    KORVELT::utils::TimingReport timing;
    printConsoleLine("Mean-shift clustering...");
    const std::uint64_t n = points.rows;
    const std::uint64_t d = points.cols;
    const bool files = !debugFolder.empty();
    // Each return passes through here, so the timings are printed for the early single-cluster
    // results too.
    const auto finish = [&](std::int32_t found) {
        printConsoleLine(ClassicFormat("  Finished mean-shift, found %d stable clusters") % found);
        timing.stopAndReport("Centroid selection");
        timing.stop();
        printConsoleLine("  Mean-shift timings:");
        printTimingReport(timing, "    ");
        return found;
    };

    // Fewer than two cells have no spread, and cells equal in the first component a pilot
    // bandwidth of 0: both are one cluster.
    labels.assign(n, 0);
    if (n < 2 || d == 0) return finish(1);
    float mean = 0.0f;
    for (std::uint64_t i = 0; i < n; ++i) mean += points.row(i)[0];
    mean /= static_cast<float>(n);
    float squares = 0.0f;
    for (std::uint64_t i = 0; i < n; ++i) squares += (points.row(i)[0] - mean) * (points.row(i)[0] - mean);
    // Only the first component, the one with the largest spread, sets the scale. The n - 1 is at
    // least 1 thanks to the check above.
    const double sigma = std::sqrt(static_cast<double>(squares / static_cast<float>(n - 1)));
    // The bandwidth shrinks slowly as points are added: for n = 1000 the power is about 0.251, so
    // sigma = 2 with the factor 0.5 gives h0 of about 0.251.
    const auto h0 = static_cast<float>(sigma * bandwidthFactor * std::pow(static_cast<double>(n), -0.2));
    printConsoleLine(ClassicFormat("  Pilot bandwidth = %g") % h0);
    // Written as a negated comparison so that NaN is caught as well. The labels are already 0 at
    // this point.
    if (!(h0 > 0.0f) || !std::isfinite(h0)) return finish(1);

    std::vector<float> h(n, h0);
    if (adaptiveBandwidth) {
        std::vector<float> density(n);
        computePilotDensity(points.values.data(), h0, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(d),
                            density.data());
        if (files) writeRawMatrix(columnVector(density), debugFilePath(debugFolder, L"meanshift-pilot-density.raw"));
        // Lambda is the geometric mean of the densities, taken through logarithms because a
        // product of many densities would leave the float range.
        float logSum = 0.0f;
        for (float f : density) logSum += std::log(f);
        const double lambda = std::exp(static_cast<double>(logSum) / static_cast<double>(n));
        // Sparse regions get wide kernels and dense ones narrow kernels: densities of 1 and 4 give
        // lambda = 2 and bandwidths of 1.41 h0 and 0.71 h0. A quotient below the smallest normal
        // float becomes a bandwidth of 0, which shift_points gives no weight.
        for (std::uint64_t i = 0; i < n; ++i) {
            const double quotient = lambda / static_cast<double>(density[i]);
            h[i] = quotient < static_cast<double>(std::numeric_limits<float>::min())
                       ? 0.0f
                       : static_cast<float>(h0 * std::sqrt(quotient));
        }
        printConsoleLine(ClassicFormat("  Lambda = %g") % lambda);
    }
    if (files) writeRawMatrix(columnVector(h), debugFilePath(debugFolder, L"meanshift-bandwidth.raw"));
    timing.stopAndReport("Bandwidth selection");

    printConsoleLine("  Mean-shift iteration...");
    // A copy moves while the points stay put as references, so the density does not change between
    // steps.
    FloatMatrix Y = points;
    meanShiftIterate(points, h, h0, Y, debugFolder, L"meanshift");
    printConsoleLine("  Mean-shift post-processing...");
    timing.stopAndReport("Mean-shift iteration");

    std::vector<std::vector<std::int32_t>> groups;
    FloatMatrix U;
    // Points stop a little short of their mode and on different sides of it. Half a pilot
    // bandwidth is about 17 times the default step threshold, wide enough to bring them together.
    // From here on, labels holds indices into the rows of U.
    mergeConvergedPoints(Y, 0.5f * h0, labels, groups, U);
    if (files) writeRawMatrix(U, debugFilePath(debugFolder, L"meanshift-Yunique.raw"));

    const float c = h0 * convergenceFactor;
    const std::uint64_t modes = U.rows;
    std::vector<std::array<float, stabilityTrials>> drift(modes);
    // Each trial pushes every coordinate of the merged modes by up to 1.5 c either way, for draws
    // from 0 to 32767, and shifts them again; a true peak pulls its mode back. The empty folder
    // keeps the trials from overwriting the files of the main run, which have the same names.
    for (int t = 0; t < stabilityTrials; ++t) {
        FloatMatrix perturbed = U;
        for (float& value : perturbed.values)
            value += (static_cast<float>(ov::runtimeRand()) * 2.0f / 32767.0f - 1.0f) * 1.5f * c;
        meanShiftIterate(points, h, h0, perturbed, std::wstring(), L"meanshift");
        for (std::uint64_t k = 0; k < modes; ++k) drift[k][t] = distanceOf(perturbed.row(k), U.row(k), d);
    }
    std::vector<std::uint64_t> stable, unstable;
    for (std::uint64_t k = 0; k < modes; ++k) {
        // The worst trial decides, so one escape beyond 3 c makes a mode unstable. The size counts
        // cells, not pixels: of 1000 cells a mode needs at least 30.
        const float largest = *std::max_element(drift[k].begin(), drift[k].end());
        const bool large = static_cast<double>(groups[k].size()) / static_cast<double>(n) >= 0.03;
        (largest <= 3.0f * c && large ? stable : unstable).push_back(k);
    }
    // At least one mode exists here, so index 0 is valid. Emptying the unstable list skips the
    // remapping, which would otherwise overwrite the labels just set to 0.
    if (stable.empty()) {
        printConsoleLine("  WARNING: No stable modes found in mean-shift! Falling back to a single cluster.");
        std::fill(labels.begin(), labels.end(), 0);
        stable = {0};
        unstable.clear();
    }
    // With no unstable mode, the labels already run from 0 without gaps and need no mapping.
    if (!unstable.empty()) {
        std::vector<std::int32_t> mapping(modes);
        for (std::uint64_t k = 0; k < modes; ++k) mapping[k] = static_cast<std::int32_t>(k);
        for (const std::uint64_t u : unstable) {
            float best = std::numeric_limits<float>::max();
            std::int64_t nearest = -1;
            for (std::size_t p = 0; p < stable.size(); ++p) {
                const float distance = distanceOf(U.row(u), U.row(stable[p]), d);
                if (distance < best) {
                    best = distance;
                    // Stores the position in the stable list, not the mode index, because
                    // positions are the final labels. With stable modes 1 and 3, an unstable mode
                    // 2 closest to mode 3 maps to 1.
                    nearest = static_cast<std::int64_t>(p);
                }
            }
            // A NaN distance is never below the best one, so nearest can stay -1; throwing
            // prevents it from becoming a label.
            if (nearest < 0) throw std::runtime_error("No closest cluster center found?!");
            mapping[u] = static_cast<std::int32_t>(nearest);
        }
        // Stable modes are renumbered by position too, so the labels run from 0 to the returned
        // count minus 1, the count run builds its clusters with.
        for (std::size_t p = 0; p < stable.size(); ++p) mapping[stable[p]] = static_cast<std::int32_t>(p);
        for (std::int32_t& label : labels) label = mapping[static_cast<std::size_t>(label)];
        if (files) {
            FloatMatrix representatives;
            representatives.rows = stable.size();
            representatives.cols = d;
            for (const std::uint64_t s : stable)
                representatives.values.insert(representatives.values.end(), U.row(s), U.row(s) + d);
            writeRawMatrix(representatives, debugFilePath(debugFolder, L"meanshift-cluster-representatives.raw"));
        }
    }
    return finish(static_cast<std::int32_t>(stable.size()));
}

}  // namespace KORVELT::fitting::svbrdffitting
