// What the recovery checks of the fitters and the estimation share: what samples determine of a
// parameter and how closely a fit must return it, one relative RMS, one noise draw, the canonical
// axes of an anisotropic lobe, the criterion that a noisy fit reached its minimum, and the
// fixed-seed draw of materials over a range.
//
// The measure: the change of the samples' rendering by a 1 % step of the parameter, less what
// the best compensating change of the other parameters undoes, as relative RMS of the rendering
// the parameter judges (its channel for a colour parameter, else all). Call it c.
//
// The rule: a fit of noise-free samples holds the parameter within 1 % x max(1, 1e-3 / c) of its
// value. Where a 1 % step moves the rendering by 1e-3 or more (the render bound of a noise-free
// fit) the samples pin the parameter down and it is held to 1 %; where it moves the rendering
// less, a fit within the render bound can be off by as much as the rendering allows, and the
// parameter is held no tighter than that. Only a parameter with c below 1e-6 (a 1 % step that
// the rendering does not show at float precision) is not judged.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include <Eigen/Dense>

namespace KORVELT::fitting::brdffitting::test {

// The change of the rendering by a 1 % step of every parameter, one column each; the channel
// whose values judge a parameter (-1 for all).
struct Sensitivity {
    Eigen::MatrixXd columns;  // values x parameters, relative to the norm of the rendering
    std::vector<int> channels;
};

namespace detail {

// The rows that judge one channel's parameters (all rows for -1), reduced to the triangular
// factor of the columns that change them: every projection among those columns keeps its
// lengths in that factor, so one decomposition of the rows serves all the parameters they judge.
struct JudgingRows {
    Eigen::MatrixXd factor;              // min(rows, columns) x columns
    std::vector<Eigen::Index> columns;  // the parameters whose change shows in these rows
    double norm = 0.0;                  // squared norm of the rendering there
};

inline JudgingRows judgingRowsOf(const Sensitivity& s, int channel, const std::vector<std::vector<float>>& rendered) {
    const std::size_t channels = rendered.front().size();
    JudgingRows out;
    std::vector<Eigen::Index> rows;
    for (std::size_t i = 0; i < rendered.size(); ++i)
        for (std::size_t c = 0; c < channels; ++c)
            if (channel < 0 || static_cast<int>(c) == channel) {
                rows.push_back(static_cast<Eigen::Index>(i * channels + c));
                out.norm += static_cast<double>(rendered[i][c]) * rendered[i][c];
            }
    // A parameter that does not change these rows (a colour of another channel) cannot
    // compensate: its column is left out.
    for (Eigen::Index k = 0; k < s.columns.cols(); ++k)
        if (std::any_of(rows.begin(), rows.end(), [&](Eigen::Index r) { return s.columns(r, k) != 0.0; }))
            out.columns.push_back(k);
    Eigen::MatrixXd a(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(out.columns.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t k = 0; k < out.columns.size(); ++k)
            a(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(k)) = s.columns(rows[r], out.columns[k]);
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(a);
    const Eigen::Index n = std::min(a.rows(), a.cols());
    out.factor = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
    return out;
}

// What is left of a parameter's column after the best combination of the others.
inline double unexplainedChangeIn(const JudgingRows& rows, std::size_t j) {
    const auto at = std::find(rows.columns.begin(), rows.columns.end(), static_cast<Eigen::Index>(j));
    if (at == rows.columns.end()) return 0.0;
    const Eigen::Index own = at - rows.columns.begin();
    const Eigen::Index n = rows.factor.cols();
    Eigen::MatrixXd others(rows.factor.rows(), n - 1);
    for (Eigen::Index k = 0, o = 0; k < n; ++k)
        if (k != own) others.col(o++) = rows.factor.col(k);
    Eigen::VectorXd left = rows.factor.col(own);
    if (others.cols() > 0) left -= others * others.completeOrthogonalDecomposition().solve(left);
    return left.norm() / std::sqrt(std::max(rows.norm, 1e-30));
}

}  // namespace detail

// c of parameter j: what is left of its change after the best compensating change of all the
// others, as relative RMS of the rendering it judges: a change the others can undo is no
// evidence. Colour parameters act on one channel each, so they are judged on that channel alone.
inline double unexplainedChange(const Sensitivity& s, std::size_t j, const std::vector<std::vector<float>>& rendered) {
    return detail::unexplainedChangeIn(detail::judgingRowsOf(s, s.channels[j], rendered), j);
}

// c of every parameter, each set of judging rows decomposed once.
inline std::vector<double> unexplainedChanges(const Sensitivity& s, const std::vector<std::vector<float>>& rendered) {
    std::vector<std::pair<int, detail::JudgingRows>> byChannel;
    std::vector<double> out;
    for (std::size_t j = 0; j < s.channels.size(); ++j) {
        auto found = std::find_if(byChannel.begin(), byChannel.end(),
                                  [&](const auto& entry) { return entry.first == s.channels[j]; });
        if (found == byChannel.end()) {
            byChannel.emplace_back(s.channels[j], detail::judgingRowsOf(s, s.channels[j], rendered));
            found = byChannel.end() - 1;
        }
        out.push_back(detail::unexplainedChangeIn(found->second, j));
    }
    return out;
}

// Below this c a parameter is not judged.
constexpr double kUnjudgedChange = 1e-6;

// The relative deviation from its value the rule allows a fitted parameter of change c;
// infinity for one that is not judged.
inline double allowedDeviation(double c) {
    if (!(c >= kUnjudgedChange)) return std::numeric_limits<double>::infinity();
    return 0.01 * std::max(1.0, 1e-3 / c);
}

// The change of a rendering by one step of every parameter, one column each: `step(copy, j)`
// moves parameter j of a copy of `base` by its step (1 % for a scalar), `render` renders a
// parameter set as values by reading and channel, as `rendered` holds those of `base`;
// `channels[j]` is the channel that judges parameter j (-1 for all).
template <typename Parameters, typename Step, typename Render>
Sensitivity sensitivityOf(const Parameters& base, std::size_t count, Step step, Render render,
                          const std::vector<std::vector<float>>& rendered, std::vector<int> channels) {
    const std::size_t width = rendered.empty() ? 0 : rendered.front().size();
    Sensitivity out;
    out.columns = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(rendered.size() * width),
                                        static_cast<Eigen::Index>(count));
    for (std::size_t j = 0; j < count; ++j) {
        Parameters changed = base;
        step(changed, j);
        const std::vector<std::vector<float>> r = render(changed);
        for (std::size_t i = 0; i < rendered.size(); ++i)
            for (std::size_t c = 0; c < width; ++c)
                out.columns(static_cast<Eigen::Index>(i * width + c), static_cast<Eigen::Index>(j)) =
                    static_cast<double>(r[i][c]) - rendered[i][c];
    }
    out.channels = std::move(channels);
    return out;
}

// ---- relative RMS

// sqrt(sum (fitted - truth)^2 / sum truth^2): the distance of a rendering from the values it
// should give, relative to their size (the plain RMS where those are all zero).
struct RelativeRms {
    double difference = 0.0;
    double size = 0.0;
    void add(double fitted, double truth) {
        difference += (fitted - truth) * (fitted - truth);
        size += truth * truth;
    }
    double value() const { return size > 0.0 ? std::sqrt(difference / size) : std::sqrt(difference); }
};

inline double relativeRms(std::span<const float> fitted, std::span<const float> truth) {
    RelativeRms r;
    for (std::size_t i = 0; i < truth.size(); ++i) r.add(fitted[i], truth[i]);
    return r.value();
}

// Over every value of rows of channels; with channel >= 0, over that channel only.
inline double relativeRms(const std::vector<std::vector<float>>& fitted, const std::vector<std::vector<float>>& truth,
                          int channel = -1) {
    RelativeRms r;
    for (std::size_t i = 0; i < truth.size(); ++i)
        for (std::size_t c = 0; c < truth[i].size(); ++c)
            if (channel < 0 || static_cast<int>(c) == channel) r.add(fitted[i][c], truth[i][c]);
    return r.value();
}

// ---- noise

// The checks' noise: 1 % of every value, multiplicative.
constexpr double kNoise = 0.01;

// Factors 1 + share x a standard normal number, from a fixed seed. The engine's sequence is fixed
// by the standard and the normal numbers are made here (Box-Muller), so a seed gives the same
// draw with every library.
class NoiseDraw {
public:
    explicit NoiseDraw(std::uint32_t seed, double share = kNoise) : random_(seed), share_(share) {}
    double factor() {
        const double u1 = (static_cast<double>(random_()) + 0.5) / 4294967296.0;
        const double u2 = (static_cast<double>(random_()) + 0.5) / 4294967296.0;
        return 1.0 + share_ * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    float apply(float v) { return static_cast<float>(v * factor()); }

private:
    std::mt19937 random_;
    double share_;
};

inline std::vector<float> withNoise(std::vector<float> values, std::uint32_t seed, double share = kNoise) {
    NoiseDraw draw(seed, share);
    for (float& v : values) v = draw.apply(v);
    return values;
}

inline std::vector<std::vector<float>> withNoise(std::vector<std::vector<float>> values, std::uint32_t seed,
                                                 double share = kNoise) {
    NoiseDraw draw(seed, share);
    for (auto& row : values)
        for (float& v : row) v = draw.apply(v);
    return values;
}

// ---- a noisy fit's minimum

// A fit of noisy readings reached the minimum of its cost when its cost on them is at most this
// share above the same cost at the true parameters: the truth is one point of the cost's domain,
// so a fit that ends above it stopped in a local minimum, wherever it ended.
constexpr double kMinimumSlack = 1.01;
// No noisy run of a drawn check, listed or not, ends above this share of its lowest cost.
constexpr double kLargestCostRatio = 2.0;
// A noise-free fit that renders its readings within this relative RMS renders them as the truth
// does, to the resolution of the fits' float renderings and costs: where a parameter lies beyond
// the rule there, it is another material the readings cannot tell from the truth.
constexpr double kIndistinguishable = 1e-4;

inline bool reachedMinimum(double costAtEnd, double costAtTruth) {
    return costAtEnd <= kMinimumSlack * costAtTruth;
}

// The float steps each value of a point moves by, at most, to see the cost's resolution there.
constexpr int kFloatSteps = 4;

// How far the cost of `point` spreads with each of its values (`valuesOf` lists them in a copy)
// moved by up to kFloatSteps float steps either way (a fixed draw of such moves): its highest less
// its lowest, the point itself among them. Where the readings are rendered to float resolution,
// the float rounding of the rendering sets it, not the cost's slope.
template <typename Point, typename ValuesOf, typename Cost>
double costSpreadWithinFloatSteps(const Point& point, const ValuesOf& valuesOf, const Cost& cost) {
    constexpr int kMoves = 64;
    std::mt19937 engine(1);
    std::uniform_int_distribution<int> steps(-kFloatSteps, kFloatSteps);
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    double lowest = static_cast<double>(cost(point)), highest = lowest;
    for (int i = 0; i < kMoves; ++i) {
        Point moved = point;
        for (float* v : valuesOf(moved)) {
            const int n = steps(engine);
            for (int k = 0; k < std::abs(n); ++k) *v = std::nextafter(*v, n > 0 ? kInfinity : -kInfinity);
        }
        const double c = static_cast<double>(cost(moved));
        lowest = std::min(lowest, c);
        highest = std::max(highest, c);
    }
    return highest - lowest;
}

// Whether the cost cannot order an end from the lowest point: the end lies above the lowest cost
// by no more than the cost spreads within float steps of either point.
inline bool withinTheCostsResolution(double end, double lowest, double spreadAtEnd, double spreadAtTheLowest) {
    return end - lowest <= std::max(spreadAtEnd, spreadAtTheLowest);
}

// The truth is rarely the minimum of noisy readings: the same fit started from it ends below it,
// and a fit that reached the minimum ends no higher than that either.
inline bool reachedMinimum(double costAtEnd, double costAtTruth, double costFromTruth) {
    return reachedMinimum(costAtEnd, std::min(costAtTruth, costFromTruth));
}

// ---- anisotropic axes

// A fitted anisotropic lobe in the truth's axes. `canonicalize(widths, rotation)` puts a lobe in
// its canonical form (the narrower width first), which renders alike; a fit whose widths lie
// within the canonical form's tolerance of each other (where it would make them their mean) keeps
// them as fitted. A fit turned by nearer a quarter than a half turn against the truth then
// compares with its widths swapped back and its rotation turned back by the quarter, since
// canonical axes alone would compare different widths where the readings determine only one of
// them.
template <typename Canonicalize>
void intoTruthAxes(std::array<float, 2>& widths, float& rotation, float truthRotation, Canonicalize canonicalize) {
    std::array<float, 2> c = widths;
    float r = rotation;
    canonicalize(c.data(), &r);
    if (std::is_permutation(widths.begin(), widths.end(), c.begin())) {
        widths = c;
        rotation = r;
    }
    const double quarter = std::acos(0.0);
    const double turn = std::remainder(static_cast<double>(rotation) - truthRotation, 2.0 * quarter);
    if (std::abs(turn) > 0.5 * quarter) {
        std::swap(widths[0], widths[1]);
        rotation = static_cast<float>(truthRotation + turn - std::copysign(quarter, turn));
    }
}

// ---- materials drawn over a range

// Point `index` of a fixed-seed low-discrepancy draw in [0, 1)^d: the Halton sequence with one
// random shift per dimension (modulo 1) from the seed, so that draws of different seeds differ
// and each stays evenly spread. Up to 16 dimensions.
class RangeDraw {
public:
    static constexpr std::size_t kMaxDimensions = 16;

    explicit RangeDraw(std::uint32_t seed) {
        std::mt19937 random(seed);
        for (double& s : shift_) s = static_cast<double>(random()) / 4294967296.0;
    }

    // Coordinate `dimension` of point `index`.
    double at(std::uint64_t index, std::size_t dimension) const {
        static constexpr std::array<std::uint32_t, kMaxDimensions> primes = {2,  3,  5,  7,  11, 13, 17, 19,
                                                                             23, 29, 31, 37, 41, 43, 47, 53};
        const std::uint32_t base = primes.at(dimension);
        double value = 0.0, scale = 1.0;
        for (std::uint64_t i = index + 1; i > 0; i /= base) {
            scale /= base;
            value += static_cast<double>(i % base) * scale;
        }
        value += shift_[dimension];
        return value - std::floor(value);
    }

    static double linear(double u, double low, double high) { return low + u * (high - low); }
    static double logarithmic(double u, double low, double high) {
        return std::exp(std::log(low) + u * (std::log(high) - std::log(low)));
    }

private:
    std::array<double, kMaxDimensions> shift_{};
};

// Whether a drawn value lies at least `share` (relative) away from every value of a fitter's
// starts and candidates, so that no draw is recovered by a fit that never left its start.
inline bool awayFrom(double value, std::span<const double> fitterValues, double share = 0.01) {
    return std::all_of(fitterValues.begin(), fitterValues.end(), [&](double v) {
        return std::abs(value - v) > share * std::max(std::abs(v), std::abs(value));
    });
}

}  // namespace KORVELT::fitting::brdffitting::test
