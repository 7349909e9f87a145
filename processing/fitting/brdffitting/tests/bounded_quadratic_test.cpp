// The bounded quadratic solve of the joint refinement on problems its runs met, against the
// minimum found by the same active-set method in exact rational arithmetic.
#include "processing/fitting/brdffitting/joint_refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace KORVELT::fitting::brdffitting {
namespace {

struct Case {
    std::string what;
    std::vector<double> c;
    std::vector<std::vector<double>> h, a;
    std::vector<double> b;
    double lowest;  // the minimum's value, in exact arithmetic
};

// A: a trust-region step within the energy limit under CIELAB, two lobe values and six colours
// (H's diagonal from 1.4e-8 to 6.5e5). Solved in the values as they came, the multiplier of the
// limit row the first step met rounded negative, the step after leaving it met it again at once,
// and the two alternated until the cap at half the minimum's fall (-4.49e-5). B: a step of three
// values within their box, H nearly singular, whose solve's step after the full step never fell
// below the tests of a step that is nothing: the cap again.
const Case kCases[] = {
    {"step within the energy limit",
        {0.02795127427272072, -6.543546504237466e-05, 0, 0, 0, 0, 0, 0},
        {
         {0.00759811316179061, 6.207877974567721e-07, 0, 0, 0, 0, 0, 0},
         {6.207877974567721e-07, 1.3523008005109156e-08, 0, 0, 0, 0, 0, 0},
         {0, 0, 328720.68816107255, -418545.46654784295, 0, 2361.0363148729148, -2987.1735290811525, 0},
         {0, 0, -418545.46654784295, 646884.1066384643, -102180.70267581582, -2987.1735290811525, 4587.506931750489, -722.1879845826815},
         {0, 0, 0, -102180.70267581582, 122447.67016566904, 0, -722.1879845826815, 862.5024187600874},
         {0, 0, 2361.0363148729148, -2987.1735290811525, 0, 40.53985280122652, -51.26060224474905, 0},
         {0, 0, -2987.173529081152, 4587.506931750491, -722.1879845826816, -51.26060224474904, 78.6758936485184, -12.381623092077785},
         {0, 0, 0, -722.1879845826816, 862.5024187600874, 0, -12.381623092077785, 14.782571390199747}
        },
        {
         {1, 0, 0, 0, 0, 0, 0, 0},
         {-1, 0, 0, 0, 0, 0, 0, 0},
         {0, 1, 0, 0, 0, 0, 0, 0},
         {0, -1, 0, 0, 0, 0, 0, 0},
         {0.0008031194599969479, 1.729793678033306e-07, -1, 0, 0, 0, 0, 0},
         {0.0007044302970453917, 1.625962646481516e-07, 0, -1, 0, 0, 0, 0},
         {0.0006010157578302264, 1.4490883553934894e-07, 0, 0, -1, 0, 0, 0},
         {307.79641297836076, 2.214180949363066, 0, 0, 0, -1, 0, 0},
         {273.78428775143783, 1.9694991648557014, 0, 0, 0, 0, -1, 0},
         {232.82946631389055, 1.674886818392716, 0, 0, 0, 0, 0, -1},
         {-307.79641297836076, -2.214180949363066, 0, 0, 0, 1, 0, 0},
         {-139.00229165499368, 1.8260623207200233e-05, 1, 0, 0, 0.451602041721344, 0, 0},
         {-273.78428775143783, -1.9694991648557014, 0, 0, 0, 0, 1, 0},
         {-123.64224777007033, 1.6371140630133674e-05, 0, 1, 0, 0, 0.451602041721344, 0},
         {-232.82946631389055, -1.674886818392716, 0, 0, 0, 0, 0, 1},
         {-105.14686337600169, 1.4676358011667112e-05, 0, 0, 1, 0, 0, 0.451602041721344}
        },
        {0.593534727483447, 0.0034652963323338, 0.5483979682734597, 0.4366070300044127, 0.27970650792121887, 0.19335247576236725, 0.14686590433120728, 0.9999470710754395, 0.8894463777542114, 0.7563971281051636, 5.2928924560546875e-05, 0.2687153531678348, 0.11055362224578857, 0.4049717240421771, 0.24360287189483643, 0.5115436082643399},
        -8.9905027239254865e-05},
    {"step within a box",
        {-9.661056112298472e-05, -0.00017562245304692724, 6.397938182279949e-07},
        {
         {844.8536215155443, 1535.8087295130358, -5.594965147695453},
         {1535.8087295130358, 2791.8545811782524, -10.17075159096415},
         {-5.594965147695453, -10.17075159096415, 0.037052140402564986}
        },
        {
         {1, 0, 0},
         {-1, 0, 0},
         {0, 1, 0},
         {0, -1, 0},
         {0, 0, 1},
         {0, 0, -1}
        },
        {0.48409516364336014, 0.11290486017242074, 0.4794832244515419, 0.11751679936423898, 1.3428928554058075, 0.6571071445941925},
        -6.9164080014860531e-12},
};

// Plain loops: an Eigen instantiation in this (less optimised) test code would stand in for the
// library's own at link time.
TEST(BoundedQuadraticTest, ReachesTheMinimumBeforeItsCap) {
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        const std::size_t n = k.c.size();
        std::vector<double> h, a, z;
        for (const std::vector<double>& row : k.h) h.insert(h.end(), row.begin(), row.end());
        for (const std::vector<double>& row : k.a) a.insert(a.end(), row.begin(), row.end());
        EXPECT_TRUE(minimiseQuadraticWithinRows(h, k.c, a, k.b, z));
        ASSERT_EQ(z.size(), n);
        for (std::size_t r = 0; r < k.b.size(); ++r) {
            double az = 0.0;
            for (std::size_t j = 0; j < n; ++j) az += k.a[r][j] * z[j];
            EXPECT_LE(az, k.b[r] + 1e-12 * (1.0 + std::abs(k.b[r]))) << r;
        }
        // To a share 1e-9 of the minimum's value, or within the float rounding of the value's
        // terms, which cancel to far below their size.
        double value = 0.0, terms = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            value += k.c[i] * z[i];
            terms += std::abs(k.c[i] * z[i]);
            for (std::size_t j = 0; j < n; ++j) {
                value += 0.5 * z[i] * k.h[i][j] * z[j];
                terms += std::abs(z[i] * k.h[i][j] * z[j]);
            }
        }
        EXPECT_NEAR(value, k.lowest, 1e-9 * std::abs(k.lowest) + 64.0 * std::numeric_limits<double>::epsilon() * terms);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
