// Geometry nodes: every stored kind read back equal, names made unique, the illumination and
// standard keys, gloss checks, and nodes edited by hand the way other writers leave them.
#include "processing/measurementexchange/axf_geometry_nodes.h"

#include <gtest/gtest.h>

#include <functional>

#include <Imath/half.h>

#include "axf/nodes/measurement_nodes.h"
#include "libs/measurement/geometry/annular_image_geometry.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/diffuse_ortho_image_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "libs/measurement/data/uninitialized_geometry.h"
#include "processing/measurementexchange/tests/axf_node_fixture.h"

namespace KORVELT::measurement {
namespace axf_geometry_nodes_test {

using namespace ov::measurement;
using namespace axf_test;
using GeometryMaker = std::function<std::shared_ptr<Geometry>()>;

const StandardIllumination unset;

// The case holds a maker, so its geometry is built only when the case runs. The two type names are
// references to the strings that getTypeName() gives, not copies.
struct KindCase {
    const char* label;
    GeometryMaker make;
    const std::string& emitterType;
    const std::string& apertureType;
};

// The reader accepts nodes up to version 1.8.0, which is also the version the writer is expected
// to stamp; the test with a 1.9.0 node depends on that limit.
class GeometryNodesTest : public ::testing::Test, public AxFNodeFixture {
protected:
    AxFMeasurementNodeReader reader{axf::AxFVersion(1, 8, 0)};

    axf::AxFMeasurementGeometryNode* store(const Geometry& geometry) { return writeGeometryNode(geometries, geometry); }
    // The geometry that was read is discarded. An empty result means the read succeeded, and
    // exceptions other than std::runtime_error are not caught here.
    std::string readError(axf::AxFMeasurementGeometryNode* node) {
        try {
            reader.readGeometryNode(node);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(GeometryNodesTest, EveryKindReadsBackEqual) {
    // The emitter type alone does not settle the kind: gloss and bidirectional spot both use a
    // directional light, and the diffuse image shares its emitter type with the sphere cases. The
    // typeid check below proves that the reader still tells them apart.
    const KindCase cases[] = {
        {"annular spot", [] { return AnnularSpotGeometry::fromAngles(45, 0, disc(12), L"45/0", unset).get(); },
         axf::AxFAnnularLightNode::getTypeName(), axf::AxFDiscApertureNode::getTypeName()},
        {"annular image",
         [] { return AnnularImageGeometry::fromAngles({4, 3}, {8, 6}, 45, 10, L"ring image", unset).get(); },
         axf::AxFAnnularLightNode::getTypeName(), axf::AxFRectangularApertureNode::getTypeName()},
        {"bidirectional spot",
         [] { return BidirectionalSpotGeometry::fromCartesianCoordinates(polar(-45), polar(30), rectangle(3, 2), L"b", unset).get(); },
         axf::AxFDirectionalLightNode::getTypeName(), axf::AxFRectangularApertureNode::getTypeName()},
        {"bidirectional image",
         [] { return BidirectionalImageGeometry::fromCartesianCoordinates({5, 2}, {10, 4}, polar(-45), polar(15), L"bi", unset).get(); },
         axf::AxFDirectionalLightNode::getTypeName(), axf::AxFRectangularApertureNode::getTypeName()},
        {"gloss", [] { return GlossGeometry::fromGlossAngle(60, disc(4), L"gloss 60", unset).get(); },
         axf::AxFDirectionalLightNode::getTypeName(), axf::AxFDiscApertureNode::getTypeName()},
        {"sphere transmission", [] { return SphereGeometry::createForTransmission(polar(0), disc(8), L"t/0", unset).get(); },
         axf::AxFSphereGeometryNode::getTypeName(), axf::AxFDiscApertureNode::getTypeName()},
        {"sphere specular excluded",
         [] { return SphereGeometry::createForReflectance(polar(8), disc(8), L"d/8", 10, unset).get(); },
         axf::AxFSphereGeometryNode::getTypeName(), axf::AxFDiscApertureNode::getTypeName()},
        {"sphere specular included",
         [] { return SphereGeometry::createForReflectance(polar(8), rectangle(5, 5), L"d/8i", 0, unset).get(); },
         axf::AxFSphereGeometryNode::getTypeName(), axf::AxFRectangularApertureNode::getTypeName()},
        {"diffuse image",
         [] { return DiffuseOrthoImageGeometry::fromCartesianCoordinates({3, 3}, {6, 6}, polar(0), L"di", unset).get(); },
         axf::AxFSphereGeometryNode::getTypeName(), axf::AxFRectangularApertureNode::getTypeName()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::shared_ptr<Geometry> geometry = c.make();
        axf::AxFMeasurementGeometryNode* node = store(*geometry);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getChild("Emitter")->typeName(), c.emitterType);
        EXPECT_EQ(node->getChild("Aperture")->typeName(), c.apertureType);
        EXPECT_EQ(node->getVersion(), axf::AxFVersion(1, 8, 0));
        // The children's versions are read straight from their datasets. The found flag shows that
        // the dataset exists, so a default value cannot pass for a stored one.
        for (const char* child : {"Emitter", "Pickup", "Aperture"}) {
            bool found = false;
            EXPECT_EQ(axf::AxFBaseNode::readVersionDataset(node->getChild(child), "Version", found), axf::AxFVersion(1, 8, 0));
            EXPECT_TRUE(found) << child;
        }
        const GeometryPointer back = reader.readGeometryNode(node);
        // Compared in both directions, because a virtual comparison depends on the object on its
        // left and could accept one order but not the other.
        EXPECT_TRUE(back->isSameGeometry(*geometry));
        EXPECT_TRUE(geometry->isSameGeometry(*back));
        EXPECT_EQ(back->getName(), geometry->getName());
        EXPECT_EQ(back->getRows(), geometry->getRows());
        EXPECT_EQ(back->getColumns(), geometry->getColumns());
        // The aperture's shape and its name are checked separately, so the loss of either one
        // shows up by itself.
        EXPECT_TRUE(back->getAperture()->isSameAperture(*geometry->getAperture()));
        EXPECT_EQ(back->getAperture()->getName(), geometry->getAperture()->getName());
        EXPECT_EQ(typeid(*back), typeid(*geometry));
        // Earlier nodes remain in the collection, so the search must return this very node and not
        // merely one of a similar kind.
        EXPECT_EQ(reader.findGeometryNode(geometries, *geometry), node);
    }
    // The nine nodes stored by the loop are read back in one pass. With null given for the
    // preview, none may be reported.
    const auto list = reader.readGeometryNodes(geometries, nullptr);
    EXPECT_EQ(list.geometries.size(), std::size(cases));
    EXPECT_EQ(list.preview, nullptr);
}

TEST_F(GeometryNodesTest, NamesSpotsIlluminationsAndStandards) {
    // The two share the name "N" and differ in view direction, so the second needs another node
    // name without being the same geometry.
    const auto a = BidirectionalSpotGeometry::fromCartesianCoordinates(polar(-45), polar(0), disc(4), L"N", unset);
    const auto b = BidirectionalSpotGeometry::fromCartesianCoordinates(polar(-45), polar(30), disc(4), L"N", unset);
    EXPECT_EQ(store(*a)->getName(), "N");
    // Only proposes a name and creates nothing, so the store below still receives the same "N_1".
    EXPECT_EQ(makeGeometryNodeName(geometries, *b), "N_1");
    axf::AxFMeasurementGeometryNode* second = store(*b);
    EXPECT_EQ(second->getName(), "N_1");
    // A spot has no grid, no illumination was set and the geometry is not a gloss one, so none of
    // these datasets may appear.
    EXPECT_FALSE(second->hasDataset("Rows"));
    EXPECT_FALSE(second->hasDataset("Columns"));
    EXPECT_FALSE(second->hasDataset("StandardIllumination"));
    EXPECT_FALSE(second->hasDataset("StandardGeometry"));

    struct Case {
        const char* label;
        Illumination illumination;
        const wchar_t* stored;  // null: no dataset
        bool spectrum;
    };
    // The wavelengths are 400, 550 and 700. The comparison after reading is exact, so the samples
    // must come back unchanged.
    const ov::Spectrum light(Eigen::VectorXf::LinSpaced(3, 400, 700), Eigen::Vector3f(0.5f, 1.0f, 0.75f));
    // An unknown key is not written at all, so "Moonlight" is lost and reads back like an unset
    // illumination. A spectrum leaves two traces: the key "Custom" and the spectrum itself.
    const Case cases[] = {
        {"known key", StandardIllumination(L"M1_Daylight"), L"M1_Daylight", false},
        {"unknown key", StandardIllumination(L"Moonlight"), nullptr, false},
        {"unset", unset, nullptr, false},
        {"spectrum", light, L"Custom", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The label doubles as the geometry name, so each case gets a node name of its own.
        auto geometry = AnnularSpotGeometry::fromAngles(45, 0, disc(4), ov::from_utf8(c.label), c.illumination);
        axf::AxFMeasurementGeometryNode* node = store(*geometry);
        // Existence is checked apart from the value, since readWStringOr returns its fallback when
        // the dataset is absent.
        EXPECT_EQ(node->hasDataset("StandardIllumination"), c.stored != nullptr);
        if (c.stored != nullptr) {
            EXPECT_EQ(node->readWStringOr("StandardIllumination", L""), c.stored);
        }
        EXPECT_EQ(node->hasIlluminationSpectrum(), c.spectrum);
        const Illumination back = reader.readGeometryNode(node)->getIllumination();
        if (c.spectrum) {
            // The assertion stops the test before std::get, which would throw if the variant held
            // the other alternative.
            ASSERT_TRUE(std::holds_alternative<ov::Spectrum>(back)) << "the spectrum wins over \"Custom\"";
            EXPECT_EQ(std::get<ov::Spectrum>(back), light);
        } else {
            ASSERT_TRUE(std::holds_alternative<StandardIllumination>(back));
            // For the keyless cases the value read back is still a StandardIllumination, only not
            // a known one.
            EXPECT_EQ(std::get<StandardIllumination>(back).isKnownValue(), c.stored != nullptr);
            if (c.stored != nullptr) {
                EXPECT_EQ(std::get<StandardIllumination>(back).wstring(), c.stored);
            }
        }
    }
}

TEST_F(GeometryNodesTest, GlossRoundTripAndChecks) {
    const auto gloss = GlossGeometry::fromGlossAngle(60, disc(4), L"60", unset);
    axf::AxFMeasurementGeometryNode* node = store(*gloss);
    // This key sets a gloss node apart from a plain bidirectional spot, which is stored without
    // it.
    EXPECT_EQ(node->readWStringOr("StandardGeometry", L""), L"ASTM_D523_Gloss");
    const GeometryPointer back = reader.readGeometryNode(node);
    // The first get() unwraps the not_null and the second gives the raw pointer. The pointer cast
    // yields null for another type, so the test stops before the reference cast below can throw.
    ASSERT_NE(dynamic_cast<const GlossGeometry*>(back.get().get()), nullptr);
    // The tolerance leaves room for rounding between the angle and the stored directions.
    EXPECT_NEAR(dynamic_cast<const GlossGeometry&>(*back).getGlossAngle(), 60.0, 1e-9);

    const std::uint32_t two = 2;
    // A scalar of four bytes with no dimensions. Two rows would make this an image, and a gloss
    // geometry has to be a spot.
    node->writeDataset("Rows", &two, axf::nativeTypeId(axf::NativeType::uint32), 4, 0, nullptr, nullptr);
    EXPECT_EQ(readError(node), "invalid gloss geometry");
    // Puts the node back into its valid state, so the next error can come only from the changed
    // direction.
    node->removeDataset("Rows");
    // This direction lies about 17.5 degrees off the z axis, since 0.3 / 0.95 is its tangent,
    // while the light was stored for 60 degrees.
    const double off[3] = {0.3, 0.0, 0.95};
    const std::uint64_t three = 3;
    node->getChild("Pickup")->writeDataset("Direction", off, axf::nativeTypeId(axf::NativeType::float64), 8, 1, &three, nullptr);
    EXPECT_EQ(readError(node), "invalid pair of view and light directions for gloss geometry");
}

// Nodes changed after writing, as files from other writers hold them.
TEST_F(GeometryNodesTest, HandEditedNodes) {
    const auto f64 = axf::nativeTypeId(axf::NativeType::float64);
    // Writes a one-dimensional array whose length is the number of values given. That lets the
    // cases below store directions, sizes and angles with a wrong element count.
    const auto write = [f64](axf::AxFBaseNode* node, const char* name, std::vector<double> values) {
        const std::uint64_t n = values.size();
        node->writeDataset(name, values.data(), f64, 8, 1, &n, nullptr);
    };
    // get() hands out the shared pointer inside the not_null, which is what GeometryMaker returns;
    // the copy keeps the geometry alive after the temporary is gone.
    const auto annular = [] { return AnnularSpotGeometry::fromAngles(45, 0, disc(4), L"a", unset).get(); };
    const auto sphereExcluded = [] { return SphereGeometry::createForReflectance(polar(8), disc(8), L"s", 10, unset).get(); };
    const auto bidirectional = [] {
        return BidirectionalSpotGeometry::fromCartesianCoordinates(polar(-45), polar(0), rectangle(2, 2), L"b", unset).get();
    };
    // A case either names an error, and then check may be null because it is not called, or leaves
    // the error empty and has to supply a check.
    struct Case {
        const char* label;
        GeometryMaker make;
        std::function<void(axf::AxFMeasurementGeometryNode*)> edit;
        std::string error;
        std::function<void(const Geometry&)> check;
    };
    // In the first case the y part of 0.7 must not disturb the angle. The vector is about 1.22
    // long, and normalising it before taking the angle to z would give about 54.6 degrees instead
    // of 45.
    const Case cases[] = {
        {"view angle from the pickup's z", annular,
         [&](auto* n) { write(n->getChild("Pickup"), "Direction", {std::sin(M_PI / 4), 0.7, std::cos(M_PI / 4)}); }, "",
         [](const Geometry& g) { EXPECT_NEAR(dynamic_cast<const AnnularGeometry&>(g).getViewAngle(), 45.0, 1e-9); }},
        {"diameter 6 is radius 3", annular,
         [](auto* n) {
             // Stored as a 32-bit float, unlike the doubles of the other edits. Six and its half
             // are exact in both types, so the radius can be compared without a tolerance.
             const float six = 6.0f;
             n->getChild("Aperture")->writeDataset("Diameter", &six, axf::nativeTypeId(axf::NativeType::float32), 4, 0,
                                                   nullptr, nullptr);
         },
         "", [](const Geometry& g) { EXPECT_EQ(dynamic_cast<const g::DiscAperture&>(*g.getAperture()).getRadiusMM(), 3.0); }},
        {"directions as halves", bidirectional,
         [](auto* n) {
             // 0.5, 0 and 0.75 are exactly representable as halves, so any deviation would come
             // from the widening.
             const std::uint16_t bits[3] = {Imath::half(0.5f).bits(), Imath::half(0.0f).bits(), Imath::half(0.75f).bits()};
             const std::uint64_t three = 3;
             n->getChild("Pickup")->writeHalfDataset("Direction", bits, 1, &three);
         },
         "",
         [](const Geometry& g) {
             // Only the ratio 0.75 / 0.5 = 1.5 is checked, so the result does not depend on
             // whether the reader normalises the vector.
             const Vector3 v = dynamic_cast<const BidirectionalGeometry&>(g).getViewDirection();
             EXPECT_NEAR(v[2] / v[0], 1.5, 1e-12) << "widened exactly from the halves";
         }},
        {"two-element direction", bidirectional, [&](auto* n) { write(n->getChild("Emitter"), "Direction", {0.0, 1.0}); },
         "unsupported directions", nullptr},
        {"excluded without apex angle", sphereExcluded,
         [](auto* n) { n->getChild("Emitter")->removeDataset("SpecularExcludedApexAngle"); }, "",
         [](const Geometry& g) {
             // A missing apex angle is no error and reads as 0. The geometry still counts as
             // reflectance, so the mode does not depend on that dataset.
             const auto& sphere = dynamic_cast<const SphereGeometry&>(g);
             EXPECT_FALSE(sphere.isForTransmission());
             EXPECT_EQ(sphere.getSpecularExcludedConeApexAngle(), 0.0);
         }},
        {"unknown sphere mode", sphereExcluded,
         [](auto* n) { n->getChild("Emitter")->writeWStringDataset("Geometry", L"Bogus"); }, "unsupported sphere geometry",
         nullptr},
        {"sphere pickup without direction", sphereExcluded,
         [](auto* n) { n->getChild("Pickup")->removeDataset("Direction"); }, "unsupported directions", nullptr},
        {"image over a disc", annular,
         [](auto* n) {
             // A row count turns the node into an image geometry, which needs a rectangular
             // aperture, while this node has a disc.
             const std::uint32_t two = 2;
             n->writeDataset("Rows", &two, axf::nativeTypeId(axf::NativeType::uint32), 4, 0, nullptr, nullptr);
         },
         "unsupported aperture for image geometry", nullptr},
        {"one-value size", bidirectional, [&](auto* n) { write(n->getChild("Aperture"), "Size", {2.0}); },
         "unsupported rectangular aperture", nullptr},
        {"one-value center", bidirectional, [&](auto* n) { write(n->getChild("Aperture"), "Center", {2.0}); },
         "unsupported rectangular aperture", nullptr},
        {"two inclination angles", annular, [&](auto* n) { write(n->getChild("Emitter"), "InclinationAngle", {45, 45}); },
         "unsupported directions", nullptr},
        {"disc without diameter", annular, [](auto* n) { n->getChild("Aperture")->removeDataset("Diameter"); },
         "unsupported disc aperture", nullptr},
        {"no aperture", annular, [](auto* n) { n->removeChild("Aperture"); }, "unsupported aperture type", nullptr},
        {"no pickup", annular, [](auto* n) { n->removeChild("Pickup"); }, "unsupported pickup geometry", nullptr},
        {"no emitter", annular, [](auto* n) { n->removeChild("Emitter"); }, "unsupported emitter geometry", nullptr},
        {"newer version", annular, [](auto* n) { n->setVersion(axf::AxFVersion(1, 9, 0)); }, "unsupported geometry version",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The geometry made here lives until the end of this statement, long enough for the write;
        // the edit then works on the stored node alone.
        axf::AxFMeasurementGeometryNode* node = store(*c.make());
        c.edit(node);
        // The failing cases expect the exact message, so a refusal for some other reason does not
        // pass.
        if (!c.error.empty()) {
            EXPECT_EQ(readError(node), c.error);
        } else {
            c.check(*reader.readGeometryNode(node));
        }
        // Many cases share a geometry and its name. Removing the node lets the next case start
        // from an unedited one without a numbered name.
        axf::removeNode(node);
    }
}

// The stored geometry is at index 0 and the foreign node at index 1, which is the index the
// message must report.
TEST_F(GeometryNodesTest, ForeignChildStopsEveryWalk) {
    const auto geometry = AnnularSpotGeometry::fromAngles(45, 0, disc(4), L"a", unset);
    store(*geometry);
    geometries->createChild<axf::AxFRegularNode>("zz", false);
    // Matches nothing stored, so the search has to go past index 0 and meets the foreign node.
    const auto other = AnnularSpotGeometry::fromAngles(45, 10, disc(4), L"b", unset);
    // Runs a call that has to throw. Reaching the line after it records a failure, so a missing
    // exception does not pass unnoticed.
    const auto expectError = [](const std::function<void()>& run) {
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "invalid node 1 in geometry collection");
        }
    };
    expectError([&] { reader.findGeometryNode(geometries, *other); });
    expectError([&] { reader.readGeometryNodes(geometries, nullptr); });
    // The search returns at index 0 and never looks at the foreign node, so a collection with such
    // a child fails only for searches that get that far.
    EXPECT_EQ(reader.findGeometryNode(geometries, *geometry)->getName(), "a") << "a match before it is found";
}

TEST_F(GeometryNodesTest, RefusedGeometryLeavesTheCollectionAsBefore) {
    store(*AnnularSpotGeometry::fromAngles(45, 0, disc(4), L"kept", unset));
    // An aperture of a type the writer does not support, placed in an otherwise ordinary
    // bidirectional geometry so that only the aperture can cause the refusal.
    const auto odd = std::make_shared<const serialization_detail::UninitializedAperture>();
    struct Case {
        const char* label;
        std::shared_ptr<Geometry> geometry;
        std::string error;
    };
    const auto unknown = std::make_shared<serialization_detail::UninitializedGeometry>();
    // With a name the node can be created, so the refusal is about the kind. The unnamed case
    // below fails earlier, when the node itself is created.
    unknown->setName(L"odd");
    const Case cases[] = {
        {"unknown kind", unknown, "unsupported geometry"},
        {"no name", std::make_shared<serialization_detail::UninitializedGeometry>(), "failed to create new node"},
        {"unknown aperture", BidirectionalSpotGeometry::fromCartesianCoordinates(polar(-45), polar(0), odd, L"x", unset).get(),
         "unsupported aperture geometry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            // The returned pending node is ignored, because the call is expected to throw before
            // it returns one.
            writePendingGeometryNode(geometries, *c.geometry);
            ADD_FAILURE() << "stored";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.error);
        }
        // Checked after every case, so the trace names the one that left a node behind. The
        // geometry stored beforehand must survive as well.
        EXPECT_EQ(geometries->getChildNames("", true), std::vector<std::string>{"kept"});
    }
}

TEST_F(GeometryNodesTest, SphereModeKeysAndWrites) {
    EXPECT_EQ(std::vector<std::string>(ESphereModeBase::keys.begin(), ESphereModeBase::keys.end()),
              (std::vector<std::string>{"Diffuse", "SpecularExcluded", "SpecularIncluded"}));
    SphereMode mode;
    // The value 3 belongs to none of the three keys, so the mode counts as not set even though it
    // was assigned.
    mode.assign(static_cast<ESphereModeBase::value_type>(3));
    EXPECT_FALSE(mode.isSet());
    auto* geometry = geometries->createChild<axf::AxFMeasurementGeometryNode>("s", false);
    auto* emitter = geometry->createChild<axf::AxFSphereGeometryNode>("Emitter", false);
    writeSphereMode(emitter, mode);
    // An unset mode is stored as an empty text. The fallback "x" would come back if the dataset
    // had not been written.
    EXPECT_EQ(emitter->readWStringOr("Geometry", L"x"), L"");
    SphereMode fallback;
    fallback.assign(ESphereModeBase::Diffuse);
    emitter->removeDataset("Geometry");
    // With the dataset gone the reader returns the given fallback, so an absent mode is handled
    // apart from an unknown text, which the hand-edited case above shows to be refused.
    EXPECT_EQ(readSphereMode(emitter, fallback), fallback);
}

}  // namespace axf_geometry_nodes_test
}  // namespace KORVELT::measurement
