// The residual code both sides of the minimizer benchmark evaluate: a diffuse plus GGX lobe with
// Schlick's Fresnel term over bidirectional geometries, and a logistic curve through 1000
// points. Each residual comes with its analytic gradient for the second, analytic, runs.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace KORVELT::minimizer::bench {

struct BrdfSample {
    double wi[3];
    double wo[3];
    double measured;
};

// Parameters (kd, ks, alpha, F0). The residual is model - measured; `gradient` may be null.
template <typename T>
T brdfResidual(const T* p, const BrdfSample& s, T* gradient) {
    const T pi = T(3.14159265358979323846);
    const T kd = p[0], ks = p[1], alpha = p[2], f0 = p[3];
    T h[3] = {T(s.wi[0] + s.wo[0]), T(s.wi[1] + s.wo[1]), T(s.wi[2] + s.wo[2])};
    const T hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    for (T& v : h) v /= hl;
    const T ci = T(s.wi[2]), co = T(s.wo[2]), ch = h[2];
    const T cd = T(s.wi[0]) * h[0] + T(s.wi[1]) * h[1] + T(s.wi[2]) * h[2];

    const T a2 = alpha * alpha;
    const T d = ch * ch * (a2 - T(1)) + T(1);
    const T D = a2 / (pi * d * d);
    const T qi = std::sqrt(a2 + (T(1) - a2) * ci * ci), qo = std::sqrt(a2 + (T(1) - a2) * co * co);
    const T gi = T(2) * ci / (ci + qi), go = T(2) * co / (co + qo);
    const T G = gi * go;
    const T m = T(1) - cd;
    const T m5 = m * m * m * m * m;
    const T F = f0 + (T(1) - f0) * m5;
    const T norm = T(1) / (T(4) * ci * co);
    const T specular = D * G * F * norm;
    if (gradient != nullptr) {
        const T dD = T(2) * alpha / (pi * d * d) * (T(1) - T(2) * a2 * ch * ch / d);
        const T dgi = -T(2) * ci / ((ci + qi) * (ci + qi)) * alpha * (T(1) - ci * ci) / qi;
        const T dgo = -T(2) * co / ((co + qo) * (co + qo)) * alpha * (T(1) - co * co) / qo;
        const T dG = dgi * go + gi * dgo;
        gradient[0] = T(1) / pi;
        gradient[1] = specular;
        gradient[2] = ks * (dD * G + D * dG) * F * norm;
        gradient[3] = ks * D * G * (T(1) - m5) * norm;
    }
    return kd / pi + ks * specular - T(s.measured);
}

struct CurvePoint {
    double t;
    double y;
};

// Parameters (a, b, c, d) of a / (1 + exp(-b (t - c))) + d.
template <typename T>
T curveResidual(const T* p, const CurvePoint& q, T* gradient) {
    const T t = T(q.t);
    const T e = std::exp(-p[1] * (t - p[2]));
    const T s = T(1) / (T(1) + e);
    if (gradient != nullptr) {
        const T ds = s * s * e;  // d s / d (b (t - c))
        gradient[0] = s;
        gradient[1] = p[0] * ds * (t - p[2]);
        gradient[2] = -p[0] * ds * p[1];
        gradient[3] = T(1);
    }
    return p[0] * s + p[3] - T(q.y);
}

// A fixed-seed generator, so both sides and every run see the same data.
class Noise {
public:
    // Uniform in [-1, 1).
    double next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    std::uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

inline std::vector<BrdfSample> brdfSamples() {
    const double truth[4] = {0.3, 0.8, 0.25, 0.04};
    const double deg = 3.14159265358979323846 / 180;
    Noise noise;
    std::vector<BrdfSample> samples;
    for (const double thetaI : {10.0, 25.0, 40.0, 55.0, 70.0})
        for (const double offset : {-20.0, -8.0, 0.0, 6.0, 15.0}) {
            // Around the mirror direction in the plane of incidence, slightly out of it.
            const double thetaO = std::abs(thetaI + offset) < 80 ? thetaI + offset : 75;
            const double phiO = 180 + offset * 0.5;
            BrdfSample s{};
            s.wi[0] = std::sin(thetaI * deg);
            s.wi[2] = std::cos(thetaI * deg);
            s.wo[0] = std::sin(std::abs(thetaO) * deg) * std::cos(phiO * deg) * (thetaO < 0 ? -1 : 1);
            s.wo[1] = std::sin(std::abs(thetaO) * deg) * std::sin(phiO * deg);
            s.wo[2] = std::cos(thetaO * deg);
            s.measured = 0;
            s.measured = brdfResidual<double>(truth, s, nullptr) * (1 + 0.01 * noise.next());
            samples.push_back(s);
        }
    return samples;
}

inline std::vector<CurvePoint> curvePoints() {
    const double truth[4] = {2.0, 1.5, 5.0, 0.3};
    Noise noise;
    std::vector<CurvePoint> points;
    for (int i = 0; i < 1000; ++i) {
        CurvePoint q{0.01 * i, 0};
        q.y = curveResidual<double>(truth, q, nullptr) + 0.02 * noise.next();
        points.push_back(q);
    }
    return points;
}

}  // namespace KORVELT::minimizer::bench
