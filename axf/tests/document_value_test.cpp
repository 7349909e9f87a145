// Document values: conversions with their warnings, printed forms, equality, the number
// parsers and the metadata vocabularies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "axf/document_value.h"
#include "axf/metadata_keys.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/uostringstream.h"

namespace axf {
namespace {

// Passed as the context argument of convertDocValue. Each expected warning in the conversion table
// ends with this text in parentheses, so changing it here means changing those rows too.
const std::wstring kContext = L"Info.Weight";

// Goes through the same print call the print test checks. A valueless value makes print throw, so
// this helper cannot be used to describe one.
std::wstring printed(const AxFDocValue& value) {
    base::UOStringStream stream;
    AxFDocValue::print(stream, value);
    return stream.str();
}

// Copies the flat list in storage order, where the column index runs fastest: {1, 2, 3, 4} as 2 by
// 2 prints as [1 2][3 4]. std::copy does not check the destination, so the list must not hold more
// than rows * cols values. With a zero extent the list has to be empty.
AxFDocArray2D array2(std::size_t rows, std::size_t cols, std::vector<float> values) {
    AxFDocArray2D a(std::array<std::size_t, 2>{rows, cols});
    std::copy(values.begin(), values.end(), a.data());
    return a;
}

// One row of the conversion table. The target supplies the alternative to convert into, and its
// starting value differs from the expected one in each row, so a conversion that wrote nothing
// would fail. Keep that difference when adding rows.
struct ConversionCase {
    const char* label;
    AxFDocValue target;
    AxFDocValue source;
    AxFDocValue expected;
    std::wstring warning;  // empty: no line at all
};

// Each row converts a copy of its target, then checks three things: the alternative is still the
// target's, the value is the expected one, and the log holds exactly the expected warning or
// nothing. A text that cannot be parsed does not keep the old value. It resets the target to
// false, 0 or an empty array and warns, which is why those rows start from true, 5 or {1}.
TEST(DocValueConversion, ConvertsIntoTheTargetsAlternativeWithItsWarning) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Floats are cut towards zero (-2.5 gives -2) and clamped to the int32 range (1e20 gives the
    // maximum), and NaN becomes 0 as an int but true as a bool. An array converted to a single
    // number gives its first element, and only surplus elements are warned about: {7.9} gives 7
    // silently, {7.9, 1} gives 7 with a warning about the array, not about the fraction. An empty
    // array gives 0 or false without a warning.
    const ConversionCase cases[] = {
        {"int to bool", false, 5, true, L"Convert int to bool value: possible loss of information (Info.Weight)"},
        {"nan to bool", false, nan, true, L"Convert float to bool value: loss of information (Info.Weight)"},
        {"empty int array to bool", true, std::vector<std::int32_t>{}, false, L""},
        {"float array to bool", false, std::vector<float>{0.5f, 0},  true,
         L"Convert float array to single bool value: loss of information (Info.Weight)"},
        {"int array to bool", true, std::vector<std::int32_t>{0}, false,
         L"Convert int array to single bool value: loss of information (Info.Weight)"},
        {"'1' to bool", false, L"1", true, L""},
        {"'0' to bool", true, L"0", false, L""},
        {"'2' to bool", true, L"2", false,
         L"Conversion of string '2' to bool failed: possible loss of information (Info.Weight)"},
        {"'true' to bool", true, L"true", false,
         L"Conversion of string 'true' to bool failed: possible loss of information (Info.Weight)"},
        {"'01x' to bool", true, L"01x", false,
         L"Conversion of string '01x' to bool failed: possible loss of information (Info.Weight)"},
        {"'-1' to bool", true, L"-1", false,
         L"Conversion of string '-1' to bool failed: possible loss of information (Info.Weight)"},
        {"2.5 to int", 0, 2.5f, 2, L"Convert float to int: possible loss of information (Info.Weight)"},
        {"-2.5 to int", 0, -2.5f, -2, L"Convert float to int: possible loss of information (Info.Weight)"},
        {"nan to int", 1, nan, 0, L"Convert float to int: possible loss of information (Info.Weight)"},
        {"huge to int", 0, 1e20f, std::numeric_limits<std::int32_t>::max(),
         L"Convert float to int: possible loss of information (Info.Weight)"},
        {"-huge to int", 0, -1e20f, std::numeric_limits<std::int32_t>::min(),
         L"Convert float to int: possible loss of information (Info.Weight)"},
        {"bool to int", 0, true, 1, L""},
        {"one float to int", 0, std::vector<float>{7.9f}, 7, L""},
        {"two floats to int", 0, std::vector<float>{7.9f, 1}, 7,
         L"Convert array to single value: loss of information (Info.Weight)"},
        {"empty ints to int", 4, std::vector<std::int32_t>{}, 0, L""},
        {"'  +12' to int", 0, L"  +12", 12, L""},
        {"'-0' to int", 5, L"-0", 0, L""},
        {"'12 ' to int", 5, L"12 ", 0, L"Conversion of string to int failed: possible loss of information (Info.Weight)"},
        {"'+-1' to int", 5, L"+-1", 0, L"Conversion of string to int failed: possible loss of information (Info.Weight)"},
        {"'+' to int", 5, L"+", 0, L"Conversion of string to int failed: possible loss of information (Info.Weight)"},
        {"'2147483648' to int", 5, L"2147483648", 0,
         L"Conversion of string to int failed: possible loss of information (Info.Weight)"},
        {"'3.5' to float", 0.0f, L"3.5", 3.5f, L""},
        {"' 3.5' to float", 0.0f, L" 3.5", 3.5f, L""},
        {"'3,5' to float", 1.0f, L"3,5", 0.0f,
         L"Conversion of string '3,5' to float failed: possible loss of information (Info.Weight)"},
        {"'3\u20ac' to float", 1.0f, L"3\u20ac", 0.0f,
         L"Conversion of string '3\u20ac' to float failed: possible loss of information (Info.Weight)"},
        {"int to float", 0.0f, 3, 3.0f, L""},
        {"ints to float", 0.0f, std::vector<std::int32_t>{2, 3}, 2.0f,
         L"Convert array to single value: loss of information (Info.Weight)"},
        {"int to float array", std::vector<float>{}, 4, std::vector<float>{4}, L""},
        {"bad string to float array", std::vector<float>{1}, L"x", std::vector<float>{},
         L"Conversion of string 'x' to float failed: possible loss of information (Info.Weight)"},
        {"strings to float array", std::vector<float>{}, std::vector<std::wstring>{L"1.5", L"y"},
         std::vector<float>{1.5f, 0}, L"Conversion of string 'y' to float failed: possible loss of information (Info.Weight)"},
        {"vec to float array", std::vector<float>{}, AxFDocVec3{1, 2, 3}, std::vector<float>{1, 2, 3}, L""},
        {"size to float array", std::vector<float>{}, AxFDocSizeInt{640, 480}, std::vector<float>{640, 480}, L""},
        {"decimal to vec", AxFDocVec3{}, 2.0f, AxFDocVec3{2, 2, 2}, L""},
        {"two ints to vec", AxFDocVec3{}, std::vector<std::int32_t>{1, 2}, AxFDocVec3{1, 2, 0},
         L"Convert array with less than 3 elements to Vec3f: missing values are set to 0 (Info.Weight)"},
        {"four ints to vec", AxFDocVec3{}, std::vector<std::int32_t>{1, 2, 3, 4}, AxFDocVec3{1, 2, 3},
         L"Convert array with more than 3 elements to Vec3f: loss of information (Info.Weight)"},
        {"three floats to vec", AxFDocVec3{}, std::vector<float>{1, 2, 3}, AxFDocVec3{1, 2, 3}, L""},
        {"bool to string", L"", true, L"1", L""},
        {"identity to string", L"", AxFDocMat33{1, 0, 0, 0, 1, 0, 0, 0, 1}, L"1 0 0\n0 1 0\n0 0 1", L""},
        {"same alternative copies", AxFDocMat33{}, AxFDocMat33{1, 2, 3, 4, 5, 6, 7, 8, 9},
         AxFDocMat33{1, 2, 3, 4, 5, 6, 7, 8, 9}, L""},
    };
    for (const auto& c : cases) {
        // A new capture for each row keeps lines of earlier rows out of the count. It has to exist
        // before the conversion, since logging is off without one.
        test::LogCapture log;
        // The table is const and its target is needed again below for the index comparison, so the
        // conversion works on a copy.
        AxFDocValue target = c.target;
        convertDocValue(target, c.source, kContext);
        // Converting must keep the alternative of the target. A plain assignment of the source
        // would switch it to the alternative of the source.
        EXPECT_EQ(target.index(), c.target.index()) << c.label;
        EXPECT_TRUE(target == c.expected) << c.label << ": " << ov::to_utf8(printed(target));
        const auto lines = log.lines();
        if (c.warning.empty()) {
            // No line of any severity is allowed here, not just no warning.
            EXPECT_TRUE(lines.empty()) << c.label << "\n" << log.dump();
        } else {
            // Has to be an ASSERT because lines[0] is read next. When it fails it leaves the whole
            // test, so the rows after this one are not run.
            ASSERT_EQ(lines.size(), 1u) << c.label << "\n" << log.dump();
            EXPECT_EQ(lines[0].severity, L"warning") << c.label;
            EXPECT_EQ(lines[0].text, c.warning) << c.label;
        }
    }
}

// Pairs without a conversion throw and leave the target as it was, unlike an unparsable text,
// which resets it. Support depends on the exact pair: a float spreads into a Vec3 but a bool does
// not, and a single string converts to a float array but not to an int array.
TEST(DocValueConversion, UnsupportedPairsThrowAndLeaveTheTarget) {
    struct Case {
        AxFDocValue target;
        AxFDocValue source;
    };
    const Case cases[] = {
        {AxFDocVec3{1, 2, 3}, true},
        {std::vector<std::int32_t>{1}, L"1"},
        {AxFDocMat33{}, std::vector<float>{1}},
        {AxFDocSizeInt{1, 2}, 3},
        {false, AxFDocVec3{}},
        {std::vector<std::wstring>{L"a"}, L"a"},
    };
    for (const auto& c : cases) {
        AxFDocValue target = c.target;
        try {
            convertDocValue(target, c.source, kContext);
            // Reached only when the call returned normally. The type key name of the target tells
            // which row it was, as these rows have no label.
            ADD_FAILURE() << "no throw for " << ov::to_utf8(target.getTypeKeyName());
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "type not supported for conversion");
        }
        EXPECT_TRUE(target == c.target);
    }
}

// The result must not depend on logging: with no LogCapture alive, 2.5 is still cut to 2.
TEST(DocValueConversion, WarningsAreNotBuiltWhileLoggingIsOff) {
    AxFDocValue target = 0;
    convertDocValue(target, 2.5f, kContext);  // no capture: the core is off
    EXPECT_TRUE(target == AxFDocValue(2));
}

// Floats print with six significant digits, so 1234567 becomes 1.23457e+06. Empty arrays print as
// nothing rather than as a pair of brackets, and a 2D array counts as empty when either extent is
// 0. Matrix rows are separated by line breaks with none after the last row, while the rows of a 2D
// array follow each other directly.
TEST(DocValuePrint, PrintsEachAlternative) {
    // Extents 2, 1 and 2 hold four values. The expected text groups them by the last extent, 1 2
    // and 3 4, inside one outer pair of brackets.
    AxFDocArray3D cube(std::array<std::size_t, 3>{2, 1, 2});
    const float cubeValues[] = {1, 2, 3, 4};
    std::copy(std::begin(cubeValues), std::end(cubeValues), cube.data());
    AxFDocFloatArray multi;
    const float multiValues[] = {1, 2, 3, 4, 5, 6};
    // The extents 2 and 3 do not show in the print: this type comes out as one flat list of six
    // numbers.
    multi.assign({2, 3}, multiValues);
    struct Case {
        AxFDocValue value;
        std::wstring text;
    };
    const Case cases[] = {
        {true, L"1"},
        {false, L"0"},
        {-7, L"-7"},
        {0.1f, L"0.1"},
        {2.5f, L"2.5"},
        {1e-07f, L"1e-07"},
        {1234567.0f, L"1.23457e+06"},
        {std::vector<std::int32_t>{}, L""},
        {std::vector<std::int32_t>{1, 2}, L"[1 2]"},
        {std::vector<float>{0.5f}, L"[0.5]"},
        {std::vector<std::wstring>{L"a", L"b c"}, L"[a b c]"},
        {array2(2, 2, {1, 2, 3, 4}), L"[1 2][3 4]"},
        {array2(0, 2, {}), L""},
        {array2(2, 0, {}), L""},
        {cube, L"[[1 2] [3 4]]"},
        {multi, L"[1 2 3 4 5 6]"},
        {AxFDocFloatArray(), L""},
        {L"text", L"text"},
        {AxFDocMat33{1, 0, 0, 0, 1, 0, 0, 0, 1}, L"1 0 0\n0 1 0\n0 0 1"},
        {AxFDocVec3{1, 2.5f, 3}, L"1 2.5 3"},
        {AxFDocSizeInt{640, 480}, L"640 x 480"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(c.value), c.text) << ov::to_utf8(c.value.getTypeKeyName());
}

// Values of different alternatives are unequal even when the numbers agree, as with 1 and 1.0f.
// Within an alternative, floats follow the language: NaN differs from itself, also inside a vector
// or an array, so a value holding NaN is unequal to its own copy, and 0.0 equals -0.0.
TEST(DocValueEquality, ComparesByAlternativeAndFloatRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AxFDocFloatArray a, b;
    const float six[] = {1, 2, 3, 4, 5, 6};
    // The same six numbers under the extents 2 by 3 and 3 by 2. AxFDocFloatArray ignores the
    // extents when comparing, whereas the 2D arrays in the table with the same numbers and extents
    // are unequal.
    a.assign({2, 3}, six);
    b.assign({3, 2}, six);
    struct Case {
        const char* label;
        AxFDocValue left;
        AxFDocValue right;
        bool equal;
    };
    const Case cases[] = {
        {"nan", nan, nan, false},
        {"zero signs", 0.0f, -0.0f, true},
        {"nan in vec", AxFDocVec3{nan, 0, 0}, AxFDocVec3{nan, 0, 0}, false},
        {"alternatives", 1, 1.0f, false},
        {"bool and int", true, 1, false},
        {"multi extents", a, b, true},
        {"2d extents", array2(2, 3, {1, 2, 3, 4, 5, 6}), array2(3, 2, {1, 2, 3, 4, 5, 6}), false},
        {"2d", array2(1, 2, {1, 2}), array2(1, 2, {1, 2}), true},
        {"strings", std::vector<std::wstring>{L"a"}, std::vector<std::wstring>{L"a", L""}, false},
        {"size", AxFDocSizeInt{1, 2}, AxFDocSizeInt{1, 2}, true},
        {"float arrays", std::vector<float>{nan}, std::vector<float>{nan}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.left == c.right, c.equal) << c.label;
}

TEST(DocValue, MultiArraysTakeAnyShapeOnAssignment) {
    AxFDocValue value = array2(1, 1, {5});
    // Both sides hold the same alternative, so the variant assigns to the array it already holds
    // instead of building a new one. The array's own assignment must therefore take a new shape,
    // here from 1 by 1 to 2 by 2.
    value = AxFDocValue(array2(2, 2, {1, 2, 3, 4}));
    EXPECT_EQ(printed(value), L"[1 2][3 4]");
    // The same change of shape without the variant around it.
    AxFDocArray2D target = array2(1, 1, {0});
    target = std::get<AxFDocArray2D>(value);
    EXPECT_EQ(target.shape()[0], 2u);
}

// Covers a value that lost its content when an exception interrupted a change of alternative.
// Copying and comparing it must work, while asking for its type, converting from it or printing it
// must throw.
TEST(DocValue, ValuelessValuesThrowOnUseAndCompareEqual) {
    // Converts to the extents the 2D array is built from, but throws while doing so. The exception
    // thus arises inside emplace, when the variant may already have dropped its old int.
    struct Thrower {
        operator std::array<std::size_t, 2>() const { throw std::runtime_error("conversion"); }
    };
    AxFDocValue broken = 1;
    try {
        broken.emplace<AxFDocValue::ArrayDec2D>(Thrower{});
    } catch (const std::runtime_error&) {
    }
    // The standard permits a variant to be left without a value after a throwing emplace but does
    // not promise it. The checks below mean nothing unless that state was reached, so the test
    // stops here otherwise.
    ASSERT_TRUE(broken.valueless_by_exception());
    // Copying a valueless variant does not throw; it gives another valueless one, and two of these
    // compare equal.
    AxFDocValue other = broken;
    EXPECT_TRUE(broken == other);
    EXPECT_THROW(broken.getTypeKeyName(), std::bad_variant_access);
    // The target is intact, so the exception comes from the source alone. It differs from the
    // runtime_error thrown for an unsupported pair.
    AxFDocValue target = 0;
    EXPECT_THROW(convertDocValue(target, broken, kContext), std::bad_variant_access);
    base::UOStringStream stream;
    EXPECT_THROW(AxFDocValue::print(stream, broken), std::bad_variant_access);
}

// The three parsers share one rule for the edges of a text: leading ASCII white space and a single
// sign are accepted, but anything left after the number makes the parse fail, even one blank. A
// no-break space does not count as white space. The int parser takes no exponent, the bool parser
// takes nothing but the values 0 and 1, and a float too large for its type, such as 1e99, is
// refused.
TEST(DocValueParse, ReadsNumbersByTheDocumentRule) {
    struct Case {
        std::wstring text;
        // An empty optional means that this parser must refuse the text, so one row can hold a
        // different answer for each parser.
        std::optional<std::int32_t> integer;
        std::optional<bool> boolean;
        std::optional<float> decimal;
    };
    const Case cases[] = {
        {L"  +12", 12, std::nullopt, 12.0f},
        {L"\t\n\v\f\r 1", 1, true, 1.0f},
        {L"12 ", std::nullopt, std::nullopt, std::nullopt},
        {L"+-1", std::nullopt, std::nullopt, std::nullopt},
        {L"++1", std::nullopt, std::nullopt, std::nullopt},
        {L"+", std::nullopt, std::nullopt, std::nullopt},
        {L"", std::nullopt, std::nullopt, std::nullopt},
        {L"-0", 0, false, -0.0f},
        {L"0", 0, false, 0.0f},
        {L"127", 127, std::nullopt, 127.0f},
        {L"128", 128, std::nullopt, 128.0f},
        {L"-2147483648", std::numeric_limits<std::int32_t>::min(), std::nullopt, -2147483648.0f},
        {L"\u00a012", std::nullopt, std::nullopt, std::nullopt},
        {L"1e3", std::nullopt, std::nullopt, 1000.0f},
        {L"1e99", std::nullopt, std::nullopt, std::nullopt},
        {L"true", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // 99 occurs in no row, so it shows whether a refused parse wrote to its output.
        std::int32_t i = 99;
        // The condition is evaluated before either branch, so i is read only after the parser has
        // filled it.
        EXPECT_EQ(parseDocInt(c.text, i) ? std::optional<std::int32_t>(i) : std::nullopt, c.integer) << ov::to_utf8(c.text);
        if (!c.integer) {
            EXPECT_EQ(i, 99);
        }
        bool b = false;
        EXPECT_EQ(parseDocBool(c.text, b) ? std::optional<bool>(b) : std::nullopt, c.boolean) << ov::to_utf8(c.text);
        // -0.0f and 0.0f compare equal, so the row for "-0" accepts either sign.
        EXPECT_EQ(parseDocFloat(c.text), c.decimal) << ov::to_utf8(c.text);
    }
}

// Pins the order of the keys as well as their names and types, because the rows address them by
// position. Inserting a key shifts the rows behind it.
TEST(MetaDataVocabulary, KeysTypesAndNames) {
    using namespace Libraries::Materials::MetaData;
    const auto keys = getAllMetaDataKeys();
    // The rows below index up to 66, so a shorter list must stop the test before it is read out of
    // range.
    ASSERT_EQ(keys.size(), 67u);
    struct Case {
        int index;
        const wchar_t* name;
        // Empty for a key without a dedicated type, such as the last one, SubMaterialsList. An
        // unset key gives the same answer.
        std::optional<DataType> type;
    };
    const Case cases[] = {
        {0, L"CreationTimeStamp", DataType::DateTime},
        {5, L"DeviceSDKVersion", DataType::String},
        {7, L"ProcessingMaterialType", DataType::Enumeration},
        {15, L"ProcessingSampleThickness", DataType::Decimal},
        {16, L"ProcessingFresnel", DataType::Boolean},
        {17, L"ProcessingFresnelVariation", DataType::Enumeration},
        {26, L"ProcessingSelectedSubstrate", DataType::String},
        {28, L"ApprovalDate", DataType::DateTime},
        {30, L"MaterialDominantColorLabD65", DataType::Color},
        {33, L"MaterialDominantColorLabD65_b", DataType::Decimal},
        {38, L"MaterialDominantColorRgbD65_B", DataType::Integer},
        {39, L"MaterialDominantColorRgbD50", DataType::Color},
        {43, L"MaterialDisplacementGeometricUnit", DataType::Enumeration},
        {44, L"MaterialDisplacementMaxValue", DataType::Decimal},
        {63, L"MaterialRoughnessMapGeometricUnit", DataType::Enumeration},
        {65, L"MaterialRoughnessMapHeight", DataType::Decimal},
        {66, L"SubMaterialsList", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getMetaDataKeyName(keys[c.index]), c.name);
        EXPECT_EQ(getDedicatedKeyDataType(keys[c.index]), c.type) << c.index;
    }
    MetaDataKey unset;
    EXPECT_EQ(getMetaDataKeyName(unset), L"");
    EXPECT_EQ(getDedicatedKeyDataType(unset), std::nullopt);
    MetaDataKey outside;
    // The number of keys, one more than the last index of 66. Assigning it must leave the key
    // unset rather than store a value that names nothing.
    outside.assign(static_cast<EMetaDataKeyBase::value_type>(67));
    EXPECT_FALSE(outside.isSet());

    // Color prints as "?", just like the unlisted value 42, although several keys in the table
    // above have that type.
    const std::pair<DataType, const wchar_t*> names[] = {
        {DataType::String, L"String"},     {DataType::DateTime, L"DateTime"},       {DataType::Boolean, L"Boolean"},
        {DataType::Integer, L"Integer"},   {DataType::Decimal, L"Decimal"},         {DataType::Enumeration, L"Enumeration"},
        {DataType::Structure, L"Structure"}, {DataType::Color, L"?"},               {static_cast<DataType>(42), L"?"},
    };
    for (const auto& [type, name] : names) EXPECT_EQ(getDataTypeName(type), name);

    using Libraries::Materials::MaterialType;
    EXPECT_EQ(MaterialType(L"ColoredCoating").value(), Libraries::Materials::EMaterialTypeBase::ColoredCoating);
    EXPECT_EQ(MaterialType(L"Carpaint").value(), 0);
    EXPECT_EQ(MaterialType::allKnownValues().size(), 12u);
}

}  // namespace
}  // namespace axf
