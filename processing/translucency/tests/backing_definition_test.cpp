/*
 * Checks that a backing's reflectance survives the trip between three forms: XML elements, a
 * record of float scales with their spectra, and the Cook-Torrance models used for shading. Small
 * helpers parse text into a record and look up attributes and text in a written DOM, so results
 * can be compared exactly. The first tests cover the record alone, including failures, defaults
 * and zero spectra. The later ones cover the black-and-white definition, which keeps a record and
 * a model for each colour and builds a placed backing from them, and the perfectly diffuse
 * definition, which refuses these operations.
 */
#include "processing/translucency/backing_definition.h"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include "processing/metadata/xml_helpers.h"
#include "processing/translucency/measured_brdf_two_color_back.h"
#include "processing/translucency/sample_geometry_definition.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using CookTorranceModel = brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>;

// Factor between a record's specular scale and its model. A record with specular 0.25 and a
// spectrum value of 0.5 gives a model value of 0.5 * 0.25 * pi/4, about 0.098. The diffuse part
// has no such factor.
constexpr double kQuarterPi = 3.14159265358979323846 / 4.0;

// Builds the two Eigen vectors element by element from the lists. Callers give one value per
// wavelength, so both lists have the same length.
ov::Spectrum spectrum(std::initializer_list<float> wavelengths, std::initializer_list<float> values) {
    Eigen::VectorXf w(static_cast<Eigen::Index>(wavelengths.size()));
    Eigen::VectorXf v(static_cast<Eigen::Index>(values.size()));
    Eigen::Index i = 0;
    for (float x : wavelengths) w[i++] = x;
    i = 0;
    for (float x : values) v[i++] = x;
    return ov::Spectrum(w, v);
}

// Copies into a std::vector so that EXPECT_EQ can compare spectra of different lengths and print
// their elements. Eigen's own comparison asserts that the sizes match.
std::vector<float> valuesOf(const Eigen::VectorXf& v) { return std::vector<float>(v.data(), v.data() + v.size()); }

// The document stays in a local because it owns the nodes that readXML walks. Exceptions from
// readXML pass through to the caller, which ReadingFailures depends on.
BackingReflectance readRecord(const std::string& text) {
    const XmlDocPtr document = xml::parseXmlString(text);
    BackingReflectance record;
    record.readXML(xml::getRootElement(document));
    return record;
}

// Follows a slash-separated path of child tags and reads an attribute of the element it ends at.
// The two fallback texts differ, so a failed comparison shows whether the element or just its
// attribute was not there.
std::wstring attribute(const xercesc::DOMElement* element, const std::wstring& path, const std::wstring& name) {
    const xercesc::DOMElement* e = element;
    std::size_t start = 0;
    while (e != nullptr && start < path.size()) {
        // The last step has no slash, so find gives npos and min cuts it to the path's length. For
        // "reflectance/brdf" the steps are [0, 11) and [12, 16); start then becomes 17 and the
        // loop ends.
        const std::size_t end = std::min(path.find(L'/', start), path.size());
        e = xml::findChildElement(e, path.substr(start, end - start));
        start = end + 1;
    }
    return e == nullptr ? L"<missing>" : xml::getAttribute(e, name, L"<absent>");
}

// Descends one or two levels; an empty second tag stops at the first. An element without text
// gives an empty string, which differs from "<missing>", so tests can tell an empty element from
// one that was not written.
std::wstring textAt(const xercesc::DOMElement* element, const std::wstring& first, const std::wstring& second) {
    const xercesc::DOMElement* e = xml::findChildElement(element, first);
    if (e != nullptr && !second.empty()) e = xml::findChildElement(e, second);
    return e == nullptr ? L"<missing>" : xml::getText(e, false);
}

// Used to prove that writing reuses an existing child: a second element with the same tag would
// raise the count above 1.
int childCount(const xercesc::DOMElement* element, const std::wstring& tag) {
    std::list<xercesc::DOMElement*> found;
    xml::findChildElements(element, found, tag);
    return static_cast<int>(found.size());
}

// The spectrum has mean 1, so the scales in brdf are also the means of the scaled spectra, up to
// pi/4 for specular. The capital letter in Reflectance is deliberate input: reading has to find
// the tag despite its case.
const char* const kWithoutSpecular = R"(<white>
  <Reflectance>
    <brdf F0="0.04" diffuse="0.8" specular="0.25" spread="0.3"/>
    <wavelengths>400 550 700</wavelengths>
    <spectrum>0.5 1 1.5</spectrum>
  </Reflectance>
</white>)";

// With no specular child, the specular spectrum takes both the wavelengths and the values of the
// diffuse one, while the specular scale still comes from the brdf attribute.
TEST(BackingReflectance, WithoutSpecularChildTheDiffuseSpectrumIsCopiedAndWrittenBack) {
    const BackingReflectance record = readRecord(kWithoutSpecular);
    EXPECT_EQ(record.F0, 0.04f);
    EXPECT_EQ(record.diffuse, 0.8f);
    EXPECT_EQ(record.specular, 0.25f);
    EXPECT_EQ(record.spread, 0.3f);
    EXPECT_EQ(valuesOf(record.diffuseSpectrum.values), (std::vector<float>{0.5f, 1.0f, 1.5f}));
    EXPECT_EQ(valuesOf(record.specularSpectrum.wavelengths), (std::vector<float>{400.0f, 550.0f, 700.0f}));
    EXPECT_EQ(valuesOf(record.specularSpectrum.values), (std::vector<float>{0.5f, 1.0f, 1.5f}));

    // The written form is not the input form: tags are lower case, and the copied specular
    // spectrum now gets an element of its own.
    const XmlDocPtr out = xml::createDocument(L"white");
    xercesc::DOMElement* root = xml::getRootElement(out);
    record.writeXML(root);
    EXPECT_EQ(textAt(root, L"reflectance", L"wavelengths"), L"400 550 700");
    EXPECT_EQ(textAt(root, L"reflectance", L"spectrum"), L"0.5 1 1.5");
    // Specular sits one level deeper than textAt can reach from the root, so the search starts
    // again from the reflectance element.
    const xercesc::DOMElement* reflectance = xml::findChildElement(root, L"reflectance");
    EXPECT_EQ(textAt(reflectance, L"specular", L"wavelengths"), L"400 550 700");
    EXPECT_EQ(textAt(reflectance, L"specular", L"spectrum"), L"0.5 1 1.5");
    EXPECT_EQ(attribute(root, L"reflectance/brdf", L"F0"), L"0.04");
    EXPECT_EQ(attribute(root, L"reflectance/brdf", L"spread"), L"0.3");
}

// The brdf element gives spread alone, so the other three fields must keep the values of a newly
// made record: 0 for both scales and 1 for F0. The specular child has two samples against one
// diffuse sample, which shows that the two spectra need not share wavelengths.
TEST(BackingReflectance, AbsentAttributesKeepTheirValues) {
    const BackingReflectance record = readRecord(R"(<w><reflectance><brdf spread="0.7"/>
        <wavelengths>500</wavelengths><spectrum>1</spectrum>
        <specular><wavelengths>500 600</wavelengths><spectrum>0.25 0.5</spectrum></specular>
        </reflectance></w>)");
    EXPECT_EQ(record.diffuse, 0.0f);
    EXPECT_EQ(record.specular, 0.0f);
    EXPECT_EQ(record.F0, 1.0f);
    EXPECT_EQ(record.spread, 0.7f);
    EXPECT_EQ(valuesOf(record.specularSpectrum.values), (std::vector<float>{0.25f, 0.5f}));
}

// The cases follow the order in which reading asks for its parts: reflectance, brdf, wavelengths,
// spectrum, then the same two inside specular. The last case shows that an empty specular child is
// an error, although leaving the child out is allowed.
TEST(BackingReflectance, ReadingFailures) {
    struct Case {
        const char* xml;
        const char* message;
    } cases[] = {
        {"<w/>", "Cannot find reflectance tag for black and white backing"},
        {"<w><reflectance><wavelengths>1</wavelengths><spectrum>1</spectrum></reflectance></w>",
         "Cannot find brdf tag for black and white backing"},
        {"<w><reflectance><brdf/><spectrum>1</spectrum></reflectance></w>", "Cannot find wavelengths tag"},
        {"<w><reflectance><brdf/><wavelengths>1</wavelengths></reflectance></w>", "Cannot find spectrum tag"},
        {"<w><reflectance><brdf/><wavelengths>1</wavelengths><spectrum>x</spectrum></reflectance></w>",
         "Meta data interpretation error: can't read floats"},
        {"<w><reflectance><brdf/><wavelengths>1</wavelengths><spectrum>1</spectrum><specular/></reflectance></w>",
         "Cannot find wavelengths tag"},
    };
    // The message is compared as well as the type, since each failure throws the same
    // std::runtime_error. An exception of another type is not caught here and fails the test.
    for (const Case& c : cases) {
        try {
            readRecord(c.xml);
            ADD_FAILURE() << "no exception for " << c.xml;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.xml;
        }
    }

    // What was read before the failure stays read.
    const XmlDocPtr document = xml::parseXmlString(
        R"(<w><reflectance><brdf F0="0.5"/><wavelengths>1 2</wavelengths><spectrum>3 4</spectrum><specular/></reflectance></w>)");
    // Reading writes straight into the record and does not roll back. F0 and the diffuse values 3
    // and 4 are in place before the empty specular child makes it throw, so a caller that catches
    // the error holds a partly filled record.
    BackingReflectance record;
    EXPECT_THROW(record.readXML(xml::getRootElement(document)), std::runtime_error);
    EXPECT_EQ(record.F0, 0.5f);
    EXPECT_EQ(valuesOf(record.diffuseSpectrum.values), (std::vector<float>{3.0f, 4.0f}));
}

// Pins the defaults as text. Empty diffuse spectra still produce wavelengths and spectrum elements
// with no text, whereas an empty specular spectrum produces no element.
TEST(BackingReflectance, DefaultRecordWritesDefaultsAndNoSpecular) {
    const XmlDocPtr out = xml::createDocument(L"w");
    xercesc::DOMElement* root = xml::getRootElement(out);
    BackingReflectance().writeXML(root);
    EXPECT_EQ(attribute(root, L"reflectance/brdf", L"F0"), L"1");
    EXPECT_EQ(attribute(root, L"reflectance/brdf", L"diffuse"), L"0");
    EXPECT_EQ(attribute(root, L"reflectance/brdf", L"specular"), L"0");
    EXPECT_EQ(attribute(root, L"reflectance/brdf", L"spread"), L"0.5");
    EXPECT_EQ(textAt(root, L"reflectance", L"wavelengths"), L"");
    EXPECT_EQ(textAt(root, L"reflectance", L"spectrum"), L"");
    EXPECT_EQ(childCount(xml::findChildElement(root, L"reflectance"), L"specular"), 0);
}

// The old lists are longer than the new ones, so any leftover text would show: four wavelengths
// must become exactly "450 650". The unknown attribute extra must survive, which means that the
// brdf element is updated in place and not rebuilt.
TEST(BackingReflectance, WritingOverExistingChildrenReplacesTheirValues) {
    const XmlDocPtr document = xml::parseXmlString(R"(<w><reflectance><brdf F0="9" extra="kept"/>
        <wavelengths>1 2 3 4</wavelengths><spectrum>5 6 7 8</spectrum>
        <specular><wavelengths>1</wavelengths><spectrum>2</spectrum></specular></reflectance></w>)");
    xercesc::DOMElement* root = xml::getRootElement(document);
    BackingReflectance record;
    record.diffuseSpectrum = spectrum({450.0f, 650.0f}, {0.1f, 0.2f});
    record.specularSpectrum = spectrum({450.0f}, {1.25f});
    record.F0 = 0.02f;
    record.writeXML(root);
    EXPECT_EQ(childCount(root, L"reflectance"), 1);
    const xercesc::DOMElement* reflectance = xml::findChildElement(root, L"reflectance");
    for (const wchar_t* tag : {L"brdf", L"wavelengths", L"spectrum", L"specular"})
        EXPECT_EQ(childCount(reflectance, tag), 1) << tag;
    EXPECT_EQ(attribute(root, L"reflectance/brdf", L"F0"), L"0.02");
    EXPECT_EQ(attribute(root, L"reflectance/brdf", L"extra"), L"kept");
    EXPECT_EQ(textAt(root, L"reflectance", L"wavelengths"), L"450 650");
    EXPECT_EQ(textAt(root, L"reflectance", L"spectrum"), L"0.1 0.2");
    EXPECT_EQ(textAt(reflectance, L"specular", L"spectrum"), L"1.25");
}

// The model holds spread and F0 as doubles, while the record holds floats. That is why later
// comparisons against a record cast down to float first.
CookTorranceModel makeModel(const ov::Spectrum& diffuse, const ov::Spectrum& specular, double spread, double f0) {
    CookTorranceModel m;
    m.diffuseSpectrum = diffuse;
    m.specularSpectrum = specular;
    m.spread = spread;
    m.F0 = f0;
    return m;
}

// Going to a record splits each model spectrum into a scale, which is its mean, and a normalised
// spectrum. Going back multiplies the two again, so the values agree up to float rounding.
TEST(BackingReflectance, ModelRecordModelRoundTrips) {
    const CookTorranceModel model = makeModel(spectrum({400.0f, 500.0f, 700.0f}, {0.2f, 0.4f, 0.9f}),
                                              spectrum({400.0f, 700.0f}, {0.03f, 0.05f}), 0.35, 0.04);
    const BackingReflectance record = backingReflectanceOf(model);
    // The mean of 0.2, 0.4 and 0.9 is 0.5, and dividing by it leaves a diffuse spectrum of mean 1.
    // The specular spectrum is divided by its mean times pi/4 as well, which leaves a mean of
    // 4/pi.
    EXPECT_FLOAT_EQ(record.diffuse, 0.5f);
    EXPECT_FLOAT_EQ(record.specularSpectrum.values.mean(), static_cast<float>(1.0 / kQuarterPi));
    EXPECT_FLOAT_EQ(record.diffuseSpectrum.values.mean(), 1.0f);
    EXPECT_EQ(record.spread, 0.35f);
    EXPECT_EQ(record.F0, 0.04f);

    CookTorranceModel back;
    applyBackingReflectance(back, record);
    ASSERT_EQ(back.diffuseSpectrum.values.size(), 3);
    ASSERT_EQ(back.specularSpectrum.values.size(), 2);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(back.diffuseSpectrum.values[i], model.diffuseSpectrum.values[i]);
    for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(back.specularSpectrum.values[i], model.specularSpectrum.values[i]);
    EXPECT_EQ(valuesOf(back.specularSpectrum.wavelengths), (std::vector<float>{400.0f, 700.0f}));
    EXPECT_FLOAT_EQ(static_cast<float>(back.spread), 0.35f);
    EXPECT_FLOAT_EQ(static_cast<float>(back.F0), 0.04f);

    // The target starts with empty spectra and other numbers so that each of the four parameters
    // has to be copied. This is model to model with no rescaling, hence the exact comparisons.
    CookTorranceModel target = makeModel({}, {}, 1.0, 1.0);
    copyBackingParameters(target, back);
    EXPECT_EQ(valuesOf(target.diffuseSpectrum.values), valuesOf(back.diffuseSpectrum.values));
    EXPECT_EQ(valuesOf(target.specularSpectrum.values), valuesOf(back.specularSpectrum.values));
    EXPECT_EQ(target.spread, back.spread);
    EXPECT_EQ(target.F0, back.F0);
}

// The specular spectrum read here has mean 1, not the 4/pi that backingReflectanceOf produces. The
// model is the same either way, but the scale and spectrum divide it differently: specular goes in
// as 0.25 and comes back as 0.25 * pi/4, about 0.196.
TEST(BackingReflectance, ARecordOfAnotherMeanIsRescaledThroughTheModel) {
    BackingReflectance record = readRecord(kWithoutSpecular);
    CookTorranceModel model;
    applyBackingReflectance(model, record);
    // The last diffuse value is 1.5 * 0.8 = 1.2. The diffuse mean is already 1, so its scale
    // returns unchanged below.
    EXPECT_FLOAT_EQ(model.diffuseSpectrum.values[2], 1.5f * 0.8f);
    EXPECT_FLOAT_EQ(model.specularSpectrum.values[0], 0.5f * static_cast<float>(0.25 * kQuarterPi));
    const BackingReflectance again = backingReflectanceOf(model);
    EXPECT_FLOAT_EQ(again.diffuse, 0.8f);
    EXPECT_FLOAT_EQ(again.diffuseSpectrum.values[0], 0.5f);
    EXPECT_FLOAT_EQ(again.diffuseSpectrum.values.mean(), 1.0f);
    EXPECT_FLOAT_EQ(again.specular, static_cast<float>(0.25 * kQuarterPi));
    EXPECT_FLOAT_EQ(again.specularSpectrum.values.mean(), static_cast<float>(1.0 / kQuarterPi));
}

// A zero (or empty) spectrum has no mean to divide by: scale 0, spectrum as it was, and the
// round trip and the written text carry zeros, never NaN.
TEST(BackingReflectance, ZeroSpectraKeepTheirZeros) {
    // Diffuse is ordinary and specular is zero, so the special case has to be decided for each
    // spectrum separately.
    const CookTorranceModel model =
        makeModel(spectrum({400.0f, 700.0f}, {0.3f, 0.5f}), spectrum({400.0f, 700.0f}, {0.0f, 0.0f}), 0.5, 1.0);
    const BackingReflectance record = backingReflectanceOf(model);
    EXPECT_EQ(record.specular, 0.0f);
    EXPECT_EQ(valuesOf(record.specularSpectrum.values), (std::vector<float>{0.0f, 0.0f}));
    CookTorranceModel back;
    applyBackingReflectance(back, record);
    EXPECT_EQ(valuesOf(back.specularSpectrum.values), (std::vector<float>{0.0f, 0.0f}));

    const XmlDocPtr out = xml::createDocument(L"w");
    record.writeXML(xml::getRootElement(out));
    // Searches the whole serialised document, because a NaN in any attribute or list would appear
    // there as text.
    const std::string text = xml::serializeUtf8(out);
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;

    const BackingReflectance empty = backingReflectanceOf(CookTorranceModel());
    EXPECT_EQ(empty.diffuse, 0.0f);
    EXPECT_EQ(empty.diffuseSpectrum.values.size(), 0);
}

TEST(BlackAndWhiteBackingDefinition, ReadingFindsTheBlackPartAndKeepsAMissingSerial) {
    // The white part sits directly under the root, while the black part is wrapped in its own
    // element. Both documents in this test share this white text.
    const std::string body = R"(<reflectance><brdf diffuse="0.9" specular="0.1"/>
        <wavelengths>400 700</wavelengths><spectrum>1 1</spectrum></reflectance>)";
    BlackAndWhiteBackingDefinition definition;
    definition.name = L"old serial";
    const XmlDocPtr document =
        xml::parseXmlString("<backing>" + body + R"(<Black><reflectance><brdf diffuse="0.05"/>
        <wavelengths>400 700</wavelengths><spectrum>1 1</spectrum></reflectance></Black></backing>)");
    // The root has no serial attribute, so the name set beforehand must remain. The black element
    // is found although it is written with a capital letter.
    definition.readXML(xml::getRootElement(document));
    EXPECT_EQ(definition.name, L"old serial");
    EXPECT_EQ(definition.white.diffuse, 0.9f);
    EXPECT_EQ(definition.black.diffuse, 0.05f);
    // The models are made from the records.
    EXPECT_FLOAT_EQ(definition.whiteModel.diffuseSpectrum.values[0], 0.9f);
    EXPECT_FLOAT_EQ(definition.blackModel.diffuseSpectrum.values[1], 0.05f);
    // White has no specular child, so its specular spectrum is a copy of the diffuse 1 1, scaled
    // by 0.1 * pi/4.
    EXPECT_FLOAT_EQ(definition.whiteModel.specularSpectrum.values[1], static_cast<float>(0.1 * kQuarterPi));

    // Without a black part: the serial and the white record are read, the models stay.
    BlackAndWhiteBackingDefinition partial;
    // The element blackish makes sure that the tag is matched as a whole and not by its beginning.
    const XmlDocPtr noBlack =
        xml::parseXmlString(R"(<backing serial="S-17">)" + std::string(body) + "<blackish/></backing>");
    try {
        partial.readXML(xml::getRootElement(noBlack));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot find black part of backing definition in XML");
    }
    EXPECT_EQ(partial.name, L"S-17");
    EXPECT_EQ(partial.white.diffuse, 0.9f);
    // The models are built after both records have been read. A failure at the black part
    // therefore leaves a filled white record beside an empty white model.
    EXPECT_TRUE(partial.whiteModel.diffuseSpectrum.isEmpty());
}

// The name has a non-ASCII letter to check the encoding, and the black model has a zero specular
// spectrum to carry that case through the file as well.
TEST(BlackAndWhiteBackingDefinition, SetModelsWriteAndReadBack) {
    BlackAndWhiteBackingDefinition definition;
    definition.name = L"serial \u00e9 7";
    definition.setWhite(makeModel(spectrum({400.0f, 550.0f, 700.0f}, {0.8f, 0.85f, 0.9f}),
                                  spectrum({400.0f, 700.0f}, {0.02f, 0.03f}), 0.3, 0.04));
    definition.setBlack(makeModel(spectrum({400.0f, 700.0f}, {0.04f, 0.05f}),
                                  spectrum({400.0f, 700.0f}, {0.0f, 0.0f}), 0.6, 1.0));
    EXPECT_FLOAT_EQ(definition.white.diffuse, 0.85f);
    // Exact equality with the double 0.3 shows that setWhite keeps the model as given. Rebuilt
    // from the float record, the spread would differ from 0.3 in its last digits.
    EXPECT_EQ(definition.whiteModel.spread, 0.3);

    // An empty black element is already present, and writing must fill it instead of adding a
    // second one.
    const XmlDocPtr document = xml::parseXmlString("<backing><black/></backing>");
    xercesc::DOMElement* root = xml::getRootElement(document);
    definition.writeXML(root);
    EXPECT_EQ(childCount(root, L"black"), 1);
    const std::string text = xml::serializeUtf8(document);

    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("backing-" + std::to_string(::getpid()) + ".xml");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // xpath opens the file.
    std::ofstream(file, std::ios::binary) << text;
    using test_support::xpath;
    EXPECT_EQ(xpath(file, "string(/backing/@serial)"), "serial \u00e9 7");
    EXPECT_EQ(xpath(file, "count(/backing/black)"), "1");
    EXPECT_EQ(xpath(file, "string(/backing/reflectance/brdf/@spread)"), "0.3");
    EXPECT_EQ(xpath(file, "string(/backing/black/reflectance/brdf/@spread)"), "0.6");
    EXPECT_EQ(xpath(file, "string(/backing/black/reflectance/brdf/@specular)"), "0");
    EXPECT_EQ(xpath(file, "count(/backing/reflectance/specular)"), "1");
    EXPECT_EQ(xpath(file, "string(/backing/black/reflectance/wavelengths)"), "400 700");
    std::filesystem::remove(file);

    BlackAndWhiteBackingDefinition back;
    // The parsed document is a temporary too, but it lives until the full expression ends, which
    // covers the whole of readXML.
    back.readXML(xml::getRootElement(xml::parseXmlString(text)));
    EXPECT_EQ(back.name, definition.name);
    // Records are compared exactly, since the float text written must read back to the same float.
    for (const auto& [a, b] : {std::pair{&back.white, &definition.white}, std::pair{&back.black, &definition.black}}) {
        EXPECT_EQ(a->diffuse, b->diffuse);
        EXPECT_EQ(a->specular, b->specular);
        EXPECT_EQ(a->spread, b->spread);
        EXPECT_EQ(a->F0, b->F0);
        EXPECT_EQ(valuesOf(a->diffuseSpectrum.wavelengths), valuesOf(b->diffuseSpectrum.wavelengths));
        EXPECT_EQ(valuesOf(a->diffuseSpectrum.values), valuesOf(b->diffuseSpectrum.values));
        EXPECT_EQ(valuesOf(a->specularSpectrum.values), valuesOf(b->specularSpectrum.values));
    }
    // The models agree just approximately: the one read back is multiplied out from its record,
    // while the original was stored directly.
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(back.whiteModel.diffuseSpectrum.values[i], definition.whiteModel.diffuseSpectrum.values[i]);
    EXPECT_EQ(valuesOf(back.blackModel.specularSpectrum.values), (std::vector<float>{0.0f, 0.0f}));
}

// The spectra are flat, so the value in a channel does not depend on which wavelength that channel
// stands for.
TEST(BlackAndWhiteBackingDefinition, CreateBackingPlacesTheMeasuredBack) {
    BlackAndWhiteBackingDefinition definition;
    definition.setWhite(makeModel(spectrum({400.0f, 700.0f}, {0.9f, 0.9f}), spectrum({400.0f, 700.0f}, {0.1f, 0.1f}),
                                  0.3, 0.04));
    definition.setBlack(makeModel(spectrum({400.0f, 700.0f}, {0.05f, 0.05f}),
                                  spectrum({400.0f, 700.0f}, {0.0f, 0.0f}), 0.3, 0.04));
    const SpectralConfig config{false, 4, 400.0f, 700.0f};

    Pose identity;
    identity.translation = {1.0, 2.0, 3.0};
    // A quarter turn about x: normal (0, -1, 0), first axis unchanged.
    Pose turned;
    // Row by row, this matrix sends z to its third column, (0, -1, 0), and leaves x where it was.
    turned.rotation = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    struct Case {
        const Pose* pose;
        Vector3d normal;
        Vector3d axisU;
    } cases[] = {{&identity, {0, 0, 1}, {1, 0, 0}}, {&turned, {0, -1, 0}, {1, 0, 0}}};
    for (const Case& c : cases) {
        const std::shared_ptr<Backing> backing = definition.createBacking(config, *c.pose);
        // createBacking returns the base type. The ASSERT on the next line ends the test before a
        // failed cast could be dereferenced.
        const auto* back = dynamic_cast<const MeasuredBRDFTwoColorBack*>(backing.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->channelCount, 4);
        EXPECT_EQ(back->position, (Vector3d{c.pose->translation[0], c.pose->translation[1], c.pose->translation[2]}));
        EXPECT_EQ(back->normal, c.normal);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back->axisU[k], c.axisU[k], 1e-15);
        // White where v >= 0.
        EXPECT_NEAR(back->modelP.diffuse.values[2], 0.9f, 1e-6);
        EXPECT_NEAR(back->modelN.diffuse.values[2], 0.05f, 1e-6);
    }
}

// The definition is given a reflectance first, so the refusal does not come from missing data.
TEST(PerfectlyDiffuseBackingDefinition, HasNoXmlAndNoBacking) {
    PerfectlyDiffuseBackingDefinition definition;
    definition.reflectance = spectrum({400.0f, 700.0f}, {0.5f, 0.5f});
    const XmlDocPtr document = xml::createDocument(L"backing");
    // Takes any callable and demands std::logic_error with this exact text. A std::runtime_error,
    // which the other definitions throw for bad input, is not caught here and would fail the test.
    const auto expectLogicError = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "not available for perfectly diffuse backings");
        }
    };
    expectLogicError([&] { definition.readXML(xml::getRootElement(document)); });
    expectLogicError([&] { definition.writeXML(xml::getRootElement(document)); });
    expectLogicError([&] { definition.createBacking(SpectralConfig{false, 3, 400.0f, 700.0f}, Pose{}); });
}

}  // namespace
}  // namespace KORVELT::translucency
