// The recovery checks' own minimiser and their own copies of the fits' two tests, apart from the
// fitters: a noisy fit is judged against the lowest cost this minimiser reaches from the truth and
// from the fit's end, on residuals the check computes itself.
//
// The minimiser is Levenberg-Marquardt in double over the values themselves with central
// difference steps; a domain map (`project`) holds every trial inside the bounds (colours
// non-negative, lobes and F0 within the fitters' bounded forms, where asked the energy limit), and
// the run stops where no step lowers the cost.
//
// The tests are likelihood-ratio tests: an end that frees k constraints (a tilt across the plane of
// in-plane readings; the energy limit's halves and channels that the lowest end within it holds on
// their bound, and no fewer than the channels the end above exceeds) lowers the cost from
// c_held to c_free, and the readings ask for it where (c_held - c_free) / k exceeds the F(k, nu)
// quantile at 1 - alpha times c_free / nu, nu the residuals less every fitted value. Noise alone
// passes it in a share alpha of the cases; with nu below 1 the readings cannot ask for it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

#include <Eigen/Dense>
#include <boost/math/distributions/fisher_f.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"

namespace KORVELT::fitting::brdffitting::test {

// ---- the fitters' bounds

// The range of each lobe parameter and of F0 that the fitters' bounded form reaches: its restore
// walked over the optimiser's values (every lobe slot, then F0).
struct FitterBounds {
    std::vector<float> low, high;
};

inline FitterBounds fitterBoundsOf(const brdf::LambertBasedBrdfModel<float>& model) {
    const int lobes = model.getNumSpecularLobeParameters();
    const int fresnels = model.hasFresnel() ? model.getNumFresnelParameters() : 0;
    const std::size_t n = static_cast<std::size_t>(lobes + fresnels);
    FitterBounds b{std::vector<float>(n, std::numeric_limits<float>::infinity()),
                   std::vector<float>(n, -std::numeric_limits<float>::infinity())};
    std::vector<float> u(n), lobe(static_cast<std::size_t>(std::max(lobes, 2))),
        f(static_cast<std::size_t>(std::max(fresnels, 1)));
    // Steps fine near 0 and growing out to 1e5: the bounded forms map every optimiser value
    // into the bounds, by a sine, a square or a reflection of a wide range.
    for (int i = -24000; i <= 24000; ++i) {
        std::fill(u.begin(), u.end(), static_cast<float>(std::sinh(5e-4 * i)));
        model.restoreParametersFromBoundedOptimization(u.data(), lobe.data(), fresnels > 0 ? f.data() : nullptr, 0);
        if (fresnels > 0) model.restoreFresnelParametersFromBoundedOptimization(u.data() + lobes, f.data());
        for (std::size_t k = 0; k < n; ++k) {
            const float v = k < static_cast<std::size_t>(lobes) ? lobe[k] : f[k - static_cast<std::size_t>(lobes)];
            if (!std::isfinite(v)) continue;
            b.low[k] = std::min(b.low[k], v);
            b.high[k] = std::max(b.high[k], v);
        }
    }
    return b;
}

// ---- the minimiser

// The residuals at a point of the domain, the map of a point into it, and whether a point of it
// renders at all (a lobe of width 0, a normal at the horizon do not).
struct ReferenceProblem {
    std::function<Eigen::VectorXd(const Eigen::VectorXd&)> residuals;
    std::function<void(Eigen::VectorXd&)> project;
    std::function<bool(const Eigen::VectorXd&)> valid = [](const Eigen::VectorXd&) { return true; };
};

// Minimises the problem's squares from `v`, which receives the end (inside the domain); returns
// the cost there. Each iteration takes the damped Gauss-Newton step of the Jacobian at the point,
// mapped into the domain, and raises the damping until a step lowers the cost; the run ends where
// none does (or after 200 iterations, far beyond what the checks' runs take).
inline double minimizeInDouble(const ReferenceProblem& problem, Eigen::VectorXd& v) {
    const Eigen::Index n = v.size();
    problem.project(v);
    const auto at = [&](Eigen::VectorXd p) {
        problem.project(p);
        return problem.residuals(p);
    };
    Eigen::VectorXd r = problem.residuals(v);
    double cost = r.squaredNorm();
    if (!std::isfinite(cost)) return std::numeric_limits<double>::infinity();
    double lambda = 1e-3;
    for (int iteration = 0; iteration < 200 && lambda < 1e12; ++iteration) {
        Eigen::MatrixXd jacobian(r.size(), n);
        for (Eigen::Index j = 0; j < n; ++j) {
            const double h = 1e-3 * std::max(std::abs(v[j]), 0.01);
            Eigen::VectorXd up = v, down = v;
            up[j] += h;
            down[j] -= h;
            jacobian.col(j) = (at(up) - at(down)) / (2.0 * h);
        }
        const Eigen::MatrixXd a = jacobian.transpose() * jacobian;
        const Eigen::VectorXd g = jacobian.transpose() * r;
        bool improved = false;
        while (lambda < 1e12) {
            Eigen::MatrixXd damped = a;
            for (Eigen::Index j = 0; j < n; ++j) damped(j, j) += lambda * std::max(a(j, j), 1e-12);
            Eigen::VectorXd trial = v - damped.ldlt().solve(g);
            problem.project(trial);
            if (problem.valid(trial)) {
                const Eigen::VectorXd rt = problem.residuals(trial);
                const double c = rt.squaredNorm();
                if (std::isfinite(c) && c < cost) {
                    improved = cost - c > 1e-12 * cost;
                    v = trial;
                    r = rt;
                    cost = c;
                    lambda = std::max(lambda / 4.0, 1e-9);
                    break;
                }
            }
            lambda *= 4.0;
        }
        if (!improved) break;
    }
    return cost;
}

// ---- the tests

// The significance of both tests: the share of noise-only cases in which the readings seem to ask
// for the freed end.
constexpr double kTestSignificance = 1e-4;

// Whether the readings ask for an end that frees `k` constraints and lowers the cost from `held`
// to `free`, with `freedom` residuals less fitted values (nu).
inline bool readingsAskFor(double held, double free, double k, double freedom) {
    if (!(freedom >= 1.0) || !(k >= 1.0) || !(free < held)) return false;
    if (!(free > 0.0)) return true;
    const boost::math::fisher_f_distribution<double> f(k, freedom);
    return (held - free) / k > boost::math::quantile(f, 1.0 - kTestSignificance) * free / freedom;
}

// The energy limit the fits keep, per channel: the specular amount at most its bound (1, or F0
// where the Fresnel term is normalised by it), and diffuse + F0 x specular (diffuse + specular
// where normalised) at most 1. A model without F0 takes it as 1.
struct EnergyLimit {
    bool normalized = false;

    float specularBound(float f0) const { return normalized ? f0 : 1.0f; }
    float reflected(float f0) const { return normalized ? 1.0f : f0; }

    static constexpr float kRounding = 1e-5f;

    // The halves and channels the colours exceed (beyond float rounding).
    int excesses(const float* d, const float* s, float f0, std::size_t channels) const {
        int out = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            out += s[c] > specularBound(f0) * (1.0f + kRounding) ? 1 : 0;
            out += d[c] + reflected(f0) * s[c] > 1.0f + kRounding ? 1 : 0;
        }
        return out;
    }

    // The channels in which the colours exceed either half.
    int exceededChannels(const float* d, const float* s, float f0, std::size_t channels) const {
        int out = 0;
        for (std::size_t c = 0; c < channels; ++c) out += excesses(d + c, s + c, f0, 1) > 0 ? 1 : 0;
        return out;
    }

    // The halves and channels the colours reach to float rounding or exceed.
    int reached(const float* d, const float* s, float f0, std::size_t channels) const {
        int out = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            out += s[c] >= specularBound(f0) * (1.0f - kRounding) ? 1 : 0;
            out += d[c] + reflected(f0) * s[c] >= 1.0f - kRounding ? 1 : 0;
        }
        return out;
    }

    // The energy test's k for an end above the limit (da, sa at F0 fa) over the lowest end within
    // it (dw, sw at fw): the halves and channels the end within reaches, and no fewer than the
    // channels the end above exceeds.
    int freed(const float* dw, const float* sw, float fw, const float* da, const float* sa, float fa,
              std::size_t channels) const {
        return std::max(reached(dw, sw, fw, channels), exceededChannels(da, sa, fa, channels));
    }

    // The colours moved into the limit: the specular amount onto its bound, then a pair above
    // the sum's bound onto it by the shortest way, within the non-negative colours.
    void hold(float* d, float* s, float f0, std::size_t channels) const {
        const float bound = specularBound(f0), f = reflected(f0);
        for (std::size_t c = 0; c < channels; ++c) {
            s[c] = std::clamp(s[c], 0.0f, bound);
            d[c] = std::max(d[c], 0.0f);
            if (d[c] + f * s[c] <= 1.0f) continue;
            const float t = (d[c] + f * s[c] - 1.0f) / (1.0f + f * f);
            d[c] -= t;
            s[c] -= f * t;
            if (d[c] < 0.0f) {
                d[c] = 0.0f;
                s[c] = std::min(1.0f / f, bound);
            }
            if (s[c] < 0.0f) {
                s[c] = 0.0f;
                d[c] = 1.0f;
            }
        }
    }
};

inline EnergyLimit energyLimitOf(const brdf::LambertBasedBrdfModel<float>& model) {
    return EnergyLimit{model.hasNormalizedFresnel()};
}

}  // namespace KORVELT::fitting::brdffitting::test
