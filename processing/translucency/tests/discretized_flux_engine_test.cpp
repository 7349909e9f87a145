// The deterministic engine against the flux solver it drives: reflectance over a two-colour
// backing, transmittance without one, the chip piece under a region and every refusal.
#include "processing/translucency/discretized_flux_engine.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/radiative_transfer/discretized_flux_solver.h"
#include "processing/translucency/backing.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/point_light.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/sphere_light.h"
#include "processing/translucency/sphere_set_up.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::channels;
using test_support::expectRuntimeError;

// Three channels, matching the coefficients in FluxScene and the albedos below.
const SpectralConfig kFluxConfig{false, 3, 450.0f, 650.0f};
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// The albedos differ between the channels, so a mix-up of channels would change the expected
// reflectance.
constexpr float kRho[3] = {0.2f, 0.5f, 0.9f};

// Two pieces side by side along x: [-4, 0] of thickness 0.5 and [0, 4] of thickness 1.2.
struct FluxScene {
    // Builds a complete scene whose flags choose the side of the light, its type and whether a
    // backing exists and touches. Both colours of the backing are the same, so a result does not
    // depend on which colour lies under a region. Without a backing the touching flag has no
    // effect.
    explicit FluxScene(bool withBacking, bool touching, bool lightAbove, bool pointLight = false,
                       std::array<double, 2> thicknesses = {0.5, 1.2})
        : chip(10.0),
          material(3),
          back(channels({kRho[0], kRho[1], kRho[2]}), channels({kRho[0], kRho[1], kRho[2]}), kIdentity),
          chipObject(&material, &chip),
          backObject(&back, &back) {
        // The chip is 10 wide, so y runs from -5 to 5, and two lengths of 4 centred on x = 0 give
        // the pieces named above.
        chip.addPiece(thicknesses[0], 4.0);
        chip.addPiece(thicknesses[1], 4.0);
        chip.update();
        material.sigmaA = channels({0.3f, 1.0f, 2.0f});
        material.sigmaS = channels({5.0f, 2.0f, 0.5f});
        material.ior = 1.4f;
        material.update();
        // Either light is placed above or below the chip by the sign of z; for the sphere light
        // the direction changes sign along with the position.
        if (pointLight)
            light = std::make_shared<PointLight>(Vector3d{0.0, 0.0, lightAbove ? 50.0 : -50.0},
                                                 channels({1.0f, 1.0f, 1.0f}));
        else
            light = SphereLight({0.0, 0.0, lightAbove ? 2.0 : -2.0}, {0.0, 0.0, lightAbove ? 1.0 : -1.0}, 50.0, 10.0)
                        .createLight(kFluxConfig);
        scene.camera.position = {0.0, 0.0, 100.0};
        scene.light = light.get();
        if (withBacking) {
            scene.addObject(&backObject);
            // Contact is stated by this neighbour entry and not worked out from positions, which
            // are the same in both cases.
            if (touching) chipObject.addNeighbour(backObject);
        }
        scene.addObject(&chipObject);
    }

    // The scene objects point to the chip, material and backing beside them, and the scene points
    // to the objects and the light. A FluxScene must therefore stay where it was built; the tests
    // keep it as a named local and pass it by reference.
    MultiThicknessChip chip;
    HomogeneousTranslucentMaterial material;
    PlanarDiffuseTwoColorBack back;
    SceneObject chipObject;
    SceneObject backObject;
    std::shared_ptr<Light> light;
    SimulatorScene scene;
};

// A small square on the chip's top around (x, y).
std::array<Vector3d, 4> regionAt(double x, double y, double z) {
    // Half the side, so the square measures 0.1 and its centre is exactly the point asked for. The
    // corners run anticlockwise seen from above.
    const double h = 0.05;
    return {Vector3d{x - h, y - h, z}, Vector3d{x + h, y - h, z}, Vector3d{x + h, y + h, z}, Vector3d{x - h, y + h, z}};
}

std::vector<float> renderRegion(const DiscretizedFluxEngine& engine, const std::array<Vector3d, 4>& corners) {
    // The start value of -1 is no possible reflectance, so a channel the engine leaves unwritten
    // shows up.
    std::vector<float> out(3, -1.0f);
    engine.render(corners, out.data(), nullptr);
    return out;
}

// The cast is unchecked, so this may be called only on scenes built with the sphere light, not
// with pointLight set.
const float* radianceOf(const FluxScene& s) { return static_cast<const LambertianSphereLight&>(*s.light).getRadiance().values; }

TEST(DiscretizedFluxEngine, ReflectanceIsTheSolversOverTheBackingAlbedo) {
    struct Case {
        const char* name;
        bool touching;
        int mode;
    };
    for (const Case& c : {Case{"touching", true, 0}, Case{"detached", false, 2}}) {
        SCOPED_TRACE(c.name);
        FluxScene s(true, c.touching, true);
        const DiscretizedFluxEngine engine(kFluxConfig, EngineSettings{}, s.scene);
        // A touching backing selects mode 0 and a detached one mode 2, for both solvers alike.
        EXPECT_EQ(engine.solverSpecular->mode, c.mode);
        EXPECT_EQ(engine.solverDiffuse->mode, c.mode);
        EXPECT_TRUE(engine.frontLit);
        EXPECT_EQ(engine.inContact, c.touching);

        // The camera looks straight down, so the mirrored view runs up into the sphere's wall:
        // the specular solver (hemispherical reflectance).
        const float* L = radianceOf(s);
        EXPECT_NEAR(L[0], 1.0f, 1e-5f);
        DiscretizedFluxSolver expectedSolver(c.mode, 1.5, -1.0);
        const std::vector<float> out = renderRegion(engine, regionAt(2.0, 0.0, 1.2));
        for (int k = 0; k < 3; ++k) {
            const double t = 1.2;
            // The solver takes the albedo and the two coefficients multiplied by the thickness. At
            // x = 2 the piece is 1.2 thick, so the first channel gets 0.3 * 1.2 = 0.36 for
            // absorption and 5 * 1.2 = 6 for scattering.
            const double params[3] = {kRho[k], s.material.sigmaA.values[k] * t, s.material.sigmaS.values[k] * t};
            const double R = expectedSolver.computeReflectance(params, s.material.ior);
            // The albedo comes back through the backing's float BRDF (rho / pi, times pi).
            EXPECT_NEAR(out[k], L[k] * R, 1e-5 * R) << "channel " << k;
        }
    }
}

TEST(DiscretizedFluxEngine, GrazingViewUsesTheDiffuseSolver) {
    FluxScene s(true, true, true);
    // From the region at (-2, 0, 0.5) the camera is 102 away along x but only 4.5 higher, about
    // 2.5 degrees above the chip's plane. The mirrored view climbs as slowly and reaches the
    // light's height of 2 near x = -36, far to the side of it.
    s.scene.camera.position = {100.0, 0.0, 5.0};
    const DiscretizedFluxEngine engine(kFluxConfig, EngineSettings{}, s.scene);
    // The last argument is 0 here and -1 in the reflectance test above; that is what separates the
    // two expected solvers.
    DiscretizedFluxSolver diffuse(0, 1.5, 0.0);
    const std::vector<float> out = renderRegion(engine, regionAt(-2.0, 0.0, 0.5));
    for (int k = 0; k < 3; ++k) {
        const double params[3] = {kRho[k], s.material.sigmaA.values[k] * 0.5, s.material.sigmaS.values[k] * 0.5};
        const double R = diffuse.computeReflectance(params, s.material.ior);
        EXPECT_NEAR(out[k], radianceOf(s)[k] * R, 1e-5 * R) << "channel " << k;
    }
}

TEST(DiscretizedFluxEngine, TransmittanceIsTheSecondAngularResponse) {
    FluxScene s(false, false, false);
    const DiscretizedFluxEngine engine(kFluxConfig, EngineSettings{}, s.scene);
    EXPECT_FALSE(engine.frontLit);
    EXPECT_EQ(engine.solverDiffuse->mode, 2);
    DiscretizedFluxSolver solver(2, 1.5, 0.0);
    const std::vector<float> out = renderRegion(engine, regionAt(-2.0, 0.0, 0.5));
    for (int k = 0; k < 3; ++k) {
        // With no backing the albedo is 0. The region lies on the piece of 0.5, so the first
        // channel gets 0.15 and 2.5.
        const double params[3] = {0.0, s.material.sigmaA.values[k] * 0.5, s.material.sigmaS.values[k] * 0.5};
        const double T = solver.computeAngularResponse(params, s.material.ior)[1];
        // Without this check two results of zero would agree and pass.
        EXPECT_GT(T, 0.0);
        // The small absolute part keeps the tolerance usable when the transmittance itself is
        // tiny.
        EXPECT_NEAR(out[k], radianceOf(s)[k] * T, 1e-6 * T + 1e-9) << "channel " << k;
    }
}

// Every finite, non-negative pair of coefficients, 0 and 1e-6 to 1e9 per mm log-uniformly, gives a
// reflectance and a transmittance in [0, 1] on chips of 0.3 and 3 mm: a nearly lossless, very
// thick chip's smallest eigenvalue lies below what double precision resolves, and gave NaN.
TEST(DiscretizedFluxEngine, StaysFiniteOverTheWholeRange) {
    std::vector<double> values{0.0};
    // Steps of a quarter decade: k = 0 gives 1e-6, k = 4 gives 1e-5 and k = 60 gives 1e9. With the
    // leading 0 there are 62 values.
    for (int k = 0; k <= 60; ++k) values.push_back(std::pow(10.0, -6.0 + 15.0 * k / 60.0));
    // To rounding: a transmittance of nothing can come out as -1e-16.
    const auto inUnitRange = [](float v) { return std::isfinite(v) && v >= -1e-9f && v <= 1.0f + 1e-5f; };
    {
        const std::array<double, 2> thicknesses{0.3, 3.0};
        FluxScene reflected(true, true, true, false, thicknesses);
        FluxScene transmitted(false, false, false, false, thicknesses);
        int failures = 0;
        // Absorption takes one value in all three channels while scattering takes three
        // neighbouring ones, which is why j advances by 3. At the end the index is held at the
        // last value: j = 60 uses 60, 61 and 61.
        for (std::size_t i = 0; i < values.size(); ++i)
            for (std::size_t j = 0; j < values.size(); j += 3) {
                for (FluxScene* s : {&reflected, &transmitted}) {
                    for (int k = 0; k < 3; ++k)
                        s->material.sigmaS.values[k] = static_cast<float>(values[std::min(j + k, values.size() - 1)]);
                    s->material.sigmaA = channels({float(values[i]), float(values[i]), float(values[i])});
                }
                // The chip of the issue: 0.3 mm, sigma_a 2.27361397e-07 and sigma_s 668506560 per mm.
                if (i == 0 && j == 0)
                    for (FluxScene* s : {&reflected, &transmitted}) {
                        s->material.sigmaA = channels({2.27361397e-07f, 2.27361397e-07f, 0.0f});
                        // Floats of this size are 64 apart, so 668506500 is stored as 668506496,
                        // the next float below 668506560. The first two channels thus try two
                        // adjacent inputs, and the third repeats the scattering with no
                        // absorption.
                        s->material.sigmaS = channels({668506560.0f, 668506500.0f, 668506560.0f});
                    }
                // The engines are built anew for each pair, after the coefficients are written, so
                // nothing from the previous pair can remain in them.
                const DiscretizedFluxEngine front(kFluxConfig, EngineSettings{}, reflected.scene);
                const DiscretizedFluxEngine back(kFluxConfig, EngineSettings{}, transmitted.scene);
                // One position on each piece, x = -2 for 0.3 mm and x = 2 for 3 mm. The region's z
                // is 3 for both.
                for (const double x : {-2.0, 2.0}) {
                    const std::vector<float> r = renderRegion(front, regionAt(x, 0.0, 3.0));
                    const std::vector<float> t = renderRegion(back, regionAt(x, 0.0, 3.0));
                    for (int k = 0; k < 3; ++k) {
                        const bool ok = inUnitRange(r[k]) && inUnitRange(t[k]);
                        // Counted before the check below, so the first five failures print their
                        // inputs and later ones stay quiet. The total after the loops still fails
                        // the test.
                        failures += !ok;
                        EXPECT_TRUE(ok || failures > 5)
                            << "sigma_a " << reflected.material.sigmaA.values[k] << " sigma_s "
                            << reflected.material.sigmaS.values[k] << " thickness " << thicknesses[x > 0]
                            << ": R " << r[k] << " T " << t[k];
                    }
                }
            }
        EXPECT_EQ(failures, 0);
    }
}

TEST(DiscretizedFluxEngine, CentroidOnASharedEdgeTakesTheLaterPiece) {
    FluxScene s(false, false, false);
    const DiscretizedFluxEngine engine(kFluxConfig, EngineSettings{}, s.scene);
    const std::vector<float> onEdge = renderRegion(engine, regionAt(0.0, 0.0, 1.2));
    EXPECT_EQ(onEdge, renderRegion(engine, regionAt(2.0, 0.0, 1.2)));
    // Shows that the two pieces give different values; without that the equality above would say
    // nothing about which piece was taken.
    EXPECT_NE(onEdge, renderRegion(engine, regionAt(-2.0, 0.0, 0.5)));
    // The far edges of the chip still belong to it, bounds included.
    EXPECT_EQ(onEdge, renderRegion(engine, regionAt(4.0, 5.0, 1.2)));
}

TEST(DiscretizedFluxEngine, RefusesWhatItCannotSimulate) {
    struct Case {
        const char* name;
        bool backing;
        bool lightAbove;
        bool pointLight;
        double x;
        const char* text;
    };
    // The point-light rows otherwise use pairings that are accepted, light above with a backing
    // and light below without one, so the light's type is the sole reason for the refusal.
    const Case cases[] = {
        {"front light without backing", false, true, false, 2.0, "Cannot compute transmission with front lighting"},
        {"back light over a backing", true, false, false, 2.0, "Cannot compute reflection with back lighting"},
        {"point light over a backing", true, true, true, 2.0,
         "Directional lighting currently not supported in the DiscretizedFluxEngine"},
        {"point light below", false, false, true, 2.0,
         "Directional lighting currently not supported in the DiscretizedFluxEngine"},
        // The piece is looked up first, so a point light is not what fails here.
        {"region beside the chip", true, true, true, 4.5, "Cannot find chip piece for given region"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FluxScene s(c.backing, true, c.lightAbove, c.pointLight);
        // Construction succeeds for all of these scenes; the refusal comes from render.
        const DiscretizedFluxEngine engine(kFluxConfig, EngineSettings{}, s.scene);
        float out[3];
        // The second attempt shows that a refusal leaves the engine in a state where the same call
        // fails in the same way.
        for (int attempt = 0; attempt < 2; ++attempt)
            expectRuntimeError([&] { engine.render(regionAt(c.x, 0.0, 1.0), out, nullptr); }, c.text);
    }
}

TEST(DiscretizedFluxEngine, ConstructionNeedsAHomogeneousChipAndASupportedLight) {
    {
        FluxScene s(true, true, true);
        // The backing alone remains in the scene, so no object has the chip as its geometry.
        s.scene.objects = {&s.backObject};
        expectRuntimeError([&] { DiscretizedFluxEngine(kFluxConfig, EngineSettings{}, s.scene); },
                           "Cannot find chip object with homogeneous material");
    }
    {
        // A chip whose material is a backing's is no homogeneous chip.
        FluxScene s(true, true, true);
        // The geometry is a real chip, but the material is the backing's. The valid chip object
        // ahead of it in the list does not save the construction.
        SceneObject wrongChip(&s.back, &s.chip);
        s.scene.objects = {&s.chipObject, &wrongChip};
        expectRuntimeError([&] { DiscretizedFluxEngine(kFluxConfig, EngineSettings{}, s.scene); },
                           "Cannot find chip object with homogeneous material");
    }
    {
        FluxScene s(true, true, true);
        // The chip is valid here, so the missing light is what the constructor reports.
        s.scene.light = nullptr;
        expectRuntimeError([&] { DiscretizedFluxEngine(kFluxConfig, EngineSettings{}, s.scene); },
                           "Cannot find compatible light source");
    }
}

}  // namespace
}  // namespace KORVELT::translucency
