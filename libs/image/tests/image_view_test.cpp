/*
 * Runs the same checks on two views over a float image, one yielding doubles and one yielding
 * floats. A view reads the array of the image it was built from, so the image must keep its
 * dimensions while the view is read. The tests follow that link: iteration and conversion while it
 * holds, refusal after a resize, and release through clear. The six shared values are chosen so
 * that summing in float and in double gives different results.
 */
#include "libs/image/image_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using ov::Image;
using ov::ImageDimensions;
using ov::ValueCastType;

// Values whose float sum loses what the double sum keeps.
const std::vector<float> kValues = {1.0e8f, 1.0f, -1.0e8f, 3.0f, 0.1f, 16777216.0f};

// Shape 2 x 1 x 1 with 3 channels holds 6 values, which matches the length of kValues; the two
// must change together.
Image<float> twoByOneWithThreeChannels() {
    Image<float> image(ImageDimensions(2, 1, 1, 3));
    for (std::size_t i = 0; i < kValues.size(); ++i) image.data()[i] = kValues[i];
    return image;
}

template <class View>
class ImageViewTest : public ::testing::Test {};

using ViewTypes = ::testing::Types<ov::ImageView<double, float>, ov::ImageView<float, float>>;
// Instantiates each typed test below once per view type, with the view available as TypeParam.
TYPED_TEST_SUITE(ImageViewTest, ViewTypes);

TYPED_TEST(ImageViewTest, ValuesInStorageOrderAndTheirSum) {
    using T = typename TypeParam::const_iterator::value_type;
    const Image<float> image = twoByOneWithThreeChannels();
    const TypeParam view(image);
    EXPECT_EQ(view.getDimensions(), image.getDimensions());
    EXPECT_EQ(view.bytesPerValue(), 4u);
    EXPECT_FALSE(view.isEmpty());

    std::vector<T> read;
    T sum = 0;
    for (const T value : view) {
        read.push_back(value);
        sum += value;
    }
    std::vector<T> widened;
    T expected = 0;
    for (const float v : kValues) {
        widened.push_back(static_cast<T>(v));
        // Added in the same type and order as the view's values, so the two sums can be compared
        // exactly.
        expected += static_cast<T>(v);
    }
    EXPECT_EQ(read, widened);
    EXPECT_EQ(sum, expected);
    if constexpr (std::is_same_v<T, double>) {
        // In double, 1e8 + 1 - 1e8 keeps the 1, and adding 3 gives 4. In float, 1e8 + 1 rounds
        // back to 1e8, the 1 is lost, and the total ends at 16777220 instead of about 16777220.1.
        EXPECT_EQ(sum, 4.0 + static_cast<double>(0.1f) + 16777216.0);
        float floatSum = 0;
        for (const float v : kValues) floatSum += v;
        EXPECT_NE(sum, static_cast<double>(floatSum)) << "the values are summed as doubles";
    }
}

TYPED_TEST(ImageViewTest, ConversionBackToFloat) {
    const Image<float> image = twoByOneWithThreeChannels();
    const TypeParam view(image);
    for (const ValueCastType kind : {ValueCastType::Plain, ValueCastType::Normalized}) {
        const Image<float> copy = view.toFloatImage(kind);
        EXPECT_EQ(copy.getDimensions(), image.getDimensions());
        // Normalized must leave even 1e8 unchanged, as float values are not scaled.
        EXPECT_EQ(std::vector<float>(copy.data(), copy.data() + copy.getValueCount()), kValues);
        EXPECT_NE(copy.data(), image.data());
    }
    // Unlike a float Image, which ignores the cast type, a view of floats checks it.
    try {
        (void)view.toFloatImage(static_cast<ValueCastType>(2));
        ADD_FAILURE() << "cast kind 2 was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "invalid value cast type");
    }
}

TYPED_TEST(ImageViewTest, ResizedImageIsRefused) {
    Image<float> image = twoByOneWithThreeChannels();
    const TypeParam view(image);
    image.resize(ImageDimensions(3, 1, 1, 3));
    EXPECT_EQ(view.getDimensions(), ImageDimensions(2, 1, 1, 3)) << "dimensions are copied at construction";
    // One call per round, so that each of the three has to throw by itself; the trace names the
    // round that failed.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        try {
            if (which == 0) (void)view.begin();
            if (which == 1) (void)view.end();
            if (which == 2) (void)view.toFloatImage(ValueCastType::Plain);
            ADD_FAILURE() << "a resized image was read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Image of current view must not be resized.");
        }
    }
    // The view's shape is not taken on by copying from it either.
    Image<float> target;
    // Assigning reads through the view and so meets the same refusal.
    EXPECT_THROW(target.assign(view), std::runtime_error);
}

TYPED_TEST(ImageViewTest, EmptyImagesAndTheBaseOperations) {
    const Image<float> none;
    const TypeParam emptyView(none);
    EXPECT_TRUE(emptyView.isEmpty());
    EXPECT_TRUE(emptyView.begin() == emptyView.end());
    EXPECT_TRUE(emptyView.toFloatImage(ValueCastType::Plain).isEmpty());

    // Copying from a view copies the viewed floats; a view cannot be made to hold others, and
    // clearing it lets go of the image without touching it.
    const Image<float> image = twoByOneWithThreeChannels();
    TypeParam view(image);
    Image<float> target;
    target.assign(view);
    EXPECT_EQ(std::vector<float>(target.data(), target.data() + target.getValueCount()), kValues);
    // A different exception family from the resize case: filling a view is misuse of the type,
    // whatever state its image is in.
    EXPECT_THROW(view.assign(image), std::logic_error);
    view.clear();
    EXPECT_TRUE(view.isEmpty());
    // A cleared view no longer has an image to compare dimensions with, so iterating yields an
    // empty range instead of throwing.
    EXPECT_TRUE(view.begin() == view.end());
    EXPECT_EQ(image.data()[0], kValues[0]);
}

}  // namespace
