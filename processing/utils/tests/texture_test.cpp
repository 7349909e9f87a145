/*
 * Covers the texture type itself: storage layout, conversion to float, copying, mirroring, the
 * typed image slot and element-wise arithmetic. Test values usually encode their own position, so
 * a wrong index shows up as a recognisable number. Half-precision textures get tests of their own,
 * because their rounding and their conversion table must match Imath bit by bit. Operations that
 * refuse their input are checked for the exception type, and the arithmetic also for leaving its
 * target untouched.
 */
#include "processing/utils/texture.h"
#include "processing/utils/texture_channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace KORVELT::utils {
namespace {

TEST(CopyTextureChannel, ChannelsAreLimitedAndTheSourceMustBeLargeEnough) {
    struct Row {
        const char* name;
        std::uint64_t a, b;
        float first, second;  // destination channel 0 and 1 of pixel 1 afterwards
    };
    // Source pixel p, channel c holds 10 p + c; the destination starts at -1.
    const Row rows[] = {
        {"channel 2 into channel 0", 0, 2, 12.0f, -1.0f},
        {"numbers beyond the last channel are limited", 9, 9, -1.0f, 12.0f},
    };
    // The source has three pixels and the destination two: a larger source is accepted and its
    // surplus pixel ignored.
    Texture<float> source(3, 1, 1, 3);
    for (std::uint64_t p = 0; p < 3; ++p)
        for (std::uint64_t c = 0; c < 3; ++c) source.at(p, 0, 0, c) = float(10 * p + c);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Texture<float> destination(2, 1, 1, 2);
        destination.fill(-1.0f);
        // For pixel 1, source channel 2 holds 10 * 1 + 2 = 12. In the second row, 9 becomes
        // channel 1 of the destination and channel 2 of the source, so the 12 lands in the other
        // channel. The channel that is not addressed keeps its -1.
        copyTextureChannel(destination, row.a, row.b, source);
        EXPECT_EQ(destination.at(1, 0, 0, 0), row.first);
        EXPECT_EQ(destination.at(1, 0, 0, 1), row.second);
    }
    // Four destination pixels cannot be filled from three source pixels, so the call throws.
    Texture<float> tooLarge(4, 1, 1, 1);
    EXPECT_THROW(copyTextureChannel(tooLarge, 0, 0, source), std::runtime_error);
}

// A texture of one value, enough to test a conversion that treats values one by one.
template <class T>
Texture<T> single(T value) {
    Texture<T> t(1, 1, 1, 1);
    t.data()[0] = value;
    return t;
}

// The value is read within the same expression, while the temporary texture and image still exist;
// keeping a pointer from data() beyond it would dangle.
template <class T>
float converted(T value, ov::ValueCastType cast) {
    return single(value).toFloatImage(cast).data()[0];
}

TEST(TextureTest, ConversionToFloat) {
    using ov::ValueCastType;
    // INT_MIN lies one further from zero than INT_MAX, yet both ends must come out as exactly -1
    // and 1.
    EXPECT_EQ(converted<int>(std::numeric_limits<int>::min(), ValueCastType::Normalized), -1.0f);
    EXPECT_EQ(converted<int>(2147483647, ValueCastType::Normalized), 1.0f);
    EXPECT_EQ(converted<int>(-7, ValueCastType::Plain), -7.0f);
    EXPECT_EQ(converted<std::uint64_t>(~std::uint64_t{0}, ValueCastType::Normalized), 1.0f);
    // 2^63 / (2^64 - 1) is slightly above one half and rounds to 0.5 in float.
    EXPECT_EQ(converted<std::uint64_t>(std::uint64_t{1} << 63, ValueCastType::Normalized), 0.5f);
    EXPECT_EQ(converted<std::uint64_t>(12, ValueCastType::Plain), 12.0f);
    EXPECT_EQ(converted<unsigned char>(255, ValueCastType::Normalized), 1.0f);
    // The expected value is divided in double and then narrowed, because 51 / 255 is not exact and
    // rounding in another order could differ in the last bit.
    EXPECT_EQ(converted<unsigned char>(51, ValueCastType::Normalized), static_cast<float>(51 / 255.0));
    EXPECT_EQ(converted<unsigned short>(65535, ValueCastType::Normalized), 1.0f);
    EXPECT_EQ(converted<unsigned short>(300, ValueCastType::Plain), 300.0f);
    EXPECT_EQ(converted<Imath::half>(Imath::half(0.5f), ValueCastType::Normalized), 0.5f);
    // Booleans are already 0 or 1, so both cast types must agree.
    for (ValueCastType cast : {ValueCastType::Plain, ValueCastType::Normalized}) {
        EXPECT_EQ(converted<bool>(true, cast), 1.0f);
        EXPECT_EQ(converted<bool>(false, cast), 0.0f);
    }
}

TEST(TextureTest, InvalidCastType) {
    // A cast type outside the enumeration is refused for unsigned char and bool, but a float
    // texture needs no cast and is copied whatever the type says.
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
    // Channels vary fastest, then x, y and z. Here (3 * 3 + 2) * 4 + 3 = 47 is the last of the 48
    // values.
    EXPECT_EQ(t.data()[((1 * 2 + 1) * 3 + 2) * 4 + 3], 9.0f);
    EXPECT_TRUE(Texture<float>().isEmpty());
}

TEST(TextureTest, HalfValuesConvertThroughImathsTable) {
    // Every bit pattern: toFloatImage gives Imath's table entry, bit for bit (NaNs included).
    Texture<Imath::half> all(256, 256, 1, 1);
    // 256 * 256 pixels hold one pixel per 16-bit pattern. setBits stores the pattern unchanged,
    // where assigning a float would round it.
    for (unsigned i = 0; i < 65536; ++i) all.data()[i].setBits(static_cast<unsigned short>(i));
    for (ov::ValueCastType cast : {ov::ValueCastType::Plain, ov::ValueCastType::Normalized}) {
        const ov::Image<float> f = all.toFloatImage(cast);
        for (unsigned i = 0; i < 65536; ++i) {
            std::uint32_t bits = 0;
            // The bits are compared because a NaN never equals itself and -0 equals 0, so
            // comparing floats would fail for the one and miss the other.
            std::memcpy(&bits, f.data() + i, 4);
            ASSERT_EQ(bits, imath_half_to_float_table[i].i) << "half bits " << i;
        }
    }
}

TEST(TextureTest, HalfImagesCopyFillAndCopyRegions) {
    // Float to half rounds to nearest even: 1 + 2^-11 lies halfway between 1 and 1 + 2^-10.
    struct Row {
        float value;
        unsigned short bits;
    };
    // 1 + 3 * 2^-11 lies halfway between 0x3c01 and 0x3c02 and goes to the even 0x3c02. 65520 lies
    // halfway between 65504, the largest finite half, and 65536, so it becomes infinity, 0x7c00.
    // Negative zero keeps its sign bit.
    const Row rows[] = {{1.0f, 0x3c00}, {1.0f + 0x1p-11f, 0x3c00}, {1.0f + 3 * 0x1p-11f, 0x3c02},
                        {0.1f, 0x2e66}, {65520.0f, 0x7c00}, {-0.0f, 0x8000}};
    for (const Row& row : rows) {
        Texture<Imath::half> t(2, 1, 1, 1);
        t.fill(Imath::half(row.value));
        EXPECT_EQ(t.data()[0].bits(), row.bits) << row.value;
        EXPECT_EQ(t.data()[1].bits(), row.bits) << row.value;
    }

    ov::Image<Imath::half> image(ov::ImageDimensions(3, 1, 1, 2));
    for (int i = 0; i < 6; ++i) image.data()[i] = Imath::half(static_cast<float>(i));
    const Texture<Imath::half> copy(image);
    EXPECT_EQ(copy.getDimensions(), image.getDimensions());
    // Differing pointers show that the texture owns its own storage and does not share the
    // image's.
    EXPECT_NE(copy.data(), image.data());
    EXPECT_EQ(static_cast<float>(copy.at(2, 0, 0, 1)), 5.0f);

    Texture<Imath::half> target(2, 2, 1, 2);
    // Target position and source position come before the size. Source pixel 2 holds 4 and 5 and
    // goes to (1, 1).
    target.copyRegion(1, 1, 0, copy, 2, 0, 0, 1, 1, 1);
    EXPECT_EQ(static_cast<float>(target.at(1, 1, 0, 0)), 4.0f);
    EXPECT_EQ(static_cast<float>(target.at(1, 1, 0, 1)), 5.0f);
    // Nothing wrote this pixel, so the check also relies on a new texture starting at 0.
    EXPECT_EQ(static_cast<float>(target.at(0, 1, 0, 0)), 0.0f);
    // Two pixels from x = 2 would pass the source width of 3, and from x = 1 the target width of
    // 2.
    EXPECT_THROW(target.copyRegion(1, 1, 0, copy, 2, 0, 0, 2, 1, 1), std::out_of_range);
}

TEST(TextureTest, HalfFlakeTexturesMirrorInPlace) {
    // 2 x 2 x 2, one channel: value 100 z + 10 y + x.
    const auto make = [] {
        Texture<Imath::half> t(2, 2, 2, 1);
        // The hundreds, tens and ones digits name z, y and x, so a value read after mirroring
        // tells where it came from.
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) t.at(x, y, z, 0) = Imath::half(static_cast<float>(100 * z + 10 * y + x));
        return t;
    };
    struct Row {
        const char* name;
        bool x, y, z;
        float first;  // the value at (0, 0, 0) afterwards
        float last;   // at (1, 1, 1)
    };
    // With x and y mirrored, (0, 0, 0) receives the old (1, 1, 0), which is 11, and (1, 1, 1) the
    // old (0, 0, 1), which is 100. Mirroring z swaps whole layers, so x and z together bring 101
    // to the front.
    const Row rows[] = {
        {"x and y keep the layer order", true, true, false, 11, 100},
        {"all three", true, true, true, 111, 0},
        {"y", false, true, false, 10, 101},
        {"layers, then x", true, false, true, 101, 10},
        {"none", false, false, false, 0, 111},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Texture<Imath::half> t = make();
        t.reorient(row.x, row.y, row.z);
        EXPECT_EQ(float(t.at(0, 0, 0, 0)), row.first);
        EXPECT_EQ(float(t.at(1, 1, 1, 0)), row.last);
    }
    Texture<Imath::half> layers = make();
    layers.flipLayers();
    // Only the layer changes: (1, 0, 0) now holds what was at (1, 0, 1).
    EXPECT_EQ(float(layers.at(1, 0, 0, 0)), 101.0f);
}

TEST(TextureTest, SlotKeepsItsFirstType) {
    // The first request fills the empty slot with an empty texture of its type. A request for
    // another type gives a null pointer and must not replace what is there, which the third call
    // shows by returning the same pointer.
    ImageSlot slot;
    Texture<float>* floats = getOrCreateTexture<float>(slot);
    ASSERT_NE(floats, nullptr);
    EXPECT_TRUE(floats->isEmpty());
    EXPECT_EQ(getOrCreateTexture<bool>(slot), nullptr);
    EXPECT_EQ(getOrCreateTexture<float>(slot), floats);
    EXPECT_NE(dynamic_cast<Texture<float>*>(slot.get()), nullptr);
}

// Two textures of the given size, values 1, 2, 3, ... and 2, 4, 6, ...
struct ArithmeticPair {
    Texture<float> a;
    Texture<float> b;
};
ArithmeticPair arithmeticPair(const ov::ImageDimensions& da, const ov::ImageDimensions& db) {
    ArithmeticPair p{Texture<float>(da), Texture<float>(db)};
    for (std::uint64_t i = 0; i < p.a.getValueCount(); ++i) p.a.data()[i] = static_cast<float>(i + 1);
    // b is twice a at equal positions, so sum, product and quotient are 3v, 2v^2 and 2. With 24
    // values the largest product is 1152, exact in float, so EXPECT_EQ is enough.
    for (std::uint64_t i = 0; i < p.b.getValueCount(); ++i) p.b.data()[i] = static_cast<float>(2 * (i + 1));
    return p;
}

TEST(TextureTest, ElementWiseArithmeticOfEqualSizes) {
    const ov::ImageDimensions d(3, 2, 2, 2);
    ArithmeticPair sum = arithmeticPair(d, d);
    sum.a += sum.b;
    ArithmeticPair product = arithmeticPair(d, d);
    multiplyInPlace(product.a, product.b);
    ArithmeticPair quotient = arithmeticPair(d, d);
    // The first operand receives the result, so b is divided by a here, and it is b that is
    // checked below.
    divideInPlace(quotient.b, quotient.a);
    for (std::uint64_t i = 0; i < sum.a.getValueCount(); ++i) {
        const float v = static_cast<float>(i + 1);
        EXPECT_EQ(sum.a.data()[i], 3.0f * v);
        EXPECT_EQ(product.a.data()[i], 2.0f * v * v);
        EXPECT_EQ(quotient.b.data()[i], 2.0f);
    }
}

TEST(TextureTest, ElementWiseArithmeticRefusesOtherSizesBeforeChangingValues) {
    const ov::ImageDimensions base(3, 2, 2, 2);
    const struct {
        const char* differs;
        ov::ImageDimensions other;
    } cases[] = {
        {"width", {4, 2, 2, 2}},
        {"height", {3, 3, 2, 2}},
        {"depth", {3, 2, 1, 2}},
        {"channels", {3, 2, 2, 3}},
        // The same value count in another shape is still another size.
        {"shape", {2, 3, 2, 2}},
    };
    using Operation = void (*)(Texture<float>&, const Texture<float>&);
    // Lambdas without captures convert to plain function pointers, which lets the operator and the
    // two functions run through one loop.
    const Operation operations[] = {
        [](Texture<float>& t, const Texture<float>& o) { t += o; },
        [](Texture<float>& t, const Texture<float>& o) { multiplyInPlace(t, o); },
        [](Texture<float>& t, const Texture<float>& o) { divideInPlace(t, o); },
    };
    for (const auto& c : cases) {
        for (const Operation operation : operations) {
            SCOPED_TRACE(c.differs);
            ArithmeticPair p = arithmeticPair(base, c.other);
            // The copy has its own storage, so it still shows the old values if the operation
            // changes p.a.
            const Texture<float> before = p.a;
            // A try block instead of EXPECT_THROW lets the test check the message as well as the
            // type. The failure line is reached only if nothing was thrown.
            try {
                operation(p.a, p.b);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Texture sizes do not match!");
            }
            // The sizes must be compared before the first write: a check inside the loop could
            // throw with part of the target already changed.
            EXPECT_EQ(std::memcmp(p.a.data(), before.data(), before.getValueCount() * sizeof(float)), 0);
        }
    }
}

}  // namespace
}  // namespace KORVELT::utils
