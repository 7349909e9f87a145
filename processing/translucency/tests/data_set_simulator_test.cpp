// The simulated twin of a data set: the camera fitted to the chip, the objects and neighbours
// the data set's flags ask for, and simulations that always use the material just given.
#include "processing/translucency/data_set_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "processing/translucency/backing.h"
#include "processing/translucency/backing_definition.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/sphere_light.h"
#include "processing/translucency/sphere_set_up.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/test_support.h"
#include "processing/utils/texture.h"

namespace KORVELT::translucency {
namespace {

using test_support::channels;
using test_support::GreyBackingDefinition;

// The three channels agree with the three values that materialOf sets for each coefficient.
const SpectralConfig kThree{false, 3, 450.0f, 650.0f};

// A chip box 40 mm along x and 20 mm along y, 1 mm thick in two pieces.
std::shared_ptr<FittingBase::DataSet> dataSetOf(bool withBacking, bool backingDetached, bool extrasDetached) {
    // The constructor takes the extent along y, and addPiece takes the thickness before the
    // length. The pieces cover x from -20 to 0 at 1 mm and from 0 to 20 at 0.5 mm. The update
    // follows the last piece, before the chip serves as geometry.
    auto chip = std::make_shared<MultiThicknessChipDefinition>(20.0);
    chip->addPiece(1.0, 20.0);
    chip->addPiece(0.5, 20.0);
    chip->update();
    auto set = std::make_shared<FittingBase::DataSet>();
    set->geometry = chip;
    set->cameraPosition = {0.0, 0.0, 300.0};
    // The light and the aperture below both sit at z = 1.01, just above the chip's top at 1.0.
    set->lightSource = std::make_shared<SphereLight>(Vector3d{0.0, 0.0, 1.01}, Vector3d{0.0, 0.0, 1.0}, 75.0, 18.8);
    if (withBacking) set->backing = std::make_shared<GreyBackingDefinition>();
    // One extra object is present in each data set, so a simulator owns two objects with a backing
    // and one without.
    set->extraObjects.push_back(std::make_shared<ApertureCreator>(6.0, 1.01, Vector3d{0.0, 0.0, -1.0}));
    set->backingDetached = backingDetached;
    set->extrasDetached = extrasDetached;
    return set;
}

HomogeneousTranslucentMaterial materialOf(float sigmaA, float sigmaS) {
    HomogeneousTranslucentMaterial m(3);
    m.sigmaA = channels({sigmaA, sigmaA, sigmaA});
    m.sigmaS = channels({sigmaS, sigmaS, sigmaS});
    m.ior = 1.5f;
    m.phaseFunction = std::make_shared<HenyeyGreenstein>(0.0);
    // The raw pointer refers to the object held by the shared one, so the two must be set
    // together. The object lives on the heap and stays put when the material is returned.
    m.phaseFunctionPtr = m.phaseFunction.get();
    m.update();
    return m;
}

// The tests use type 1 for the deterministic flux engine, with 0 samples, type 2 with a few
// samples, and type 4 as one that is refused.
EngineSettings engineOf(int type, int samples) {
    EngineSettings s;
    s.engineType = type;
    s.numSamples = samples;
    s.maxRayDepth = 20;
    s.minRRDepth = 5;
    return s;
}

TEST(DataSetSimulatorTest, CameraLooksAtTheOriginAndFitsTheChipsAspect) {
    struct Case {
        unsigned width;
        std::uint64_t rows;
    };
    // Rows = width / 40 * 20, halves away from zero.
    for (const Case& c : {Case{800, 400}, Case{5, 3}, Case{3, 2}, Case{1, 1}}) {
        SCOPED_TRACE(c.width);
        const auto set = dataSetOf(true, true, true);
        const ParameterDataSetSimulatorImpl simulator(set, kThree, materialOf(0.1f, 1.0f), engineOf(2, 4), c.width,
                                                      1.15);
        const Camera& camera = simulator.getScene().camera;
        EXPECT_EQ(camera.imageWidth, c.width);
        EXPECT_EQ(camera.imageHeight, c.rows);
        EXPECT_EQ(camera.position, (Vector3d{0.0, 0.0, 300.0}));
        EXPECT_EQ(camera.forward, (Vector3d{0.0, 0.0, -1.0}));
        EXPECT_NEAR(camera.up[1], 1.0, 1e-15);
        // The angle comes from the full chip length of 40 over the camera distance of 300, about
        // 0.1326 rad, and is then widened by the factor 1.15 passed in.
        EXPECT_DOUBLE_EQ(camera.fovX, std::atan2(40.0, 300.0) * 1.15);
        EXPECT_EQ(simulator.getDataSet(), set);
        EXPECT_NE(simulator.getSimulator().getEngine(), nullptr);
    }
    {
        SCOPED_TRACE("a camera off the axis");
        auto set = dataSetOf(true, true, true);
        // A 3-4-5 triangle: the camera is 50 from the origin, so the view direction is (0, 30,
        // -40) / 50 = (0, 0.6, -0.8). The field of view has to use that distance of 50, not the
        // height of 40.
        set->cameraPosition = {0.0, -30.0, 40.0};
        const ParameterDataSetSimulatorImpl simulator(set, kThree, materialOf(0.1f, 1.0f), engineOf(2, 4), 100, 1.0);
        const Camera& camera = simulator.getScene().camera;
        EXPECT_NEAR(camera.forward[1], 0.6, 1e-15);
        EXPECT_NEAR(camera.forward[2], -0.8, 1e-15);
        EXPECT_DOUBLE_EQ(camera.fovX, std::atan2(40.0, 50.0));
    }
}

TEST(DataSetSimulatorTest, ObjectsAndNeighboursFollowTheDataSet) {
    struct Case {
        const char* name;
        bool withBacking;
        bool backingDetached;
        bool extrasDetached;
    };
    const Case cases[] = {
        {"default flags: no neighbours", true, true, true},
        {"touching backing", true, false, true},
        {"touching extras", true, true, false},
        {"both touching", true, false, false},
        {"no backing", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParameterDataSetSimulatorImpl simulator(dataSetOf(c.withBacking, c.backingDetached, c.extrasDetached),
                                                      kThree, materialOf(0.1f, 1.0f), engineOf(2, 4), 40, 1.15);
        const SimulatorScene& scene = simulator.getScene();
        const SceneObject* chip = &simulator.getChipObject();
        const std::list<std::shared_ptr<SceneObject>>& owned = simulator.getOwnedObjects();
        // The chip's object is not among the owned ones. A wrong count stops the test here, before
        // front and back are used on the list.
        ASSERT_EQ(owned.size(), c.withBacking ? 2u : 1u);
        // The chip first, then the backing's object, then the extras.
        std::vector<const SceneObject*> expected{chip};
        for (const auto& object : owned) expected.push_back(object.get());
        EXPECT_EQ(scene.objects, expected);
        EXPECT_NE(dynamic_cast<const MultiThicknessChip*>(chip->geometry), nullptr);
        EXPECT_NE(dynamic_cast<const LambertianSphereLight*>(scene.light), nullptr);

        // Without a backing the front of the list is the mask, so the front may be taken for the
        // backing only when there is one.
        const SceneObject* backing = c.withBacking ? owned.front().get() : nullptr;
        const SceneObject* mask = owned.back().get();
        if (backing != nullptr) {
            // One backing object serves as both geometry and material. The cast goes across from
            // one base class to the other, since the two pointers differ in type and may differ in
            // address.
            EXPECT_EQ(backing->geometry, dynamic_cast<const Geometry*>(backing->material));
            EXPECT_EQ(chip->isNeighbour(backing), !c.backingDetached);
            EXPECT_EQ(backing->isNeighbour(chip), !c.backingDetached);
        }
        EXPECT_NE(dynamic_cast<const RoundHoleMaskBacking*>(mask->geometry), nullptr);
        EXPECT_EQ(chip->isNeighbour(mask), !c.extrasDetached);
        EXPECT_EQ(mask->isNeighbour(chip), !c.extrasDetached);
        // The exact count also excludes neighbours the flags did not ask for. With both touching
        // it is 2; without a backing its flag has no effect and the mask alone gives 1.
        const std::size_t neighbours =
            (backing != nullptr && !c.backingDetached ? 1u : 0u) + (!c.extrasDetached ? 1u : 0u);
        EXPECT_EQ(chip->neighbours.size(), neighbours);
    }
}

TEST(DataSetSimulatorTest, EverySimulationUsesTheMaterialJustGiven) {
    const auto set = dataSetOf(true, false, true);
    // The two materials scatter alike and differ in absorption, 0 against 5, so a darker result
    // can come from nothing but the material passed in.
    const HomogeneousTranslucentMaterial clear = materialOf(0.0f, 2.0f);
    const HomogeneousTranslucentMaterial dark = materialOf(5.0f, 2.0f);
    // The flux engine is deterministic, so equal materials give equal values.
    ParameterDataSetSimulatorImpl simulator(set, kThree, clear, engineOf(1, 0), 40, 1.15);

    DataSetRegion region;
    // Four corners as x, y pairs: a square of side 0.2 around (-5, 0), on the 1 mm piece, whose
    // top is z = 1.
    region.corners = {-5.1, -0.1, -4.9, -0.1, -4.9, 0.1, -5.1, 0.1};
    region.z = 1.0;
    // The result has one entry for each list and, inside it, one for each region. The same region
    // in both lists has to give the same value.
    const std::vector<std::vector<DataSetRegion>> lists{{region}, {region, region}};

    std::vector<RegionValues> first, darker, again;
    simulator.simulate(first, clear, lists);
    simulator.simulate(darker, dark, lists);
    // The first material comes back after the dark one, so anything kept from the run in between
    // would break the exact comparison with the first result.
    simulator.simulate(again, clear, lists);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(first[1].regions.size(), 2u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(first[0].valuesOf(0)[k], 0.0f);
        EXPECT_LT(darker[0].valuesOf(0)[k], 0.8f * first[0].valuesOf(0)[k]);
        EXPECT_EQ(again[0].valuesOf(0)[k], first[0].valuesOf(0)[k]);
        EXPECT_EQ(first[1].valuesOf(1)[k], first[0].valuesOf(0)[k]);
    }

    // The image is traced with the material given, whatever the engine type.
    ParameterDataSetSimulatorImpl tracer(set, kThree, clear, engineOf(2, 8), 8, 1.15);
    tracer.setRepeatable(178, 2);
    utils::Texture<float> image;
    tracer.renderImage(image, dark, nullptr);
    ASSERT_EQ(image.getWidth(), 8u);
    EXPECT_EQ(image.getHeight(), 4u);
    EXPECT_EQ(image.getChannels(), 3u);
}

TEST(DataSetSimulatorTest, FailuresOfTheSetUpPassThrough) {
    auto set = dataSetOf(true, true, true);
    EngineSettings unsupported = engineOf(4, 4);
    try {
        ParameterDataSetSimulatorImpl simulator(set, kThree, materialOf(0.1f, 1.0f), unsupported, 40, 1.15);
        // Reached when the constructor does not throw. The failure is recorded rather than thrown,
        // so the handler below does not swallow it.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // Comparing the whole text shows that the simulator adds no wording of its own to the
        // engine's error.
        EXPECT_STREQ(e.what(), "Unsupported engine type");
    }
    // Too many channels for the sphere light.
    const SpectralConfig tooMany{false, 40, 400.0f, 790.0f};
    EXPECT_THROW(ParameterDataSetSimulatorImpl(set, tooMany, HomogeneousTranslucentMaterial(3), engineOf(2, 4), 40, 1.15),
                 std::runtime_error);
}

}  // namespace
}  // namespace KORVELT::translucency
