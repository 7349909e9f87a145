// The per-channel parameter transformations and their names.
#include "processing/translucency/parameter_transformation.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace KORVELT::translucency {
namespace {

// Pairs of numbers are sent through transformations obtained by name and compared with values
// worked out by hand. The albedo form stores sigma_s / (sigma_a + sigma_s) and sigma_a, so the
// table concentrates on where that ratio reaches its limits or is undefined. A round trip then
// shows that ordinary pairs survive both directions, and the last test covers the lookup of names.
TEST(ParameterTransformationTest, Conversions) {
    struct Case {
        const char* name;
        bool toPhysical;
        double in0, in1, out0, out1;
    };
    // For sigma_a = sigma_s = 1 the albedo is 1 / 2. Coefficients of -1 and 3 give 3 / 2, cut to
    // 1, and the absorption is kept by magnitude.
    const Case cases[] = {
        {"albedo", false, 1.0, 1.0, 0.5, 1.0},
        {"albedo", true, 0.5, 1.0, 1.0, 1.0},
        // The albedo stops at 0.9999: sigma_s = 2 * 0.9999 / 0.0001.
        {"albedo", true, 1.2, 2.0, 2.0, 2.0 * 0.9999 / (1.0 - 0.9999)},
        {"albedo", true, -0.3, -2.0, 2.0, 0.0},
        // No extinction at all reads as a white material.
        {"albedo", false, 0.0, 0.0, 1.0, 0.0},
        {"albedo", true, 1.0, 0.0, 0.0, 0.0},
        // A negative coefficient clamps the albedo into [0, 1].
        {"albedo", false, -1.0, 3.0, 1.0, 1.0},
        {"albedo", false, 3.0, -1.0, 0.0, 3.0},
        {"identity", true, -0.2, 0.3, 0.2, 0.3},
        {"identity", false, -0.2, 0.3, -0.2, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.toPhysical ? " toPhysical " : " fromPhysical ") + std::to_string(c.in0) +
                     ", " + std::to_string(c.in1));
        const auto transformation = createParameterTransformation(c.name);
        const double in[2] = {c.in0, c.in1};
        // No row expects -7, so an output that was not written fails the comparison.
        double out[2] = {-7.0, -7.0};
        if (c.toPhysical) {
            // The output comes first here but last in fromPhysical.
            transformation->toPhysical(out, in);
        } else {
            transformation->fromPhysical(in, out);
        }
        EXPECT_NEAR(out[0], c.out0, 1e-9);
        // Looser than the first check because 1 - 0.9999 loses digits, and dividing by it
        // magnifies the rounding in a result near 20000.
        EXPECT_NEAR(out[1], c.out1, 1e-7);
    }
    EXPECT_NEAR(2.0 * 0.9999 / (1.0 - 0.9999), 19998.0, 1e-6);
}

TEST(ParameterTransformationTest, AlbedoRoundTrip) {
    const auto albedo = createParameterTransformation("albedo");
    // The albedos are about 0.87, 0.02 and 0.5, all below the 0.9999 limit, beyond which a pair
    // could not be restored.
    for (const auto& [sa, ss] : {std::pair{0.3, 2.0}, std::pair{5.0, 0.1}, std::pair{1e-3, 1e-3}}) {
        const double physical[2] = {sa, ss};
        double pair[2], back[2];
        albedo->fromPhysical(physical, pair);
        albedo->toPhysical(back, pair);
        EXPECT_NEAR(back[0], sa, 1e-12);
        EXPECT_NEAR(back[1], ss, 1e-9 * ss);
    }
}

TEST(ParameterTransformationTest, Names) {
    // The lookup ignores case, and the cast gives null for any other type.
    EXPECT_NE(dynamic_cast<AlbedoParameterTransformation*>(createParameterTransformation("Albedo").get()), nullptr);
    EXPECT_NE(dynamic_cast<IdentityParameterTransformation*>(createParameterTransformation("IDENTITY").get()),
              nullptr);
    // A known name with something appended must be refused too, so a prefix match is not enough.
    for (const char* bad : {"log", "", "albedo2"}) {
        SCOPED_TRACE(bad);
        try {
            createParameterTransformation(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unsupported parameter transformation: ") + bad);
        }
    }
}

}  // namespace
}  // namespace KORVELT::translucency
