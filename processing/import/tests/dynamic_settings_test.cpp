// The settings store, its keys and the representation kinds, and material sources.
#include "processing/import/dynamic_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "processing/import/importer_settings.h"
#include "processing/import/material_source.h"

namespace KORVELT::import {
namespace {

using utils::AnySettingValue;
using utils::SettingValue;
using Settings = utils::DynamicSettings<std::string>;
using MeasurementPtr = std::shared_ptr<ov::measurement::Measurement>;
using SamplePtr = std::shared_ptr<const ov::measurement::Sample>;

// get() takes the plain shared pointer out of what the fixture returns, which is the type the
// object entries below are compared with.
SamplePtr sample() { return fixtures::spectral(fixtures::spot(45)).get(); }

// The pointer is to a non-const measurement, while a sample is held as const. The two pointer
// types are separate alternatives of AnySettingValue, and the tests below tell them apart by
// index.
MeasurementPtr measurement() {
    return std::make_shared<ov::measurement::Measurement>(
        std::make_shared<ov::measurement::SingleAngleDeviceDescription>(L"Meter", L"1", L""), L"m", L"Measured");
}

// Covers one value of each of six kinds and asks every key through all five typed getters. A
// getter gives an empty optional when the key is missing and also when it holds another kind;
// nothing is converted, so the int 7 is not readable as a float.
TEST(DynamicSettingsTest, TypedGettersReadOnlyTheirOwnAlternative) {
    Settings settings;
    settings.setValue("int", std::int32_t{7});
    settings.setValue("float", 512.0f);
    settings.setValue("bool", true);
    settings.setValue("text", std::wstring(L"DodAzuze2"));
    settings.setValue("floats", std::vector<float>{1.0f, 2.5f});
    settings.setValue("ints", std::vector<std::int32_t>{1, 2});

    // The flags say which getter must return a value. "ints" has none set because none of the five
    // getters reads a vector of ints, and "absent" has none because the key was not stored.
    struct Row {
        const char* key;
        bool isInt, isFloat, isBool, isText, isFloats;
    };
    const Row rows[] = {
        {"int", true, false, false, false, false},     {"float", false, true, false, false, false},
        {"bool", false, false, true, false, false},    {"text", false, false, false, true, false},
        {"floats", false, false, false, false, true},  {"ints", false, false, false, false, false},
        {"absent", false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(settings.getInt(row.key).has_value(), row.isInt);
        EXPECT_EQ(settings.getFloat(row.key).has_value(), row.isFloat);
        EXPECT_EQ(settings.getBool(row.key).has_value(), row.isBool);
        EXPECT_EQ(settings.get(row.key).has_value(), row.isText);
        EXPECT_EQ(settings.getFloatVector(row.key).has_value(), row.isFloats);
    }
    EXPECT_EQ(settings.getInt("int"), 7);
    EXPECT_EQ(settings.getFloat("float"), 512.0f);
    EXPECT_EQ(settings.get("text"), L"DodAzuze2");
    EXPECT_EQ(settings.getFloatVector("floats"), (std::vector<float>{1.0f, 2.5f}));

    // A wide string set over an int replaces value and kind.
    settings.setValue("int", std::wstring(L"now text"));
    EXPECT_FALSE(settings.getInt("int").has_value());
    EXPECT_EQ(settings.get("int"), L"now text");
}

TEST(DynamicSettingsTest, ValueRefAndLookup) {
    Settings settings;
    // Starts with a recognisable text, so it shows whether a failed lookup wrote to its output.
    SettingValue found(std::wstring(L"untouched"));
    EXPECT_FALSE(settings.lookup("IOR", found));
    EXPECT_EQ(found, SettingValue(std::wstring(L"untouched")));

    // Asking for a missing key inserts it with the int 0. From then on getInt returns 0 instead of
    // an empty optional, so valueRef is not a harmless way to test whether a key is present.
    SettingValue& created = settings.valueRef("IOR");
    EXPECT_EQ(created, SettingValue(std::int32_t{0}));
    EXPECT_EQ(settings.getInt("IOR"), 0);
    // Assigning through the reference changes the stored entry itself, kind included: the int 0
    // becomes the float 1.5 and getInt no longer finds anything.
    created = 1.5f;
    EXPECT_EQ(settings.getFloat("IOR"), 1.5f);
    EXPECT_FALSE(settings.getInt("IOR").has_value());
    EXPECT_TRUE(settings.lookup("IOR", found));
    EXPECT_EQ(found, SettingValue(1.5f));
    // The addresses are compared, not the values: the second call has to return the same entry and
    // must not put a fresh 0 in its place.
    EXPECT_EQ(&settings.valueRef("IOR"), &created) << "an existing key is not inserted again";
}

TEST(DynamicSettingsTest, ChoicesKeepTheirOrder) {
    Settings settings;
    // A missing key is given an empty list, and the reference points into the store. What is
    // pushed through it is therefore seen by the next call for the same key.
    std::vector<SettingValue>& choices = settings.choicesRef("IOR");
    EXPECT_TRUE(choices.empty());
    choices.push_back(1.4f);
    choices.push_back(1.5f);
    EXPECT_EQ(settings.choicesRef("IOR"), (std::vector<SettingValue>{1.4f, 1.5f}));
    // A failed lookup leaves its output alone, so the first choice can stand in as the output.
    // Adding choices for "IOR" must not have created a value for it.
    EXPECT_FALSE(settings.lookup("IOR", choices.front())) << "choices are apart from the values";
}

// Goes through the two kinds of entry a key can have: a plain value and an object, meaning a
// measurement or a sample. set() picks the place by the alternative the variant holds, and
// getAny() looks in both.
TEST(DynamicSettingsTest, ObjectsAndValuesThroughTheUnionVariant) {
    Settings settings;
    const SamplePtr white = sample();
    const MeasurementPtr measured = measurement();

    settings.set("Both", AnySettingValue(std::int32_t{3}));
    // Same key as the int above. The sample goes to the objects and does not displace the 3, which
    // getInt still returns further down.
    settings.set("Both", AnySettingValue(white));
    settings.set("Measurement", AnySettingValue(measured));
    settings.set("Plain", AnySettingValue(std::vector<float>{0.5f}));

    AnySettingValue any;
    ASSERT_TRUE(settings.getAny("Both", any));
    EXPECT_EQ(any.index(), 7u) << "objects win over values";
    EXPECT_EQ(std::get<7>(any), white);
    EXPECT_EQ(settings.getInt("Both"), 3) << "the value stays beside the object";
    ASSERT_TRUE(settings.getAny("Measurement", any));
    // Index 6 is the measurement and 7 the sample. Reordering the alternatives of the variant
    // would break these checks and the std::get calls with fixed numbers.
    EXPECT_EQ(any.index(), 6u);
    EXPECT_EQ(std::get<6>(any), measured);
    ASSERT_TRUE(settings.getAny("Plain", any));
    EXPECT_EQ(any, AnySettingValue(std::vector<float>{0.5f}));
    EXPECT_FALSE(settings.getAny("Absent", any));
    // The output still holds the vector that "Plain" gave, so a miss is told by the return value
    // and not by a cleared output.
    EXPECT_EQ(any, AnySettingValue(std::vector<float>{0.5f})) << "left alone";

    EXPECT_EQ(settings.getSampleObject("Both"), white);
    // Null comes back both for an object of the other kind and, in the next line, for a key that
    // has just a value. A null result alone does not say that the key is missing.
    EXPECT_EQ(settings.getSampleObject("Measurement"), nullptr);
    EXPECT_EQ(settings.getSampleObject("Plain"), nullptr);

    // setObject replaces any object, of either kind.
    const SamplePtr black = sample();
    settings.setObject("Measurement", black);
    EXPECT_EQ(settings.getSampleObject("Measurement"), black);
    // A null pointer is stored as a sample entry, so getAny reports the key as present. Callers
    // that find such an entry still have to check the pointer before they use it.
    settings.setObject("WhiteBacking", nullptr);
    ASSERT_TRUE(settings.getAny("WhiteBacking", any)) << "an empty entry is still an entry";
    EXPECT_EQ(any.index(), 7u);
}

TEST(DynamicSettingsTest, KeysAreOrderedAsBytes) {
    Settings settings;
    // The last letter in byte order is the UTF-8 form of a small a with two dots, whose first byte
    // is 0xC3. Bytes compare as unsigned: "B" is 0x42, "a" 0x61, "b" 0x62 and then 0xC3. Compared
    // as signed numbers, that key would come first.
    for (const char* key : {"b", "\xc3\xa4", "B", "ab", "a"}) settings.setValue(key, true);
    std::vector<std::string> keys;
    for (const auto& entry : settings.values()) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "\xc3\xa4"}));
}

TEST(ImporterSettingsTest, KeyTexts) {
    // Settings are found by these exact texts, so changing one would lose the values stored or
    // passed under the old text. The table pins every key it lists, letter case included.
    const std::pair<std::string, const char*> rows[] = {
        {ImporterSettings::blackBackingKey(), "BlackBacking"},
        {ImporterSettings::clearCoatKey(), "ClearCoat"},
        {ImporterSettings::configDirKey(), "ConfigDir"},
        {ImporterSettings::encodeRgbKey(), "EncodeRGB"},
        {ImporterSettings::f0Key(), "F0"},
        {ImporterSettings::flakeTextureAlKey(), "FlakeTextureAL"},
        {ImporterSettings::flakeTextureSizeKey(), "FlakeTextureSize"},
        {ImporterSettings::flakeTextureThetaICompKey(), "FlakeTextureThetaIComp"},
        {ImporterSettings::iorKey(), "IOR"},
        {ImporterSettings::representationKey(), "Representation"},
        {ImporterSettings::roughnessKey(), "Roughness"},
        {ImporterSettings::spatialFitExperimentalKey(), "SpatialFitExperimental"},
        {ImporterSettings::spatialFitPreferClusterFitterKey(), "SpatialFitPreferClusterFitter"},
        {ImporterSettings::spatialFitPreferLegacyFitterKey(), "SpatialFitPreferLegacyFitter"},
        {ImporterSettings::specularCoefficientKey(), "SpecularCoefficient"},
        {ImporterSettings::translucentThicknessKey(), "TranslucentThickness"},
        {ImporterSettings::whiteBackingKey(), "WhiteBacking"},
        {kPatchSizeKey, "PatchSize"},
        {kDebugDirKey, "DebugDir"},
    };
    // One side is a std::string, so the characters are compared and not the pointers.
    for (const auto& [key, text] : rows) EXPECT_EQ(key, text);
}

TEST(ImporterSettingsTest, RepresentationTypeNames) {
    const wchar_t* names[] = {L"SVBRDF", L"BRDF", L"PlanarBRDF", L"Carpaint", L"Translucent", L"Color", L"SVBSDF"};
    // Checks the mapping both ways: number 2 gives "PlanarBRDF", and "PlanarBRDF" gives 2 again.
    // The position in the table is the number, so a new kind put in the middle would shift the
    // ones after it.
    for (int index = 0; index < 7; ++index) {
        RepresentationType type;
        type.assign(static_cast<ERepresentationTypeBase::value_type>(index));
        EXPECT_EQ(type.wstring(), names[index]);
        EXPECT_EQ(RepresentationType(names[index]).value(), index);
    }
    RepresentationType beyond;
    // 7 is one past the last name. Assigning it does not throw here but leaves the type unset, so
    // isSet() has to be asked after a number from outside is assigned.
    beyond.assign(static_cast<ERepresentationTypeBase::value_type>(7));
    EXPECT_FALSE(beyond.isSet());
}

// A source that accepts settings naming its own representation, and records its deletion.
class TestSource : public MaterialSource {
public:
    // The source is a settings store itself, so it writes its own representation into it, once as
    // the current value and once as the single choice.
    TestSource(std::wstring name, bool* deleted) : MaterialSource(std::move(name)), m_deleted(deleted) {
        setValue(representationKey(), std::wstring(L"SVBRDF"));
        choicesRef(representationKey()).push_back(std::wstring(L"SVBRDF"));
    }
    // Writes through the pointer, so the flag must still exist when the source is destroyed.
    ~TestSource() override { *m_deleted = true; }

    // Compares two optionals. Settings without a representation give an empty one, which does not
    // equal L"SVBRDF", so they are refused; other keys play no part.
    bool acceptsSettings(const ImporterSettings& settings) const override {
        return settings.get(representationKey()) == get(representationKey());
    }
    std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter*) override { return nullptr; }

private:
    // Not owned; it points to a local variable of the test.
    bool* m_deleted;
};

TEST(MaterialSourceTest, NameSettingsAndDeletionThroughTheBase) {
    bool deleted = false;
    // Held through the base class on purpose of this check: the flag is set only if deleting a
    // MaterialSource pointer reaches the derived destructor.
    std::unique_ptr<MaterialSource> source = std::make_unique<TestSource>(L"Müller Blau", &deleted);
    EXPECT_EQ(source->getName(), L"Müller Blau");
    // A source can be passed where settings are expected, and it has to accept its own.
    EXPECT_TRUE(source->acceptsSettings(*source));
    ImporterSettings other;
    EXPECT_FALSE(source->acceptsSettings(other));
    other.setValue(ImporterSettings::representationKey(), std::wstring(L"SVBRDF"));
    EXPECT_TRUE(source->acceptsSettings(other));
    EXPECT_EQ(source->createImporter(nullptr), nullptr);
    source.reset();
    EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace KORVELT::import
