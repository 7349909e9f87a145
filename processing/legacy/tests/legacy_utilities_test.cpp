/*
 * Checks small legacy helpers: closed integer rectangles, the exception chosen for a failed number
 * conversion, and float vector and rotation arithmetic. The tests feed literal values and compare
 * results exactly where the arithmetic allows it, and within 1e-7 where a sine or cosine is
 * rounded. The number tests share one templated helper that calls the throwing function and sorts
 * what it catches by class.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "processing/legacy/closed_interval.h"
#include "processing/legacy/number_format_error.h"
#include "processing/legacy/vector_utilities.h"

namespace KORVELT::utils {
namespace {

// The far edge is stored as size minus one, counted from the origin: 640 gives 639, and the
// largest 32-bit size gives 4294967294 without wrapping. A size of 0 has no such offset, so the
// factory returns an empty result and the constructor throws.
TEST(ClosedInterval, FromOriginAndCardinality) {
    EXPECT_FALSE(makeClosedInterval({3, 4}, {0, 5}));
    EXPECT_FALSE(makeClosedInterval({3, 4}, {5, 0}));
    const auto point = makeClosedInterval({-2, 7}, {1, 1});
    ASSERT_TRUE(point);
    EXPECT_EQ(point->origin, (std::array<std::int32_t, 2>{-2, 7}));
    EXPECT_EQ(point->lastOffset, (std::array<std::uint32_t, 2>{0, 0}));
    const auto rect = makeClosedInterval({0, 0}, {640, 4294967295u});
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->lastOffset, (std::array<std::uint32_t, 2>{639, 4294967294u}));
    try {
        ClosedInterval2i({0, 0}, {0, 1});
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "set cardinality of closed interval must not be less than 1");
    }
}

// The exception's message for each error code; `kind` names the class expected.
template <class T>
void expectNumberFormatError(int error, const std::string& text, const std::string& message, const char* kind) {
    SCOPED_TRACE(testing::Message() << "error " << error << " " << kind);
    try {
        throwNumberFormatError<T>(error, text);
    } catch (const std::system_error& e) {
        EXPECT_STREQ(kind, "system_error");
        EXPECT_EQ(e.code(), std::error_code(error, std::generic_category()));
        // The standard library adds the text of the error code after the message, so only the
        // start can be compared; rfind with position 0 matches there or nowhere.
        EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        return;
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(kind, "out_of_range");
        EXPECT_EQ(e.what(), message);
        return;
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(kind, "invalid_argument");
        EXPECT_EQ(e.what(), message);
        return;
    }
    FAIL() << "no exception";
}

TEST(NumberFormatError, ExceptionByErrorCode) {
    expectNumberFormatError<double>(22, "1.2.3", "failed to interpret \"1.2.3\" as a number of type double",
                                    "invalid_argument");
    // Error code 0 does not mean success here: the call still throws, as invalid_argument.
    expectNumberFormatError<double>(0, "", "failed to interpret \"\" as a number of type double", "invalid_argument");
    expectNumberFormatError<double>(ERANGE, "1e999", "failed to interpret \"1e999\" as a number of type double",
                                    "out_of_range");
    expectNumberFormatError<double>(EIO, "x", "failed to interpret \"x\" as a number of type double", "system_error");
    expectNumberFormatError<float>(22, "abc", "failed to interpret \"abc\" as a number of type float",
                                   "invalid_argument");
    expectNumberFormatError<float>(34, "1e39", "failed to interpret \"1e39\" as a number of type float",
                                   "out_of_range");
}

TEST(RotationFromAxisAngle, IdentityForTinyOrNaNAngles) {
    const Matrix3f identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Dividing by an angle of 0 would give no axis, and a NaN component makes the vector's length
    // NaN; both must end in the exact identity.
    const float cases[][3] = {{0, 0, 0}, {0, 0, 5e-10f}, {nan, 0, 0}, {0, nan, 1}};
    for (const auto& r : cases) EXPECT_EQ(rotationFromAxisAngle(r), identity);
}

TEST(RotationFromAxisAngle, QuarterTurnAboutZMapsXOntoY) {
    const float r[3] = {0, 0, 1.5707964f};
    const Matrix3f m = rotationFromAxisAngle(r);
    const float axis[3] = {0, 0, 1};
    EXPECT_EQ(m, axisAngleRotation(axis, 1.5707964f));
    // The image of x is the first column.
    EXPECT_NEAR(m[0], 0.0f, 1e-7f);
    EXPECT_EQ(m[3], 1.0f);
    EXPECT_EQ(m[6], 0.0f);
    // The axis is r divided by the angle: (0, 0, -2) turns the other way about z.
    const float back[3] = {0, 0, -2};
    EXPECT_NEAR(rotationFromAxisAngle(back)[3], -std::sin(2.0f), 1e-7f);
}

TEST(VectorUtilities, MakeAndSubtract) {
    // 16777217 is 2^24 + 1, which a float cannot hold, so it rounds to the even neighbour
    // 16777216.
    EXPECT_EQ(makeVector3(0.5f, -3, 16777217), (Vector3f{0.5f, -3.0f, 16777216.0f}));
    EXPECT_EQ(subtractVector3({1, 2, 3}, {0.5f, 4, -3}), (Vector3f{0.5f, -2, 6}));
}

}  // namespace
}  // namespace KORVELT::utils
