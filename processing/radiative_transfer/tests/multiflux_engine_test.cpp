#include "processing/radiative_transfer/multiflux_engine_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "processing/radiative_transfer/multiflux_channels.h"
#include "processing/radiative_transfer/multiflux_components.h"
#include "processing/radiative_transfer/multiflux_phase_function.h"

namespace multiflux_engine_test {

using namespace KORVELT::multiflux;

constexpr std::size_t kN = 26, kH = 13;

// The decoder's configuration: Fresnel faces, one shared pickup, the i-th illumination aimed at
// the centre of outside channel i.
MeasurementSetup systemSetup(const std::shared_ptr<const Channels>& channels) {
    MeasurementSetup setup;
    setup.top = std::make_shared<SmoothFresnelBoundary>(channels);
    setup.bottom = std::make_shared<SmoothFresnelBoundary>(channels);
    const auto pickup = std::make_shared<DirectionalPickup>(channels);
    for (std::size_t i = 0; i < kH; ++i) {
        auto light = std::make_shared<DirectionalIllumination>(channels);
        light->setAngle(channels->outer[i].centerAngle);
        setup.measurements.emplace_back(pickup, light);
    }
    return setup;
}

struct Fixture {
    std::shared_ptr<const Channels> channels = std::make_shared<const Channels>(1.5);
    std::shared_ptr<PhaseFunction> isotropic = std::make_shared<IsotropicPhaseFunction>();
    std::shared_ptr<PhaseFunction> forward = std::make_shared<LegendrePhaseFunction>(PhaseFunctorHenyeyGreenstein(0.5));

    MultiFluxEngineImpl engine(std::shared_ptr<PhaseFunction> phase) const {
        return MultiFluxEngineImpl(channels, 1.5, std::move(phase), {systemSetup(channels)});
    }
    double reflectance(std::size_t j) const { return channels->inner[j].reflectance; }
};

std::vector<double> run(MultiFluxEngine& engine, double sa, double ss, double t) {
    std::vector<double> out(engine.getNumberOfOutputs() + 1, 42.0);
    engine.evaluate(sa, ss, t, out.data());
    EXPECT_EQ(out.back(), 42.0) << "written past the outputs";
    out.pop_back();
    return out;
}

TEST(MultifluxEngine, OutputCounts) {
    const Fixture f;
    auto engine = f.engine(f.isotropic);
    EXPECT_EQ(engine.getNumberOfOutputs(), 338u);
    EXPECT_EQ(engine.getSetups().size(), 1u);

    MultiFluxEngineImpl none(f.channels, 1.5, f.isotropic, {});
    EXPECT_EQ(none.getNumberOfOutputs(), 0u);
    double sentinel = 42;
    none.evaluate(1, 1, 1, &sentinel);
    EXPECT_EQ(sentinel, 42);

    // A set-up without measurements writes nothing, and offsets run on across set-ups.
    MeasurementSetup empty = systemSetup(f.channels);
    empty.measurements.clear();
    MultiFluxEngineImpl mixed(f.channels, 1.5, f.isotropic, {empty, systemSetup(f.channels), empty, systemSetup(f.channels)});
    EXPECT_EQ(mixed.getNumberOfOutputs(), 676u);
    const auto single = run(engine, 0.3, 2, 0.7);
    const auto both = run(mixed, 0.3, 2, 0.7);
    for (std::size_t i = 0; i < both.size(); ++i) EXPECT_NEAR(both[i], single[i % 338], 1e-14) << i;
}

TEST(MultifluxEngine, ZeroThicknessSolvesTheFacesAlone) {
    // At t = 0 both faces see the same fluxes F, with (I - B) F = s and nothing between them.
    // I - B pairs channel i with its mirror only; pairs that reflect totally (R = 1) hold any
    // trapped flux, the others have the unique solution F_j = s / (1 - R^2), F_mirror = R F_j.
    const Fixture f;
    for (const auto& phase : {f.isotropic, f.forward}) {
        auto engine = f.engine(phase);
        const auto out = run(engine, 0.5, 3, 0);
        for (std::size_t m = 0; m < kH; ++m) {
            Eigen::VectorXd flux(kN);
            for (std::size_t i = 0; i < kH; ++i) {
                flux(kH + i) = out[m * kN + i];
                flux(i) = out[m * kN + kH + i];
            }
            for (std::size_t i = 0; i < kH; ++i) {
                const double r = f.reflectance(i), s = i == m ? 1 - r : 0.0;
                EXPECT_NEAR(flux(i) - r * flux(kN - 1 - i), s, 1e-12) << m << " " << i;
                EXPECT_NEAR(flux(kN - 1 - i) - r * flux(i), 0, 1e-12) << m << " " << i;
                if (r < 1) {
                    EXPECT_NEAR(flux(i), s / (1 - r * r), 1e-12) << m << " " << i;
                    EXPECT_NEAR(flux(kN - 1 - i), r * s / (1 - r * r), 1e-12) << m << " " << i;
                }
            }
        }
    }
}

TEST(MultifluxEngine, AbsorbingSlabWithoutScattering) {
    // Light bounces between the faces in channel j and its mirror, losing a = exp(-sa t / mu) per
    // crossing: transmitted s a / (1 - R^2 a^2), reflected back s R a^2 / (1 - R^2 a^2).
    const Fixture f;
    auto engine = f.engine(f.isotropic);
    struct Row { double sa, t; };
    // Beyond t sa / mu = 30 some modes grow; beyond 709 their exponential overflows.
    const Row rows[] = {{1, 0.5}, {2, 0.1}, {0.2, 3}, {1, 40}, {1, 20}, {3, 400}, {1, 1e308}};
    for (const Row& row : rows) {
        const auto out = run(engine, row.sa, 0, row.t);
        for (std::size_t m = 0; m < kH; ++m) {
            const double s = 1 - f.reflectance(m), r = f.reflectance(m);
            const double a = std::exp(-row.sa * row.t / std::abs(f.channels->inner[m].meanCosine));
            for (std::size_t i = 0; i < kN; ++i) {
                double expected = 0;
                if (i == kH + m) expected = s * a / (1 - r * r * a * a);
                if (i == kH - 1 - m) expected = s * r * a * a / (1 - r * r * a * a);
                ASSERT_TRUE(std::isfinite(out[m * kN + i])) << row.sa << " " << row.t;
                EXPECT_NEAR(out[m * kN + i], expected, 1e-12) << row.sa << " " << row.t << " " << m << " " << i;
            }
        }
    }
}

TEST(MultifluxEngine, ScatteringConservesFlux) {
    // Without absorption everything that enters leaves through one face or the other: the
    // fluxes at the faces times the faces' transmittance add up to the source.
    const Fixture f;
    for (const auto& phase : {f.isotropic, f.forward}) {
        auto engine = f.engine(phase);
        for (const double ss : {0.1, 1.0, 10.0}) {
            const auto out = run(engine, 1e-12, ss, 1);
            for (std::size_t m = 0; m < kH; ++m) {
                double leaving = 0;
                for (std::size_t i = 0; i < kH; ++i)
                    leaving += (1 - f.reflectance(kH - 1 - i)) * out[m * kN + i] + (1 - f.reflectance(i)) * out[m * kN + kH + i];
                EXPECT_NEAR(leaving, 1 - f.reflectance(m), 1e-8) << ss << " " << m;
            }
        }
    }
}

TEST(MultifluxEngine, ThickScatteringSlabStaysFinite) {
    const Fixture f;
    auto engine = f.engine(f.forward);
    for (const double t : {50.0, 1e3, 1e6}) {
        const auto out = run(engine, 2, 5, t);
        for (std::size_t m = 0; m < kH; ++m)
            for (std::size_t i = 0; i < kN; ++i) {
                ASSERT_TRUE(std::isfinite(out[m * kN + i])) << t << " " << m << " " << i;
                if (i >= kH) {
                    EXPECT_NEAR(out[m * kN + i], 0, 1e-12) << "nothing crosses a thick slab";
                }
            }
    }
}

TEST(MultifluxEngine, PhaseFunctionAndIlluminationChanges) {
    const Fixture f;
    auto engine = f.engine(f.isotropic);
    auto fresh = f.engine(f.forward);
    const auto isotropic = run(engine, 0.4, 2, 0.8);
    engine.setPhaseFunction(f.forward);
    EXPECT_EQ(run(engine, 0.4, 2, 0.8), run(fresh, 0.4, 2, 0.8));
    EXPECT_NE(run(engine, 0.4, 2, 0.8), isotropic);
    engine.setPhaseFunction(f.isotropic);
    EXPECT_EQ(run(engine, 0.4, 2, 0.8), isotropic);

    // Sources are copied when the engine is built.
    auto light = std::static_pointer_cast<DirectionalIllumination>(engine.getSetups()[0].measurements[0].second);
    light->setAngle(0.5);
    EXPECT_EQ(run(engine, 0.4, 2, 0.8), isotropic);
}

// Scattering around the cycle 0 -> 1 -> 2 -> 0 only: the transport matrix has a complex pair.
class CyclicPhaseFunction : public PhaseFunction {
public:
    double getCoupling(const Channels& channels, std::size_t i, std::size_t j) const override {
        if (i == j) return -1 / std::abs(channels.inner[i].meanCosine);
        return i < 3 && j < 3 && i == (j + 1) % 3 ? 10.0 : 0.0;
    }
};

TEST(MultifluxEngine, ComplexModesGiveNaN) {
    const Fixture f;
    auto engine = f.engine(std::make_shared<CyclicPhaseFunction>());
    const auto out = run(engine, 1, 1, 1);
    for (const double v : out) EXPECT_TRUE(std::isnan(v));
    // Without scattering the same engine is well defined again.
    for (const double v : run(engine, 1, 0, 1)) EXPECT_TRUE(std::isfinite(v));
    // Coefficients that are not numbers leave the decomposition without usable modes.
    auto plain = f.engine(f.isotropic);
    for (const double v : run(plain, std::nan(""), 1, 1)) EXPECT_TRUE(std::isnan(v));
}

}  // namespace multiflux_engine_test
