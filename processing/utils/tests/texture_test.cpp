#include "processing/utils/texture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace KORVELT::utils {
namespace {

template <class T>
Texture<T> single(T value) {
    Texture<T> t(1, 1, 1, 1);
    t.data()[0] = value;
    return t;
}

template <class T>
float converted(T value, ov::ValueCastType cast) {
    return single(value).toFloatImage(cast).data()[0];
}

TEST(TextureTest, ConversionToFloat) {
    using ov::ValueCastType;
    EXPECT_EQ(converted<int>(std::numeric_limits<int>::min(), ValueCastType::Normalized), -1.0f);
    EXPECT_EQ(converted<int>(2147483647, ValueCastType::Normalized), 1.0f);
    EXPECT_EQ(converted<int>(-7, ValueCastType::Plain), -7.0f);
    EXPECT_EQ(converted<std::uint64_t>(~std::uint64_t{0}, ValueCastType::Normalized), 1.0f);
    EXPECT_EQ(converted<std::uint64_t>(std::uint64_t{1} << 63, ValueCastType::Normalized), 0.5f);
    EXPECT_EQ(converted<std::uint64_t>(12, ValueCastType::Plain), 12.0f);
    EXPECT_EQ(converted<unsigned char>(255, ValueCastType::Normalized), 1.0f);
    EXPECT_EQ(converted<unsigned char>(51, ValueCastType::Normalized), static_cast<float>(51 / 255.0));
    EXPECT_EQ(converted<unsigned short>(65535, ValueCastType::Normalized), 1.0f);
    EXPECT_EQ(converted<unsigned short>(300, ValueCastType::Plain), 300.0f);
    EXPECT_EQ(converted<Imath::half>(Imath::half(0.5f), ValueCastType::Normalized), 0.5f);
    for (ValueCastType cast : {ValueCastType::Plain, ValueCastType::Normalized}) {
        EXPECT_EQ(converted<bool>(true, cast), 1.0f);
        EXPECT_EQ(converted<bool>(false, cast), 0.0f);
    }
}

TEST(TextureTest, InvalidCastType) {
    const auto bad = static_cast<ov::ValueCastType>(2);
    EXPECT_THROW(single<unsigned char>(1).toFloatImage(bad), std::invalid_argument);
    EXPECT_THROW(single<bool>(true).toFloatImage(bad), std::invalid_argument);
    const ov::Image<float> copy = single<float>(3.5f).toFloatImage(bad);
    EXPECT_EQ(copy.data()[0], 3.5f);
}

TEST(TextureTest, BytesPerValueAndStorage) {
    EXPECT_EQ(Texture<bool>().bytesPerValue(), 1u);
    EXPECT_EQ(Texture<unsigned char>().bytesPerValue(), 1u);
    EXPECT_EQ(Texture<unsigned short>().bytesPerValue(), 2u);
    EXPECT_EQ(Texture<Imath::half>().bytesPerValue(), 2u);
    EXPECT_EQ(Texture<float>().bytesPerValue(), 4u);
    EXPECT_EQ(Texture<int>().bytesPerValue(), 4u);
    EXPECT_EQ(Texture<std::uint64_t>().bytesPerValue(), 8u);

    Texture<float> t(3, 2, 2, 4);
    EXPECT_EQ(t.getValueCount(), 48u);
    t.at(2, 1, 1, 3) = 9.0f;
    EXPECT_EQ(t.data()[((1 * 2 + 1) * 3 + 2) * 4 + 3], 9.0f);
    EXPECT_TRUE(Texture<float>().isEmpty());
}

TEST(TextureTest, SlotKeepsItsFirstType) {
    ImageSlot slot;
    Texture<float>* floats = getOrCreateTexture<float>(slot);
    ASSERT_NE(floats, nullptr);
    EXPECT_TRUE(floats->isEmpty());
    EXPECT_EQ(getOrCreateTexture<bool>(slot), nullptr);
    EXPECT_EQ(getOrCreateTexture<float>(slot), floats);
    EXPECT_NE(dynamic_cast<Texture<float>*>(slot.get()), nullptr);
}

}  // namespace
}  // namespace KORVELT::utils
