// The spectro importer front end over measurements built in memory: unique names, the classes
// offered and the kind names asked, splitting by illumination, unreadable measurements, the
// classification table, combining samples and the grey-image test.
#include "processing/import/spectro_importer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "libs/image/image.h"
#include "processing/import/tests/spectro_test_support.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

using namespace test;

// The defaulted comparison lets a test compare whole lists, so a wrong order or an extra source
// fails as well as a wrong name.
struct Offered {
    std::wstring name;
    std::wstring representationClass;
    bool operator==(const Offered&) const = default;
};

// A source of another type is listed with the class "?", so it shows up as a mismatch in the
// comparison instead of a null dereference here.
std::vector<Offered> offered(const std::vector<std::shared_ptr<MaterialSource>>& sources) {
    std::vector<Offered> out;
    for (const auto& source : sources) {
        auto* spectro = dynamic_cast<SpectroMaterialSource*>(source.get());
        out.push_back({source->getName(), spectro != nullptr ? spectro->getRepresentationClass().wstring() : L"?"});
    }
    return out;
}

class SpectroImporterTest : public ::testing::Test {
protected:
    // Replaces the importer's measurement source on each call, so one test can run several lists.
    // The path serves only as text for the messages, because the entries come from memory. A null
    // filter or count is passed on as it is.
    std::vector<std::shared_ptr<MaterialSource>> run(std::vector<std::shared_ptr<m::AnyMeasurement>> entries,
                                                     MaterialSourceFilter* filter, std::size_t* count = nullptr) {
        importer.source = std::make_shared<TestMeasurementSource>(std::move(entries));
        return importer.getMaterialSources(L"/in/file.cxf", filter, nullptr, count);
    }

    TestSpectroImporter importer;
    utils::test::LogCapture capture{L"import"};
    // With its accepted list left as constructed it lets all kinds through and notes each kind
    // name it is asked about. Tests that check a second run's questions use a filter of their own.
    RecordingFilter all;
};

// The second Panel becomes Panel_2 and the third Panel_3. The fourth is really called Panel_2,
// which is taken by then, so the suffix is added to its full name and gives Panel_2_2. Earlier
// entries keep their names; only later ones give way.
TEST_F(SpectroImporterTest, NamesAreMadeUniqueInOrder) {
    // Starts at a wrong value, so the check for 4 shows that the count was written and not added
    // to.
    std::size_t count = 99;
    const auto sources = run({singleAngleMeasurement(L"Panel"), singleAngleMeasurement(L"Panel"),
                              singleAngleMeasurement(L"Panel"), singleAngleMeasurement(L"Panel_2")},
                             &all, &count);
    EXPECT_EQ(offered(sources), (std::vector<Offered>{{L"Panel", L"SVBRDF"},
                                                      {L"Panel_2", L"SVBRDF"},
                                                      {L"Panel_3", L"SVBRDF"},
                                                      {L"Panel_2_2", L"SVBRDF"}}));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(all.asked, std::vector<std::string>(4, "SpectroImport_SingleAngle_BRDF"));
}

TEST_F(SpectroImporterTest, AMultiAngleMeasurementIsOfferedAsBothClassesSvbrdfFirst) {
    const auto sources = run({multiAngleMeasurement(L"Red")}, &all);
    // Both sources carry the plain name: names are made unique between measurements, not between
    // the classes offered for one measurement.
    EXPECT_EQ(offered(sources), (std::vector<Offered>{{L"Red", L"SVBRDF"}, {L"Red", L"DodAzuze2"}}));
    EXPECT_EQ(all.asked, (std::vector<std::string>{"SpectroImport_MultiAngle_BRDF", "SpectroImport_MultiAngle_CPA2"}));

    // The filter is asked for each class separately, so refusing the first kind drops that source
    // and leaves the other one of the same measurement.
    RecordingFilter onlyCpa2;
    onlyCpa2.accepted = {"SpectroImport_MultiAngle_CPA2"};
    EXPECT_EQ(offered(run({multiAngleMeasurement(L"Red")}, &onlyCpa2)), (std::vector<Offered>{{L"Red", L"DodAzuze2"}}));
}

TEST_F(SpectroImporterTest, IlluminationsSplitInEnumerationOrderWithTheGlossSampleInEach) {
    using I = m::StandardIlluminationBase;
    // An illumination given as a spectrum matches no standard one and ends up in the part called
    // Custom.
    const SamplePtr custom = reflectanceAt(45, fixtures::flatSpectrum(3, 1.0f));
    const SamplePtr m2 = reflectanceAt(45, standard(I::M2_UVExcluded));
    const SamplePtr gloss = glossSample();
    const SamplePtr m1 = reflectanceAt(45, standard(I::M1_Daylight));
    std::size_t count = 0;
    // The samples are given in the order custom, M2, gloss, M1, so the expected order of the parts
    // can't come from the input order. The standard illuminations come first and Custom last.
    const auto sources = run({measurement(singleAngle(), L"Panel", {custom, m2, gloss, m1})}, &all, &count);
    EXPECT_EQ(count, 3u) << "every part counts";
    ASSERT_EQ(offered(sources), (std::vector<Offered>{{L"Panel M1_Daylight", L"SVBRDF"},
                                                      {L"Panel M2_UVExcluded", L"SVBRDF"},
                                                      {L"Panel Custom", L"SVBRDF"}}));
    // The gloss sample belongs to no illumination and is repeated in each part. It stands last
    // even in the M1 part, although it came before m1 in the input.
    const std::vector<SamplePtr> expected[] = {{m1, gloss}, {m2, gloss}, {custom, gloss}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& part = dynamic_cast<SpectroMaterialSource&>(*sources[i]).getMeasurement();
        ASSERT_EQ(part->getSamples().size(), 2u);
        // Pointers are compared, not values: the parts share the original samples, so a change to
        // a sample would show in the source measurement too.
        for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(part->getSamples()[k].get(), expected[i][k].get()) << i;
        // Only the name gets the illumination suffix; the identifier stays that of the measurement
        // that was split.
        EXPECT_EQ(part->getIdentifier(), L"id-Panel") << "a clone of the measurement";
    }
    // Each part holds one reflectance and the gloss sample, so each is asked under the gloss kind.
    EXPECT_EQ(all.asked, std::vector<std::string>(3, "SpectroImport_SingleAngleGloss_BRDF"));

    const MeasurementPtr one = measurement(singleAngle(), L"One", {m1, gloss});
    // With a single illumination the very same pointer comes back and the name gets no suffix. The
    // gloss sample does not count as a second illumination.
    const auto unsplit = splitByIllumination(one);
    ASSERT_EQ(unsplit.size(), 1u);
    EXPECT_EQ(unsplit[0], one) << "one illumination leaves the measurement itself";
}

TEST_F(SpectroImporterTest, SphereMeasurementsAndTheirKinds) {
    // Empty sources together with an empty asked list mean that the measurement fits no class, so
    // the filter was not consulted at all.
    struct Case {
        const char* what;
        MeasurementPtr measurement;
        std::vector<Offered> sources;
        std::vector<std::string> asked;
    };
    // The pairs are told apart by geometry. Two reflectances with the same sphere geometry are a
    // backing pair, and two that differ in its flag are a specular pair. A third reflectance fits
    // no pair, so nothing is offered.
    const Case cases[] = {
        {"backing pair", measurement(sphereInstrument(), L"Chip", {reflectance(sphereGeometry(true), 0.8f),
                                                                  reflectance(sphereGeometry(true), 0.2f)}),
         {{L"Chip", L"Volumetric"}}, {"SpectroImport_Sphere_Volumetric"}},
        {"reflectance and transmittance",
         measurement(sphereInstrument(), L"Foil", {reflectance(sphereGeometry(true)), transmittance(sphereTransmissionGeometry())}),
         {{L"Foil", L"Volumetric"}}, {"SpectroImport_Sphere_Volumetric"}},
        {"specular pair", measurement(sphereInstrument(), L"Gloss", {reflectance(sphereGeometry(true)),
                                                                    reflectance(sphereGeometry(false))}),
         {{L"Gloss", L"SVBRDF"}}, {"SpectroImport_SingleAngleGloss_BRDF"}},
        {"three reflectances", measurement(sphereInstrument(), L"Odd", {reflectance(sphereGeometry(true)),
                                                                       reflectance(sphereGeometry(true)),
                                                                       reflectance(sphereGeometry(true))}),
         {}, {}},
    };
    for (const Case& c : cases) {
        // A new filter for each case, so that asked holds only this case's questions.
        RecordingFilter filter;
        EXPECT_EQ(offered(run({c.measurement}, &filter)), c.sources) << c.what;
        EXPECT_EQ(filter.asked, c.asked) << c.what;
    }
}

TEST_F(SpectroImporterTest, ANullFilterGivesNothingWhileFilterAcceptsSourceAcceptsAll) {
    std::size_t count = 77;
    // Null means opposite things in the two functions. getMaterialSources returns at once without
    // writing the count, whereas filterAcceptsSource takes null as "no restriction" and accepts
    // even a measurement without samples.
    EXPECT_TRUE(run({multiAngleMeasurement(L"Red")}, nullptr, &count).empty());
    EXPECT_EQ(count, 77u) << "untouched";
    axf::RepresentationClass svbrdf;
    svbrdf.assign(axf::ERepresentationClassBase::SVBRDF);
    EXPECT_TRUE(filterAcceptsSource(svbrdf, *measurement(singleAngle(), L"x", {}), nullptr));
}

TEST_F(SpectroImporterTest, UnreadableMeasurementsAreLoggedAndSkipped) {
    std::size_t count = 0;
    // Skipped entries still use up a position, so the null one is #1 and the unsupported one #2.
    // They are left out of the count and of the naming, which is why the last entry becomes
    // Good_2.
    const auto sources =
        run({singleAngleMeasurement(L"Good"), nullptr,
             std::make_shared<m::UnsupportedMeasurement>(L"Strange", L"format not supported"),
             singleAngleMeasurement(L"Good")},
            &all, &count);
    EXPECT_EQ(offered(sources), (std::vector<Offered>{{L"Good", L"SVBRDF"}, {L"Good_2", L"SVBRDF"}}));
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(capture.has(L"error", L"Cannot read measurement #1 '' in file /in/file.cxf: unreadable entry"))
        << capture.dump();
    EXPECT_TRUE(capture.has(L"error", L"Cannot read measurement #2 'Strange' in file /in/file.cxf: format not supported"))
        << capture.dump();

    // A null measurement source stands for a file that can't be read. Here the count is set to 0,
    // unlike the null filter, which leaves it as it was.
    importer.source = nullptr;
    count = 5;
    EXPECT_TRUE(importer.getMaterialSources(L"/in/missing.cxf", &all, nullptr, &count).empty());
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(capture.has(L"error", L"Cannot read file /in/missing.cxf")) << capture.dump();
}

TEST(SpectroMeasurementTest, ToMeasurementRefusesOtherKinds) {
    // Implements just the AnyMeasurement interface, so it is a valid entry that is not an
    // m::Measurement.
    struct Other : m::AnyMeasurement {
        std::wstring getIdentifier() const override { return L"o"; }
        std::wstring getName() const override { return L"o"; }
        std::uint64_t getNumSamples() const override { return 0; }
    };
    const MeasurementPtr plain = singleAngleMeasurement(L"p");
    // The same object comes back, not a copy.
    EXPECT_EQ(toMeasurement(plain), plain);
    // A null pointer is refused with the same text as a wrong type, so callers need not test for
    // null first.
    for (const std::shared_ptr<m::AnyMeasurement>& other :
         {std::shared_ptr<m::AnyMeasurement>(std::make_shared<Other>()), std::shared_ptr<m::AnyMeasurement>()}) {
        try {
            toMeasurement(other);
            // Reached only when nothing was thrown. An exception that is not a std::runtime_error
            // passes the handler and fails the test by itself.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "measurement has an unexpected type");
        }
    }
}

TEST(SpectroMeasurementTest, ClassificationTable) {
    using I = m::StandardIlluminationBase;
    // A sample of 2 x 2 pixels, which sets the spatial flag. The image has three channels to match
    // the three wavelengths.
    auto spatial = [] {
        ov::Image<float> image(ov::ImageDimensions(2, 2, 1, 3));
        image.fill(0.5f);
        Eigen::VectorXf wavelengths(3);
        wavelengths << 400, 500, 600;
        return SamplePtr(std::make_shared<m::ReflectanceSample>(std::move(image), wavelengths, fixtures::image(2, 2, 1, 1)));
    };
    struct Case {
        const char* what;
        MeasurementPtr measurement;
        // multiAngle, spatial, singleAngle, gloss, specularPair, reflectanceTransmittance, backing, spectral
        const char* flags;
        std::vector<std::wstring> classes;
    };
    // Some rows mark limits. One sample from a multi-angle instrument is not multi-angle, and one
    // joined by a gloss sample isn't either. A specular pair also satisfies the backing pair test
    // (fifth and seventh flags set), yet only SVBRDF is accepted for it. A gloss sample alone is
    // not spectral.
    const Case cases[] = {
        {"multi-angle", multiAngleMeasurement(L"a"), "10000001", {L"SVBRDF", L"DodAzuze2"}},
        {"multi-angle spatial", measurement(multiAngle(), L"a", {reflectanceAt(45), spatial()}), "11000001",
         {L"SVBRDF", L"DodAzuze2"}},
        {"one multi-angle sample", measurement(multiAngle(), L"a", {reflectanceAt(45)}), "00000001", {}},
        {"multi-angle with gloss", measurement(multiAngle(), L"a", {reflectanceAt(45), glossSample()}),
         "00000001", {}},
        {"single angle", singleAngleMeasurement(L"a"), "00100001", {L"SVBRDF"}},
        {"single angle on a sphere", measurement(sphereInstrument(), L"a", {reflectance(sphereGeometry(true))}),
         "00100001", {L"SVBRDF"}},
        {"single angle gloss", measurement(singleAngle(), L"a", {glossSample(), reflectanceAt(45, standard(I::M1_Daylight))}),
         "00010001", {L"SVBRDF"}},
        {"gloss only", measurement(singleAngle(), L"a", {glossSample()}), "00000000", {}},
        {"specular pair", measurement(sphereInstrument(), L"a", {reflectance(sphereGeometry(true)), reflectance(sphereGeometry(false))}),
         "00001011", {L"SVBRDF"}},
        {"reflectance and transmittance",
         measurement(sphereInstrument(), L"a", {reflectance(sphereGeometry(true)), transmittance(sphereTransmissionGeometry())}),
         "00000101", {L"Volumetric"}},
        {"no samples", measurement(sphereInstrument(), L"a", {}), "00000000", {}},
    };
    for (const Case& c : cases) {
        const m::Measurement& x = *c.measurement;
        std::string flags;
        // The order of these calls has to match the flag strings. A new predicate needs a new
        // position in every row above.
        for (bool flag : {isMultiAngle(x), isMultiAngleSpatial(x), isSingleAngle(x), isSingleAngleGloss(x),
                          isSphereSpecularPair(x), isSphereReflectanceTransmittance(x), isSphereBackingPair(x),
                          hasSpectralSample(x)})
            flags += flag ? '1' : '0';
        EXPECT_EQ(flags, c.flags) << c.what;
        std::vector<std::wstring> classes;
        // Walks through all known classes, so a class accepted by mistake appears in the list. The
        // expected lists follow the order of allKnownValues().
        for (const axf::RepresentationClass& k : axf::RepresentationClass::allKnownValues())
            if (acceptsRepresentationClass(k, x)) classes.push_back(k.wstring());
        EXPECT_EQ(classes, c.classes) << c.what;
        // A default-constructed class is unset and must be refused for every measurement in the
        // table.
        EXPECT_FALSE(acceptsRepresentationClass(axf::RepresentationClass(), x)) << c.what;
    }
}

TEST(SpectroMeasurementTest, CombineSamplesNamesTheClones) {
    // reflectanceAt gives a sample that is read-only here, so the name is set on a clone.
    std::shared_ptr<m::Sample> explicitName = reflectanceAt(45)->clone().get();
    explicitName->setName(L"front");
    const MeasurementPtr a = measurement(singleAngle(), L"A", {SamplePtr(explicitName), glossSample()});
    const MeasurementPtr b = measurement(singleAngle(), L"", {SamplePtr(explicitName)});
    // The geometry has an empty name and the sample has none of its own, so only the measurement's
    // name is left to use.
    const MeasurementPtr c = measurement(singleAngle(), L"C", {reflectance(spotUnder(45, m::Illumination(), L""))});

    // A clone's name is the sample's name, a slash and its measurement's name, with the slash left
    // out when either is empty. So front in A gives front/A, front in the unnamed b stays front,
    // and the unnamed sample in C becomes C. The empty function passed as the predicate keeps all
    // samples.
    const MeasurementPtr combined = combineSamples({a, b, c}, {}, L"All");
    EXPECT_EQ(combined->getName(), L"All");
    EXPECT_EQ(&combined->getInstrument(), &a->getInstrument()) << "the first one's shared instrument";
    std::vector<std::wstring> names;
    for (const m::Sample& s : *combined) names.push_back(s.getName());
    // The gloss sample takes its geometry's name; the sample of C has none at all.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"front/A", L"60\u00B0/A", L"front", L"C"}));
    EXPECT_NE(&combined->getSample(0), &a->getSample(0)) << "clones";
    EXPECT_EQ(a->getSample(0).getName(), L"front") << "the originals keep their names";

    // The predicate returns true for samples to keep. Of the two samples in a, the gloss one is
    // dropped.
    const MeasurementPtr reflectanceOnly =
        combineSamples({a}, [](const m::Sample& s) { return dynamic_cast<const m::GlossSample*>(&s) == nullptr; }, L"R");
    EXPECT_EQ(reflectanceOnly->getNumSamples(), 1u);

    struct Refused {
        std::vector<MeasurementPtr> list;
        const char* text;
    };
    // The first list has no first measurement to take an instrument from. In the second, D has no
    // samples at all and is still refused, so the instruments are compared for the measurements
    // and not for the samples combined.
    for (const Refused& r : {Refused{{}, "cannot combine samples of empty measurement list"},
                             Refused{{a, measurement(singleAngle(L"other"), L"D", {})},
                                     "cannot combine samples from different instruments"}}) {
        try {
            combineSamples(r.list, {}, L"x");
            ADD_FAILURE() << r.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.text);
        }
    }
}

TEST(SpectroMeasurementTest, GreyImages) {
    // Makes an image one pixel high whose width follows from the list: six values over three
    // channels give two pixels. The list length has to be a multiple of the channel count, or the
    // copy would not fit.
    auto image = [](std::uint64_t channels, std::vector<float> values) {
        ov::Image<float> out(ov::ImageDimensions(values.size() / channels, 1, 1, channels));
        std::copy(values.begin(), values.end(), out.data());
        return out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        ov::Image<float> image;
        bool grey;
    };
    // The tolerance is 1/256, which a float holds exactly, so the fourth row sits right on the
    // limit and shows that the limit is included. Its outer channels are 2/256 apart, so channels
    // are not compared pairwise. In the next row 0.21 differs from 0.2 by about 0.01, which is too
    // much. NaN must count as not grey, and so must an image without data.
    const Case cases[] = {
        {"no data", ov::Image<float>(), false},
        {"one channel", image(1, {0.1f, 0.9f}), true},
        {"equal channels", image(3, {0.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.2f}), true},
        {"within the tolerance", image(3, {0.5f, 0.5f + 0.00390625f, 0.5f - 0.00390625f}), true},
        {"beyond it in the second pixel", image(3, {0.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.21f}), false},
        {"NaN", image(3, {0.5f, nan, 0.5f}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isGreyImage(c.image, 0.00390625f), c.grey) << c.what;
}

}  // namespace
}  // namespace KORVELT::import
