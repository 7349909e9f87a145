/*
 * Takes a chip definition from XML text to its piece layout, back to XML and on to placed
 * geometry, and checks each stage with exact numbers. Text goes through readChip, which builds a
 * definition with a start width and hands it the root element; readError runs the same path and
 * returns the message of a failure. Several tests share the kThreePieces document, so a change to
 * its numbers moves the expected bounds, covers and copies in all of them. The round trip also
 * passes through a temporary file, where XPath looks at the written elements without the reader's
 * help.
 */
#include "processing/translucency/multi_thickness_chip_definition.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include "processing/metadata/typed_property_lists.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

// The rotation of a new chip and of a cleared one; both are compared with it exactly.
constexpr std::array<double, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Three pieces of length 10 make a chip 30 long and centred on x = 0, so they cover [-15, -5],
// [-5, 5] and [5, 15]; width 50 gives y from -25 to 25. The second region leaves out y. The matrix
// stands as element text and the vector as a value attribute, so both forms of entry are
// exercised.
const char* const kThreePieces = R"(<chip>
  <string name="name" value="steps"/>
  <float name="width" value="50"/>
  <piece><float name="length" value="10"/><float name="thick" value="1"/></piece>
  <piece><float name="length" value="10"/><float name="thick" value="2"/></piece>
  <piece><float name="length" value="10"/><float name="thick" value="1"/></piece>
  <exclude><float name="x" value="-20"/><float name="y" value="-30"/><float name="w" value="15"/><float name="h" value="60"/></exclude>
  <exclude><float name="x" value="-6"/><float name="w" value="2"/><float name="h" value="1"/></exclude>
  <exclude><float name="x" value="5"/><float name="y" value="-1"/><float name="w" value="1"/><float name="h" value="1"/></exclude>
  <exclude><float name="x" value="0"/><float name="y" value="25"/><float name="w" value="1"/><float name="h" value="1"/></exclude>
  <mat33 name="chip_rotate">0;-1;0;1;0;0;0;0;1</mat33>
  <vec3 name="chip_translate" value="1.5;-2.25;0.125"/>
</chip>)";

// The width argument is a start value that a width entry in the text replaces. The result has a
// shared owner, which shared_from_this needs later on.
std::shared_ptr<MultiThicknessChipDefinition> readChip(const std::string& text, double width = 50.0) {
    auto chip = std::make_shared<MultiThicknessChipDefinition>(width);
    // The document owns its elements, so it has to stay alive until readXML has returned.
    const XmlDocPtr document = xml::parseXmlString(text);
    chip->readXML(xml::getRootElement(document));
    return chip;
}

std::string readError(const std::string& text) {
    // Only runtime_error becomes text; an exception of another type leaves the function and fails
    // the calling test. The fixed string at the end makes accepted input show up as a mismatch
    // with the expected message.
    try {
        readChip(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

using test_support::xpath;

// A concrete DefinitionBase with a name and nothing else, enough to stand as a chip's sample
// holder.
class Holder : public DefinitionBase {
public:
    // The name belongs to the base class, so it is assigned in the body and not in the initialiser
    // list.
    explicit Holder(const std::wstring& n) { name = n; }
    void readXML(const xercesc::DOMElement*) override {}
    void writeXML(xercesc::DOMElement*) const override {}
};

TEST(ChipDefinitionTest, StartsEmpty) {
    const MultiThicknessChipDefinition chip(50.0);
    EXPECT_EQ(chip.width, 50.0);
    EXPECT_EQ(chip.getPieceCount(), 0u);
    EXPECT_TRUE(chip.name.empty());
    EXPECT_TRUE(chip.exclusionRegions.empty());
    EXPECT_FALSE(chip.sampleHolder);
    EXPECT_EQ(chip.rotation, kIdentity);
    EXPECT_EQ(chip.translation, (std::array<double, 3>{0, 0, 0}));
    // Without pieces the box has no extent along x and z, yet y already reaches half the width to
    // either side: 50 / 2 = 25.
    EXPECT_EQ(chip.bounds, (std::array<double, 6>{0, -25, 0, 0, 25, 0}));
}

TEST(ChipDefinitionTest, ReadsAThreePieceChipWithItsExclusionRegions) {
    // Starting from width 7 shows that the 50 expected below comes from the document.
    const auto chip = readChip(kThreePieces, 7.0);
    EXPECT_EQ(chip->name, L"steps");
    EXPECT_EQ(chip->width, 50.0);
    ASSERT_EQ(chip->getPieceCount(), 3u);
    EXPECT_EQ(chip->getPieceThickness(1), 2.0);
    const double* bounds = chip->getBounds();
    // The bounds arrive as a bare pointer to six doubles, the three minima before the three
    // maxima, and are copied so that the values are compared and not the addresses.
    EXPECT_EQ(std::vector<double>(bounds, bounds + 6), (std::vector<double>{-15, -25, 0, 15, 25, 2}));
    const double* middle = chip->getPieceBounds(1);
    EXPECT_EQ(std::vector<double>(middle, middle + 6), (std::vector<double>{-5, -25, 0, 5, 25, 2}));
    EXPECT_EQ(chip->rotation, (std::array<double, 9>{0, -1, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(chip->translation, (std::array<double, 3>{1.5, -2.25, 0.125}));

    // A region that only touches a piece's edge does not count it.
    ASSERT_EQ(chip->exclusionRegions.size(), 4u);
    // The cover is the greatest thickness among the pieces a region overlaps. The second region
    // spans x from -6 to -4, so it lies on [-15, -5] with thickness 1 and on [-5, 5] with
    // thickness 2, which gives 2.
    struct Expected {
        double x, y, w, h, maxCover;
    };
    const Expected expected[] = {
        {-20, -30, 15, 60, 1},  // right edge on the middle piece's start
        {-6, 0, 2, 1, 2},       // across the first step; y missing reads 0
        {5, -1, 1, 1, 1},       // left edge on the middle piece's end
        {0, 25, 1, 1, 0},       // lower edge on the chip's side
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ExclusionRegion& r = chip->exclusionRegions[i];
        EXPECT_EQ(r.x, expected[i].x);
        EXPECT_EQ(r.y, expected[i].y);
        EXPECT_EQ(r.w, expected[i].w);
        EXPECT_EQ(r.h, expected[i].h);
        EXPECT_EQ(r.maxCover, expected[i].maxCover);
    }
    // Every change of the layout recomputes the cover.
    chip->setPieceThickness(1, 4.0);
    EXPECT_EQ(chip->exclusionRegions[1].maxCover, 4.0);
    EXPECT_EQ(chip->getBounds()[5], 4.0);

    // Reading again appends pieces and regions.
    const XmlDocPtr again = xml::parseXmlString(kThreePieces);
    chip->readXML(xml::getRootElement(again));
    EXPECT_EQ(chip->getPieceCount(), 6u);
    EXPECT_EQ(chip->exclusionRegions.size(), 8u);
    // Six pieces of 10 are 60 long and are centred anew, so the box now starts at -30.
    EXPECT_EQ(chip->getBounds()[0], -30.0);
}

TEST(ChipDefinitionTest, WriteThenReadGivesTheSameChip) {
    const auto chip = readChip(kThreePieces);
    chip->sampleHolder = std::make_shared<Holder>(L"holder \u00e9");
    const XmlDocPtr document = xml::createDocument(L"chip");
    xercesc::DOMElement* root = xml::getRootElement(document);
    // Stale children of the written kinds are replaced, not added to.
    xml::appendChildElement(root, L"piece");
    xml::appendChildElement(root, L"Exclude");
    chip->writeXML(root);

    std::wstring holder;
    // The holder is written as a string entry with its name, and the accented letter has to
    // survive that.
    EXPECT_TRUE(xml::readStringEntry(root, L"sampleholder", holder, true));
    EXPECT_EQ(holder, L"holder \u00e9");

    // Through the serialised text, as a file would carry it.
    const std::string text = xml::serializeUtf8(document);
    // The process id keeps test processes that run at the same time from sharing one file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("chip-" + std::to_string(::getpid()) + ".xml");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xpath opens it.
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_EQ(xpath(file, "count(/chip/piece)"), "3");
    EXPECT_EQ(xpath(file, "string(/chip/piece[2]/float[@name=\"thick\"])"), "2");
    EXPECT_EQ(xpath(file, "string(/chip/float[@name=\"width\"])"), "50");
    EXPECT_EQ(xpath(file, "count(/chip/exclude)"), "4");
    // The vector is written with six decimals. These three numbers fit that exactly, so the
    // translation can be compared without a tolerance after reading back.
    EXPECT_EQ(xpath(file, "string(/chip/vec3[@name=\"chip_translate\"])"), "1.500000;-2.250000;0.125000");
    EXPECT_EQ(xpath(file, "string(/chip/mat33[@name=\"chip_rotate\"])"), "0;-1;0;1;0;0;0;0;1");
    // The checks above are EXPECTs, which do not leave the test, so a failed one still reaches
    // this removal.
    std::filesystem::remove(file);
    const auto back = readChip(text, 1.0);
    EXPECT_EQ(back->name, chip->name);
    EXPECT_EQ(back->width, chip->width);
    ASSERT_EQ(back->getPieceCount(), chip->getPieceCount());
    for (std::size_t k = 0; k < chip->pieces.size(); ++k) {
        EXPECT_EQ(back->pieces[k].length, chip->pieces[k].length) << k;
        EXPECT_EQ(back->pieces[k].thickness, chip->pieces[k].thickness) << k;
        EXPECT_EQ(back->pieces[k].box, chip->pieces[k].box) << k;
        EXPECT_EQ(back->pieces[k].faces, chip->pieces[k].faces) << k;
    }
    ASSERT_EQ(back->exclusionRegions.size(), chip->exclusionRegions.size());
    for (std::size_t i = 0; i < chip->exclusionRegions.size(); ++i) {
        const ExclusionRegion& a = chip->exclusionRegions[i];
        const ExclusionRegion& b = back->exclusionRegions[i];
        EXPECT_EQ((std::array<double, 5>{a.x, a.y, a.w, a.h, a.maxCover}),
                  (std::array<double, 5>{b.x, b.y, b.w, b.h, b.maxCover}))
            << i;
    }
    EXPECT_EQ(back->rotation, chip->rotation);
    EXPECT_EQ(back->translation, chip->translation);
}

TEST(ChipDefinitionTest, RefusesIllegalDefinitions) {
    // An empty length or thick leaves the entry out, which makes the missing-value case. The two
    // bytes of the accented letter sit in an ordinary literal between raw ones, because a raw
    // literal would keep the backslashes as text.
    auto withPiece = [](const std::string& length, const std::string& thick, const std::string& width = "50") {
        std::string piece = "<piece>";
        if (!length.empty()) piece += R"(<float name="length" value=")" + length + R"("/>)";
        if (!thick.empty()) piece += R"(<float name="thick" value=")" + thick + R"("/>)";
        return R"(<chip><string name="name" value="Chip )" "\xC3\xA4" R"("/><float name="width" value=")" + width +
               R"("/>)" + piece + "</piece></chip>";
    };
    // The name arrives in UTF-8 whatever the document's encoding.
    const std::string chip = "Cannot load chip \"Chip \xC3\xA4\": ";
    const std::string illegal = chip + "Illegal chip definition";
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // In the last three cases the name stands before the faulty entry and is quoted in the
    // message. A fault inside an exclusion region is reported with the geometry prefix, not the
    // chip one.
    const Case cases[] = {
        {"thick 0", withPiece("10", "0"), illegal},
        {"length 0", withPiece("0", "1"), illegal},
        {"thick missing", withPiece("10", ""), illegal},
        {"negative length", withPiece("-10", "1"), illegal},
        {"negative thick", withPiece("10", "-1"), illegal},
        {"NaN thick", withPiece("10", "nan"), illegal},
        {"infinite length", withPiece("inf", "1"), illegal},
        {"width 0", withPiece("10", "1", "0"), illegal},
        {"negative width", withPiece("10", "1", "-50"), illegal},
        {"NaN width", withPiece("10", "1", "nan"), illegal},
        {"vec3 of two", R"(<chip><string name="name" value="c"/><vec3 name="chip_translate" value="1;2"/></chip>)",
         "Cannot load chip \"c\": Entry for vec3 does not contain three values"},
        {"mat33 of eight", R"(<chip><string name="name" value="c"/><mat33 name="chip_rotate">1;0;0;0;1;0;0;0</mat33></chip>)",
         "Cannot load chip \"c\": Entry for mat33 does not contain nine values"},
        {"exclusion region", R"(<chip><string name="name" value="g"/><exclude><float name="x" value="left"/></exclude></chip>)",
         "Cannot load geometry \"g\": failed to interpret \"left\" as a number of type double"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readError(c.text), c.message);
    }
    // A number that cannot be read is wrapped like the rest.
    EXPECT_EQ(readError(withPiece("ten", "1")).rfind(chip, 0), 0u);
}

TEST(ChipDefinitionTest, GeometryCopiesAndClearing) {
    const auto chip = readChip(kThreePieces);
    chip->sampleHolder = std::make_shared<Holder>(L"h");

    Pose pose;
    pose.translation = {1, 2, 3};
    const auto geometry = std::dynamic_pointer_cast<MultiThicknessChip>(chip->createGeometry(pose));
    ASSERT_TRUE(geometry);
    EXPECT_FALSE(std::dynamic_pointer_cast<MultiThicknessChipDefinition>(geometry)) << "a plain chip";
    // The pose adds (1, 2, 3) to both corners of the box: x runs from -15 + 1 = -14 to 15 + 1 =
    // 16, and the top is 2 + 3 = 5.
    EXPECT_EQ(geometry->bounds, (std::array<double, 6>{-14, -23, 3, 16, 27, 5}));
    EXPECT_EQ(geometry->position, (std::array<double, 3>{1, 2, 3}));
    // The rotation is not applied.
    pose.rotation = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const auto rotated = std::dynamic_pointer_cast<MultiThicknessChip>(chip->createGeometry(pose));
    // A quarter turn about z would swap the x extent of 30 with the y extent of 50, so an applied
    // rotation would show here.
    EXPECT_EQ(rotated->bounds, geometry->bounds);
    EXPECT_EQ(chip->position, (std::array<double, 3>{0, 0, 0})) << "the definition stays where it is";

    EXPECT_EQ(chip->shared_from_this(), chip);
    const auto copy = std::make_unique<MultiThicknessChipDefinition>(*chip);
    // Copying an object does not copy its link to a shared owner, and a unique_ptr sets none, so
    // shared_from_this must not be called on this copy.
    EXPECT_TRUE(copy->weak_from_this().expired());
    EXPECT_EQ(copy->name, chip->name);
    // Both chips point to the same holder; it is not cloned.
    EXPECT_EQ(copy->sampleHolder, chip->sampleHolder);
    EXPECT_EQ(copy->getPieceCount(), 3u);
    EXPECT_EQ(copy->bounds, chip->bounds);
    EXPECT_EQ(copy->exclusionRegions.size(), 4u);
    EXPECT_EQ(copy->rotation, chip->rotation);
    EXPECT_EQ(copy->translation, chip->translation);

    copy->clear();
    EXPECT_EQ(copy->getPieceCount(), 0u);
    EXPECT_TRUE(copy->exclusionRegions.empty());
    EXPECT_EQ(copy->rotation, kIdentity);
    EXPECT_EQ(copy->translation, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(copy->getBounds()[5], 0.0);
    // The source keeps its pieces, so the copy had its own.
    EXPECT_EQ(chip->getPieceCount(), 3u);
}

TEST(ChipDefinitionDeathTest, PieceIndexPastTheCountIsAProgrammingError) {
    // In this style the child process runs the test binary anew instead of going on straight from
    // a fork, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto chip = readChip(kThreePieces);
    // Three pieces have the indices 0 to 2, so 3 is the first one refused. The text is matched
    // against the error output of the child process.
    EXPECT_DEATH(chip->getPieceThickness(3), "piece index past the piece count");
    EXPECT_DEATH(chip->getPieceBounds(3), "piece index past the piece count");
}

}  // namespace
}  // namespace KORVELT::translucency
