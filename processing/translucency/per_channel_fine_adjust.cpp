/*
 * Polishes absorption and scattering one channel at a time by direct search on the simulated
 * error, with no derivatives. refineParameters turns the material into spectra, hands each channel
 * to fineAdjustChannel and converts back at the end. A one-channel material is rewritten for each
 * candidate pair and run through the simulators, so it holds whichever pair was tried last. Grid,
 * extrapolation and quadratic fit follow one another until the error reaches the metric's stop
 * threshold or nothing more is gained; the test without scattering comes after them in either
 * case.
 */
#include "processing/translucency/per_channel_fine_adjust.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/detail/classic_format.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/refinement_steps.h"
#include "processing/translucency/spectrum_conversions.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency {

namespace {

// One record per line, fields apart by one blank; nothing without a stream.
template <class... Args>
void record(std::ostream* out, const char* tag, const Args&... values) {
    if (out == nullptr) return;
    *out << tag;
    // The tags end in a blank of their own, so the first value gets none before it: "GRID " with 1
    // and 2 gives "GRID 1 2".
    bool first = true;
    ((*out << (first ? "" : " ") << values, first = false), ...);
    *out << '\n';
}

}  // namespace

// The first initialiser moves from the parameter, so the threshold is read through the member;
// this works because metric is declared before noScatterMaxErrorIncrease.
PerChannelFineAdjust::PerChannelFineAdjust(std::shared_ptr<const Metric> metric_)
    : metric(std::move(metric_)), noScatterMaxErrorIncrease(metric->getStopThreshold()) {}

double PerChannelFineAdjust::channelError(const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators,
                                          HomogeneousTranslucentMaterial& channelMaterial, int channel) const {
    return channelErrorOfSimulators(simulators, channelMaterial, channel, *metric, accumulationMode);
}

ParameterOptimizerStep::RefineResult PerChannelFineAdjust::refineParameters(
    const ParameterOptimizerInterface* optimizer, TranslucentMaterial& material, utils::ProgressListener* listener) {
    // Without a shrink factor in (0, 1) and a positive precision the grid phase never ends.
    if (precision > maxAbsStep || !(precision > 0.0) || !(shrinkFactor > 0.0 && shrinkFactor < 1.0))
        throw std::runtime_error("Per Channel fine adjustment incorrectly configured");
    const SpectralConfig config = optimizer->getSpectralConfig();
    const ParameterOptimizerInterface::DataSetList bandDataSets = optimizer->getBandDataSets();
    RenderSpectrumT<float> sigmaA = fromUniformColor(material.sigmaA, config);
    RenderSpectrumT<float> sigmaS = fromUniformColor(material.sigmaS, config);

    RefineResult result;
    result.errors = refineEachChannel(listener, config, [&](int c, utils::ProgressListener* share) {
        return fineAdjustChannel(optimizer, material, bandDataSets, config, sigmaA, sigmaS, c, share);
    });
    // Written back only after the channels have returned, so an exception from one of them leaves
    // the caller's material as it was.
    material.sigmaA = toUniformColor(sigmaA, config);
    material.sigmaS = toUniformColor(sigmaS, config);
    return result;
}

double PerChannelFineAdjust::fineAdjustChannel(const ParameterOptimizerInterface* optimizer,
                                               const TranslucentMaterial& material,
                                               const ParameterOptimizerInterface::DataSetList& bandDataSets,
                                               const SpectralConfig& config, RenderSpectrumT<float>& sigmaA,
                                               RenderSpectrumT<float>& sigmaS, int c,
                                               utils::ProgressListener* listener) {
    const SpectralConfig channelConfig = config.channel(c);
    HomogeneousTranslucentMaterial channelMaterial(material, channelConfig);
    const auto simulators = optimizer->createSimulators(bandDataSets, channelConfig, channelMaterial);
    const auto errorAt = [&](double a, double s) {
        channelMaterial.sigmaA.values[0] = static_cast<float>(a);
        channelMaterial.sigmaS.values[0] = static_cast<float>(s);
        channelMaterial.update();
        return channelError(simulators, channelMaterial, c);
    };

    double a = sigmaA.values[c];
    double s = sigmaS.values[c];
    const double a0 = a;
    const double s0 = s;
    const double e0 = errorAt(a, s);
    const double goal = metric->getStopThreshold();

    std::ofstream file;
    if (debugEnabled) {
        std::string name = detail::formatClassic("channel_%02d", c);
        if (!config.isTristimulus)
            name += detail::formatClassic("_%03dnm", static_cast<int>(channelConfig.firstWavelength));
        file.open(ov::to_utf8(debugFilePath(name + ".txt")));
        file.imbue(std::locale::classic());
        file.precision(10);
    }
    std::ostream* debug = debugEnabled ? &file : nullptr;

    double best = std::numeric_limits<double>::infinity();
    double centreError = 0.0;
    double errors[9];
    double w = maxAbsStep;
    double r = maxRelStep;
    // Only the continue after a successful extrapolation leads back here; the grid then starts
    // over with full step sizes around the pair found.
    while (best > goal) {
        w = maxAbsStep;
        r = maxRelStep;
        bool centreKnown = false;
        do {
            double gridBest = std::numeric_limits<double>::infinity();
            int bestIndex = 0;
            double bestA = a;
            double bestS = s;
            for (int k = 0; k < 9; ++k) {
                // k % 3 moves a by +1, 0 or -1 steps and k / 3 does the same for s, so k = 4 is
                // the centre. The step is relative with an absolute floor: with w = 0.01 and r =
                // 0.1, a = 0.5 moves by 0.05 and a = 0.02 by 0.01. Clamping at 0 can make points
                // coincide, which gives ties.
                const double ak = std::max(0.0, a + (1 - k % 3) * std::max(w, a * r));
                const double sk = std::max(0.0, s + (1 - k / 3) * std::max(w, s * r));
                errors[k] = (k == 4 && centreKnown) ? centreError : errorAt(ak, sk);
                // The centre wins a tie with an earlier point; later equal points do not.
                if (errors[k] < gridBest || (errors[k] == gridBest && k == 4)) {
                    gridBest = errors[k];
                    bestIndex = k;
                    bestA = ak;
                    bestS = sk;
                }
            }
            record(debug, "GRID ", a, s, gridBest, bestIndex, w, r);
            best = gridBest;
            // A best centre calls for a finer grid; any other best point becomes the centre of a
            // coarser one, so a long way is covered in growing steps. With the default settings 44
            // shrinks in a row take w from 0.01 to below 0.0001.
            if (bestIndex == 4) {
                centreError = errors[4];
                w *= shrinkFactor;
                r *= shrinkFactor;
            } else {
                centreError = gridBest;
                a = bestA;
                s = bestS;
                w /= shrinkFactor;
                r /= shrinkFactor;
            }
            // Both branches have left the new centre's error in centreError, so the next pass
            // simulates eight points instead of nine.
            centreKnown = true;
        } while (best > goal && w >= precision);

        // Looks along the line from the start pair through the grid's result, which needs a gain
        // over e0 to have a direction. The factors run from 0.6 to 2.9 without 1.0, whose error is
        // known. For a0 = 1 and a1 = 1.2, f = 2 gives 1.4.
        if (!(best < goal) && best < e0) {
            const double a1 = a;
            const double s1 = s;
            bool improved = false;
            for (int i = 0; i < 24; ++i) {
                if (i == 4) continue;
                const double f = (6 + i) / 10.0;
                const double af = std::max(0.0, a0 + (a1 - a0) * f);
                const double sf = std::max(0.0, s0 + (s1 - s0) * f);
                const double ef = errorAt(af, sf);
                record(debug, "EXTRAP ", af, sf, ef, best);
                if (ef < best) {
                    a = af;
                    s = sf;
                    best = ef;
                    centreError = ef;
                    improved = true;
                }
            }
            if (improved) continue;
        }

        // With best still above the goal the grid loop has ended on a shrink, not on a move, so a
        // and s are the centre that errors was taken around.
        if (best > goal) {
            // The grid the errors belong to: its step sizes before the last shrink or growth.
            const double wLast = w / shrinkFactor;
            const double rLast = r / shrinkFactor;
            double x[9];
            double y[9];
            for (int k = 0; k < 9; ++k) {
                x[k] = std::max(0.0, a + (1 - k % 3) * std::max(wLast, a * rLast));
                y[k] = std::max(0.0, s + (1 - k / 3) * std::max(wLast, s * rLast));
            }
            double minimum[2];
            double value = 0.0;
            // The model's minimum is taken only where it predicts a nonnegative error below the
            // centre's; best then holds that prediction, not a simulated error.
            if (fitBivariateQuadraticMinimum(x, y, errors, 9, minimum, &value) && value >= 0.0 && value < centreError) {
                a = minimum[0];
                s = minimum[1];
                best = value;
            } else {
                best = centreError;
            }
        }
        break;
    }

    double params[2] = {a, s};
    best = tryNoScattering(params, best, simulators, channelMaterial, c, debug);
    a = params[0];
    s = params[1];
    if (metric->getMaxAcceptableError() < best)
        throw std::runtime_error(detail::formatClassic("Error too high after fine-adjustment: %.2f\n", best));
    sigmaA.values[c] = static_cast<float>(a);
    sigmaS.values[c] = static_cast<float>(s);
    if (listener != nullptr)
        listener->log(detail::formatClassic(
            L"Finished fine-adjustment. Error %.2f (a=%.5f,s=%.5f) -> %.2f (a=%.5f,s=%.5f)\n", e0, a0, s0, best, a, s));
    return best;
}

double PerChannelFineAdjust::tryNoScattering(double params[2], double referenceError,
                                             const std::vector<std::shared_ptr<ParameterDataSetSimulator>>& simulators,
                                             HomogeneousTranslucentMaterial& channelMaterial, int channel,
                                             std::ostream* debug) const {
    const auto errorAt = [&](double a) {
        channelMaterial.sigmaA.values[0] = static_cast<float>(a);
        channelMaterial.sigmaS.values[0] = 0.0f;
        channelMaterial.update();
        return channelError(simulators, channelMaterial, channel);
    };
    double a = params[0];
    double best = errorAt(a);
    // Starts with a tenth of a, at least 0.001, and ends below a thousandth of that: a = 2 gives
    // 0.2 and 0.0002. Without any gain this takes 31 shrinks by 0.8.
    double step = std::max(0.001, 0.1 * a);
    const double stopStep = 0.001 * step;
    bool tryBoth = true;
    // The candidates are not clamped: the search may look at negative absorption.
    while (std::abs(step) > stopStep) {
        const double up = errorAt(a + step);
        record(debug, "NOSCATT ", a + step, 0, up, best);
        if (up < best) {
            a += step;
            best = up;
            step /= 0.8;
            tryBoth = false;
            continue;
        }
        if (tryBoth) {
            const double down = errorAt(a - step);
            record(debug, "NOSCATT ", a - step, 0, down, best);
            if (down < best) {
                a -= step;
                best = down;
                // The negative divisor turns the step round as well as lengthening it, so the next
                // "up" goes on in the direction that just paid off. This is why the loop condition
                // takes the absolute value.
                step /= -0.8;
                tryBoth = false;
            } else {
                step *= 0.8;
            }
        } else {
            tryBoth = true;
            step *= 0.8;
        }
    }
    // With a reference of 0.8 and an allowance of 0.5, an error of 1.2 is accepted and 1.4 is not;
    // a refusal leaves params untouched.
    if (best < referenceError + noScatterMaxErrorIncrease) {
        params[0] = a;
        params[1] = 0.0;
        return best;
    }
    return referenceError;
}

bool fitBivariateQuadraticMinimum(const double* x, const double* y, const double* z, std::size_t n, double minimum[2],
                                  double* value) {
    if (n < 6) throw std::runtime_error("Insufficient point to fit bivariate polynomial");
    const auto [xMin, xMax] = std::minmax_element(x, x + n);
    const auto [yMin, yMax] = std::minmax_element(y, y + n);
    const double x0 = *xMin;
    const double y0 = *yMin;
    // Guards the divisions by the ranges below. The outputs are written only on success, so after
    // false they hold what the caller put there.
    if (*xMax < x0 + 1e-10 || *yMax < y0 + 1e-10) return false;
    const double xRange = *xMax - x0;
    const double yRange = *yMax - y0;

    Eigen::MatrixXd design(static_cast<Eigen::Index>(n), 6);
    Eigen::VectorXd target(static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double X = (x[i] - x0) / xRange;
        const double Y = (y[i] - y0) / yRange;
        const Eigen::Index row = static_cast<Eigen::Index>(i);
        design.row(row) << X * X, Y * Y, X, Y, X * Y, 1.0;
        target[row] = z[i];
    }
    const Eigen::VectorXd c = design.householderQr().solve(target);
    // The determinant of the model's second derivatives: positive, together with c[0] >= 0, it
    // means a bowl and not a saddle. The negated comparison also rejects NaN.
    const double d = 4.0 * c[0] * c[1] - c[4] * c[4];
    if (!(d >= 1e-10 && c[0] >= 0.0)) return false;
    // Solves 2 c0 X + c4 Y + c2 = 0 and c4 X + 2 c1 Y + c3 = 0, the zero partial derivatives. For
    // z = (X - 0.5)² + (Y - 0.25)², c is (1, 1, -1, -0.5, 0, 0.3125) and d is 4, which gives X =
    // 0.5 and Y = 0.25.
    const double X = (c[3] * c[4] - 2.0 * c[1] * c[2]) / d;
    const double Y = (c[2] * c[4] - 2.0 * c[0] * c[3]) / d;
    if (!(X >= 0.0 && X <= 1.0 && Y >= 0.0 && Y <= 1.0)) return false;
    minimum[0] = x0 + X * xRange;
    minimum[1] = y0 + Y * yRange;
    *value = c[0] * X * X + c[1] * Y * Y + c[2] * X + c[3] * Y + c[4] * X * Y + c[5];
    return true;
}

}  // namespace KORVELT::translucency
