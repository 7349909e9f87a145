#include "processing/translucency/render_spectrum.h"

#include <gtest/gtest.h>

namespace KORVELT::translucency {
namespace {

using Spectrum = RenderSpectrumT<float>;

Spectrum make(std::initializer_list<float> values) {
    Spectrum s;
    for (float v : values) s.values[s.count++] = v;
    return s;
}

TEST(RenderSpectrumTest, AverageOfTheUsedChannels) {
    EXPECT_EQ(average(Spectrum{}), 0.0f);
    EXPECT_EQ(average(make({1.0f, 2.0f, 3.0f})), 2.0f);
    // Slots beyond the count do not take part.
    Spectrum s = make({4.0f});
    s.values[1] = 100.0f;
    EXPECT_EQ(average(s), 4.0f);
    EXPECT_EQ(average(make({1.0, 2.0}).converted<double>()), 1.5);
}

TEST(RenderSpectrumTest, OperationsTouchOnlyTheFirstCountValues) {
    Spectrum a = make({1.0f, 2.0f});
    a.values[2] = 7.0f;  // beyond the count: copied, never changed
    Spectrum b = make({3.0f, 4.0f, 5.0f});

    const Spectrum scaled = a.scaled(0.5f);
    EXPECT_EQ(scaled.count, 2);
    EXPECT_EQ(scaled.values[0], 0.5f);
    EXPECT_EQ(scaled.values[1], 1.0f);
    EXPECT_EQ(scaled.values[2], 7.0f);

    // The result has a's count; b's third value is not used.
    const Spectrum p = product(a, b);
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.values[0], 3.0f);
    EXPECT_EQ(p.values[1], 8.0f);
    EXPECT_EQ(p.values[2], 7.0f);

    const Spectrum s = sum(a, b);
    EXPECT_EQ(s.values[1], 6.0f);
    EXPECT_EQ(s.values[2], 7.0f);
    // With b first, b's count of 3 governs and a's stored third slot takes part.
    EXPECT_EQ(difference(b, a).count, 3);
    EXPECT_EQ(difference(b, a).values[0], 2.0f);
    EXPECT_EQ(difference(b, a).values[2], -2.0f);

    multiplyInPlace(a, b);
    EXPECT_EQ(a.values[1], 8.0f);
    EXPECT_EQ(a.values[2], 7.0f);

    Spectrum f = make({9.0f, 9.0f, 9.0f});
    f.fill(0.25f, 2);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.values[1], 0.25f);
    EXPECT_EQ(f.values[2], 9.0f);
}

TEST(RenderSpectrumTest, QuotientMultipliesByTheInverse) {
    // 1/3 rounds in float, so x * (1/3) and x / 3 differ for some x; the simulators use the
    // former.
    float x = 1.0f;
    while (x * (1.0f / 3.0f) == x / 3.0f) x += 1.0f;
    const Spectrum q = quotient(make({x}), 3.0f);
    EXPECT_EQ(q.values[0], x * (1.0f / 3.0f));
    EXPECT_NE(q.values[0], x / 3.0f);
}

TEST(RenderSpectrumDeathTest, CountOutsideTheCapacityIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int count : {-1, 37}) {
        SCOPED_TRACE(count);
        Spectrum bad;
        bad.count = count;
        const Spectrum good = make({1.0f});
        EXPECT_DEATH(average(bad), "count outside 0 ... 36");
        EXPECT_DEATH(bad.scaled(2.0f), "count outside 0 ... 36");
        EXPECT_DEATH(product(good, bad), "count outside 0 ... 36");
        EXPECT_DEATH(sum(bad, good), "count outside 0 ... 36");
        Spectrum target;
        EXPECT_DEATH(target.fill(1.0f, count), "count outside 0 ... 36");
    }
}

}  // namespace
}  // namespace KORVELT::translucency
