/*
 * Checks how a translucent material is read from XML, and the spectrum reader beneath it. The
 * helpers wrap a fragment in a root element, parse it and hand back either the filled material or
 * the text of the error. The tests then compare defaults, full descriptions, name matching,
 * failures and copies against exact values. A material can also be read on top of an existing one,
 * which the copy test relies on.
 */
#include "processing/translucency/translucent_material.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include "axf/resource/resource.h"
#include "libs/color/spectrum.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/translucency/spectrum_xml.h"

namespace KORVELT::translucency {
namespace {

using axf::resource::ColorSpec;

// Copies the channel values into a vector, so that one comparison checks their number as well as
// each value.
std::vector<float> valuesOf(const axf::resource::UniformColor& color) {
    return std::vector<float>(color.getValue().data(), color.getValue().data() + color.getValue().size());
}

// Reads the material from a document whose root holds `body`; the document stays alive
// through the returned pointer.
TranslucentMaterial readMaterial(const std::string& body, TranslucentMaterial material = {}) {
    const XmlDocPtr document = xml::parseXmlString("<material>" + body + "</material>");
    // Reads on top of the material passed in: entries the body lacks keep the values that material
    // came with.
    material.readXML(xml::getRootElement(document));
    return material;
}

// Gives the message of the failed read. A read that succeeds yields "no error", which no expected
// message equals, so a missing failure shows up as a mismatch.
std::string readError(const std::string& body) {
    try {
        readMaterial(body);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// The name attribute is pasted straight after the tag name, so it must bring its own leading
// blank; an empty string makes a coefficient without a name.
std::string coefficient(const std::string& nameAttribute, const std::string& wavelengths,
                        const std::string& values) {
    return "<coefficient" + nameAttribute + "><wavelengths>" + wavelengths + "</wavelengths><spectrum>" + values +
           "</spectrum></coefficient>";
}

void expectDefaultColour(const axf::resource::UniformColor& color) {
    EXPECT_EQ(color.getValue().size(), 0);
    EXPECT_EQ(color.getColorSpec(), ColorSpec::xyzE());
}

TEST(TranslucentMaterialTest, DefaultsAndWhatADescriptionLeavesAlone) {
    const TranslucentMaterial fresh;
    EXPECT_EQ(fresh.ior, 1.0);
    expectDefaultColour(fresh.sigmaA);
    expectDefaultColour(fresh.sigmaS);
    EXPECT_EQ(fresh.phaseG, 0.0);
    EXPECT_EQ(fresh.phaseFunction, "HenyeyGreenstein");
    // The pointers are joined by "or", so this passes only when all four are null.
    EXPECT_FALSE(fresh.transmissionLobe || fresh.specularLobe || fresh.normalMap || fresh.transmissionColor);
    EXPECT_EQ(fresh.coating.transmissionModel, brdf::ETransmissionModelBase::RefractiveDirac);
    // The constructor assigns just the transmission model and the Fresnel variant; the other three
    // choices start unset.
    EXPECT_FALSE(fresh.coating.transmissionVariant.isSet());
    EXPECT_FALSE(fresh.coating.reflectionModel.isSet());
    EXPECT_FALSE(fresh.coating.reflectionVariant.isSet());
    EXPECT_EQ(fresh.coating.fresnelVariant, brdf::EFresnelVariantBase::SimpleFresnel);

    // A description with one entry must not fail for the missing ones nor reset them.
    const TranslucentMaterial onlyIor = readMaterial(R"(<float name="IOR" value="1.5"/>)");
    EXPECT_EQ(onlyIor.ior, 1.5);
    expectDefaultColour(onlyIor.sigmaA);
    expectDefaultColour(onlyIor.sigmaS);
    EXPECT_EQ(onlyIor.phaseG, 0.0);
    EXPECT_EQ(onlyIor.phaseFunction, "HenyeyGreenstein");
}

TEST(TranslucentMaterialTest, ReadsACompleteDescription) {
    const TranslucentMaterial m = readMaterial(
        R"(<float name="IOR" value="1.5"/><float name="phaseg" value="0.25"/>)"
        R"(<string name="phasefunc" value="HenyeyGreenstein"/>)" +
        coefficient(R"( name="sigmaa")", "400 500 600 700", "0.1 0.2 0.3 0.4") +
        coefficient(R"( name="sigmas")", "400 500 600 700", "5 6 7 8"));
    EXPECT_EQ(m.ior, 1.5);
    EXPECT_EQ(m.phaseG, 0.25);
    EXPECT_EQ(m.phaseFunction, "HenyeyGreenstein");
    // Stops the test here for a colour that is not spectral, as the wavelengths compared next
    // would mean nothing.
    ASSERT_TRUE(m.sigmaA.isSpectral());
    EXPECT_EQ(m.sigmaA.getWavelengths(), (std::vector<float>{400, 500, 600, 700}));
    // Float literals, because the stored values are floats and 0.1 as a double is a different
    // number.
    EXPECT_EQ(valuesOf(m.sigmaA), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(valuesOf(m.sigmaS), (std::vector<float>{5, 6, 7, 8}));
}

TEST(TranslucentMaterialTest, EntriesAndCoefficientsMatchWithoutCase) {
    // Tag and key in any case, the value from the text when there is no "value" attribute.
    EXPECT_EQ(readMaterial(R"(<FLOAT name="ior">1.33</FLOAT>)").ior, 1.33);
    // A phase-function name outside Latin-1 becomes "?".
    EXPECT_EQ(readMaterial(R"(<String name="PhaseFunc">HG&#x3b1;</String>)").phaseFunction, "HG?");

    // "SigmaA" and "sigmaa" name the same coefficient. The second has three entries against two,
    // so a merge or a partial overwrite would show in the lengths below.
    const TranslucentMaterial m = readMaterial(coefficient(R"( name="SigmaA")", "400 500", "1 2") +
                                               coefficient(R"( name="SIGMAS")", "400 500", "3 4") +
                                               coefficient(R"( name="sigmaa")", "600 700 800", "7 8 9"));
    // The later "sigmaa" replaces the first.
    EXPECT_EQ(m.sigmaA.getWavelengths(), (std::vector<float>{600, 700, 800}));
    EXPECT_EQ(valuesOf(m.sigmaA), (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(valuesOf(m.sigmaS), (std::vector<float>{3, 4}));

    // Trailing blanks and a newline end a list normally; the lengths are not compared here.
    const TranslucentMaterial loose =
        readMaterial(coefficient(R"( name="sigmaa")", "400 450 500 550 600 \n", "1 2 3 4\n  "));
    // Five wavelengths and four values are both kept as read.
    EXPECT_EQ(loose.sigmaA.getWavelengths().size(), 5u);
    EXPECT_EQ(valuesOf(loose.sigmaA), (std::vector<float>{1, 2, 3, 4}));
}

TEST(TranslucentMaterialTest, Failures) {
    const std::string unsupported = "Unsupported coefficient in translucent material description";
    struct Case {
        const char* what;
        std::string body;
        std::string message;
    };
    // The first two names show that a name must match as a whole, the third that a missing one is
    // refused too. The empty "sigmas" element lacks both children and reports the wavelengths,
    // which are therefore looked up first.
    const Case cases[] = {
        {"sigma_a", coefficient(R"( name="sigma_a")", "400", "1"), unsupported},
        {"sigmaax", coefficient(R"( name="sigmaax")", "400", "1"), unsupported},
        {"no name", coefficient("", "400", "1"), unsupported},
        {"comma list", coefficient(R"( name="sigmaa")", "1,2,3", "1 2 3"),
         "Meta data interpretation error: can't read floats"},
        {"no wavelengths", R"(<coefficient name="sigmaa"><spectrum>1</spectrum></coefficient>)",
         "Cannot find wavelengths tag"},
        {"nothing", R"(<coefficient name="sigmas"/>)", "Cannot find wavelengths tag"},
        {"no spectrum", R"(<coefficient name="sigmas"><wavelengths>400</wavelengths></coefficient>)",
         "Cannot find spectrum tag"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure inside the loop.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readError(c.body), c.message);
    }

    // What was read before the failure stays read.
    TranslucentMaterial m;
    // The entry and the first coefficient are good and the second coefficient is not, so the
    // exception comes after 1.7 and the value 3 have been stored.
    const XmlDocPtr document = xml::parseXmlString(
        R"(<m><float name="IOR" value="1.7"/>)" + coefficient(R"( name="sigmas")", "400", "3") +
        coefficient(R"( name="other")", "400", "1") + "</m>");
    EXPECT_THROW(m.readXML(xml::getRootElement(document)), std::runtime_error);
    EXPECT_EQ(m.ior, 1.7);
    EXPECT_EQ(valuesOf(m.sigmaS), (std::vector<float>{3}));

    // Writing is not supported, not even for a default material.
    const XmlDocPtr out = xml::createDocument(L"material");
    // Caught by hand instead of with EXPECT_THROW because the message is compared as well.
    try {
        TranslucentMaterial().writeXML(xml::getRootElement(out));
        ADD_FAILURE() << "writeXML did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Writing TranslucentMaterial to XML not implemented");
    }
}

TEST(TranslucentMaterialTest, CopiesShareTexturesAndOwnTheirColours) {
    TranslucentMaterial a = readMaterial(coefficient(R"( name="sigmaa")", "400 500", "1 2"));
    // Any resource will do: the test compares pointers, not texture contents.
    a.normalMap = axf::resource::makeUniformResource(0.5f);
    TranslucentMaterial b = a;
    EXPECT_EQ(b.normalMap, a.normalMap);
    // The argument is a copy of b, so the new colour replaces the one in that copy and a keeps 1
    // and 2. The XML reader does not touch the normal map, which comes through the round trip as
    // the same pointer.
    b = readMaterial(coefficient(R"( name="sigmaa")", "400 500", "5 6"), b);
    EXPECT_EQ(valuesOf(a.sigmaA), (std::vector<float>{1, 2}));
    EXPECT_EQ(valuesOf(b.sigmaA), (std::vector<float>{5, 6}));
    EXPECT_EQ(b.normalMap, a.normalMap);
}

// The values stand before the wavelengths and under a capitalised tag, so neither child order nor
// case may matter. The second wavelengths element, with its 9, must be ignored.
TEST(SpectrumXmlTest, ReadsTheFirstChildOfEachName) {
    const XmlDocPtr document = xml::parseXmlString(
        "<s><Spectrum>1 2</Spectrum><wavelengths>400 500</wavelengths><wavelengths>9</wavelengths></s>");
    ov::Spectrum spectrum;
    utils::readSpectrum(spectrum, xml::getRootElement(document));
    EXPECT_EQ(spectrum.wavelengths, Eigen::Vector2f(400, 500));
    EXPECT_EQ(spectrum.values, Eigen::Vector2f(1, 2));
}

}  // namespace
}  // namespace KORVELT::translucency
