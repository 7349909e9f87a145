/*
 * Exercises string-keyed enumerations on a private three-key instance, with one test on the
 * library's illumination and geometry instances. Lookups by key and by number are checked to end
 * at one shared dictionary entry, whose address decides equality between two objects. The
 * dictionary lives as long as the process, so an unlisted key entered by one test is still there
 * for later ones.
 */
#include "libs/measurement/common/smart_enum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <thread>

#include "libs/measurement/common/detail/smart_enum_impl.h"
#include "libs/measurement/geometry/standard_illumination.h"

namespace smart_enum_test {

struct FruitBase {
    enum value_type : int { Apple, Banana, Cherry };
    // Each key byte is one Latin-1 character: 0xE9 becomes U+00E9. The escape ends before "rry"
    // because r is no hexadecimal digit.
    static constexpr std::array<std::string_view, 3> keys = {"Apple", "Banana", "Ch\xE9rry"};
};

}  // namespace smart_enum_test

// The member definitions from smart_enum_impl.h and the static dictionary for FruitBase are
// generated here. An explicit instantiation has to stand in a namespace that encloses the
// template.
template class ov::SmartEnum<smart_enum_test::FruitBase>;

namespace {

using smart_enum_test::FruitBase;

using Fruit = ov::SmartEnum<FruitBase>;
using Illumination = ov::measurement::StandardIllumination;

// Takes an int so that tests can pass numbers outside the list; the fixed underlying type of
// value_type makes such casts well defined.
Fruit fromValue(int v) {
    Fruit f;
    f.assign(static_cast<FruitBase::value_type>(v));
    return f;
}

TEST(SmartEnum, EmptyKeyIsUnset) {
    const Fruit f(std::wstring{});
    EXPECT_FALSE(f.isSet());
    EXPECT_FALSE(f.isKnownValue());
    EXPECT_EQ(f.value(), 3);
    EXPECT_TRUE(f.wstring().empty());
    EXPECT_TRUE(f.string().empty());
    EXPECT_EQ(f, Fruit());
    EXPECT_EQ(f, Fruit(nullptr));
}

TEST(SmartEnum, KnownKeyAndValueReferToTheSameEnumerand) {
    const Fruit byKey(L"Banana");
    EXPECT_TRUE(byKey.isKnownValue());
    EXPECT_EQ(byKey.value(), FruitBase::Banana);
    EXPECT_EQ(byKey, fromValue(1));
    EXPECT_EQ(&byKey.wstring(), &fromValue(1).wstring());
    // Keys are widened from Latin-1 and narrowed to plain ASCII.
    EXPECT_EQ(fromValue(2).wstring(), L"Ch\u00E9rry");
    EXPECT_EQ(fromValue(2).string(), "Ch?rry");
}

TEST(SmartEnum, KeyDifferingInCaseIsKeptAsUnknown) {
    const Fruit f(L"banana");
    EXPECT_TRUE(f.isSet());
    EXPECT_TRUE(f.isSetButUnknown());
    EXPECT_EQ(f.value(), 3);
    EXPECT_EQ(f.wstring(), L"banana");
    EXPECT_NE(f, Fruit(L"Banana"));
}

TEST(SmartEnum, UnknownKeysCompareByIdentityAndOrderByTheirKeys) {
    const Fruit a(L"Kiwi"), b(L"Kiwi"), c(L"Kiw"), d(L"Lime");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, d);
    EXPECT_LT(c, a);  // a proper prefix first
    EXPECT_LT(a, d);
    EXPECT_FALSE(d < a);
    // Every known value sorts before every unknown key, every set value before unset.
    EXPECT_LT(fromValue(2), c);
    EXPECT_LT(d, Fruit());
    EXPECT_FALSE(Fruit() < Fruit());
    EXPECT_LE(Fruit(), Fruit());
    EXPECT_GE(Fruit(), d);
    EXPECT_GT(Fruit(), fromValue(0));
}

TEST(SmartEnum, UnknownKeysOrderByUtf16CodeUnits) {
    // U+FF21 is above the surrogate units of U+1F600 in UTF-16, below it as a code point.
    const Fruit bmp(std::wstring(1, wchar_t(0xFF21))), astral(std::wstring(1, wchar_t(0x1F600)));
    // U+1F600 starts with the unit 0xD83D, which is below 0xFF21, although 0x1F600 itself is above
    // it.
    EXPECT_LT(astral, bmp);
}

TEST(SmartEnum, ValuesOutsideTheListGiveUnsetObjects) {
    // 3 is the first number past the list, and -1 and 100 lie further out; value() reports 3 for
    // each of them.
    for (int v : {3, -1, 100}) {
        const Fruit f = fromValue(v);
        EXPECT_FALSE(f.isSet()) << v;
        // An unset object still reports the value N and compares equal to it.
        EXPECT_TRUE(f == static_cast<FruitBase::value_type>(3)) << v;
    }
}

TEST(SmartEnum, ComparisonWithRawValuesUsesTheNumber) {
    const Fruit banana(L"Banana");
    EXPECT_TRUE(banana == FruitBase::Banana);
    EXPECT_TRUE(banana != FruitBase::Apple);
    EXPECT_TRUE(banana > FruitBase::Apple);
    EXPECT_TRUE(banana <= FruitBase::Cherry);
    // An unlisted key and an unset object both count as 3 here, above Cherry's 2.
    EXPECT_TRUE(Fruit(L"Other") > FruitBase::Cherry);
    EXPECT_TRUE(Fruit() >= FruitBase::Cherry);
}

TEST(SmartEnum, AllKnownValuesInEnumeratorOrder) {
    const auto all = Illumination::allKnownValues();
    ASSERT_EQ(all.size(), 8u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(all[i].value()), i);
    EXPECT_EQ(all[0].wstring(), L"M0_Incandescent");
    EXPECT_EQ(all[7].wstring(), L"Custom");
    EXPECT_EQ(ov::measurement::StandardGeometry(L"ASTM_D523_Gloss").value(), 0);
}

TEST(SmartEnum, ConcurrentLookupsOfOneNewKeyShareTheEnumerand) {
    std::array<const std::wstring*, 8> seen{};
    std::vector<std::thread> threads;
    // Each thread writes its own slot, and the joins come before the reads. The pointers outlive
    // the temporary Fruit because the key belongs to the dictionary entry.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &Fruit(L"Durian").wstring(); });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](const std::wstring* p) { return p == seen[0]; }));
}

}  // namespace
