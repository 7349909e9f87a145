#include "processing/utils/vector_operations.h"

#include <gtest/gtest.h>

namespace {

using namespace KORVELT::utils;

TEST(VectorOperations, ReflectScaleNormalize) {
    // A view 45 degrees off the normal mirrors to the other side; n . v = 0 gives -v.
    EXPECT_EQ(reflect({0.6f, 0.0f, 0.8f}, {0.0f, 0.0f, 1.0f}), (Vector3f{-0.6f, 0.0f, 0.8f}));
    EXPECT_EQ(reflect({1.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 1.0f}), (Vector3f{-1.0f, -2.0f, 0.0f}));
    EXPECT_EQ(reflect({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}), (Vector3f{0.0f, 0.0f, -1.0f}));

    EXPECT_EQ(scaled3(-2.0f, {1.0f, 0.5f, 3.0f}), (Vector3f{-2.0f, -1.0f, -6.0f}));

    EXPECT_EQ(normalized3({3.0, 0.0, 4.0}), (Vector3d{0.6, 0.0, 0.8}));
    EXPECT_EQ(normalized3({0.0, 0.0, 0.0}), (Vector3d{0.0, 0.0, 0.0}));
    EXPECT_EQ(normalized3({0.0, -2.0, 0.0}), (Vector3d{0.0, -1.0, 0.0}));
}

}  // namespace
