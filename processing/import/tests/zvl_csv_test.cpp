// Texture-CSV folders written by the tests: the front end, the folder scan, the keyword lines
// and their value forms, the textures with their sizes and kinds, the SVBRDF built from them,
// an import written and read back (h5dump, the sRGB curve computed by python3 apart from our
// code, the CPU decoder and the preview), and hostile folders.
#include "processing/import/zvl_csv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/command_output.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/brdf_model_code.h"
#include "processing/decode/decoder_registry.h"
#include "processing/import/zvl_material.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/utils/freeimage_texture.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/console_capture.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

namespace fs = std::filesystem;

// The processing loggers switch the logging core off when the first of them is made; that has
// to happen before a capture switches it on.
class LogCapture : public utils::test::LogCapture {
public:
    // The comma operator runs loggingCore() first and drops its result, so the loggers exist
    // before the base constructor gets the channel and starts to capture.
    explicit LogCapture(const wchar_t* channel) : utils::test::LogCapture((utils::loggingCore(), channel)) {}
};

// The tests look for these two texts as whole warning lines, so they have to match what the
// importer logs letter for letter.
const wchar_t* const kMigration =
    L"Migration of ZVL_CSV metadata into Orvane AxF metadata definition not implemented yet";
const wchar_t* const kChannels = L"Textures doesn't have expected number of channels - using just the first channel";

// A float texture of the given size and channels, filled with the values in turn.
utils::Texture<float> texture(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                              const std::vector<float>& values) {
    // The values repeat over all pixels and channels: six values in a 4 x 2 x 3 texture fill two
    // pixels and start again, four rounds in all, and a single value gives a flat image. The list
    // must not be empty, since its size is the divisor of the index.
    utils::Texture<float> t(width, height, 1, channels);
    for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = values[i % values.size()];
    return t;
}

// Float TIFFs keep the values exactly; eightBit writes the 8-bit form an ordinary image has.
void writeTiff(const fs::path& path, const utils::Texture<float>& image, bool eightBit = false) {
    // A fatal assertion leaves just this helper. The test that called it goes on and then fails
    // again where it needs the file.
    ASSERT_TRUE(utils::saveTextureFreeImage(ov::from_utf8(path.string()), image, eightBit)) << path;
}

// Copies every value in storage order, so comparing two results with == checks the number of
// values as well as the values themselves.
std::vector<float> values(const ov::Image<float>& image) {
    return std::vector<float>(image.data(), image.data() + image.getValueCount());
}

// Reads the one texel at (0, 0), which is enough for the uniform 1 x 1 style parameters. The
// buffer starts at -1 so that a channel the call leaves unwritten cannot pass for a real 0.
std::vector<float> sampled(const brdf::SvbrdfResourcePtr& resource) {
    std::vector<float> out(resource->getChannelCount(), -1.0f);
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::TOP_LEFT);
    EXPECT_TRUE(resource->sample(out.data(), out.size(), 0, 0, origin, 0, false, false, 0));
    return out;
}

// The one source of the folder and its importer, as the framework makes them.
std::shared_ptr<ZVLMaterialImporter> importFolder(const fs::path& folder) {
    // A null result has two causes: the number of sources is not one, or createImporter gave
    // nothing, which the cast hands on as null. Exceptions from reading the description pass
    // through to the test. The importer returned here outlives both the front end and its source.
    ZVL_CSV front;
    const auto sources = front.getMaterialSources(ov::from_utf8(folder.string()), nullptr, nullptr, nullptr);
    if (sources.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<ZVLMaterialImporter>(sources.front()->createImporter(nullptr));
}

// --- the front end ------------------------------------------------------------------------------

TEST(ZvlFrontEnd, OneSourceForADirectoryAndTheErrorOtherwise) {
    ov::test::TempFolder folder;
    folder.write("file.csv", "[Name];x\n");
    fs::create_directories(folder / "empty");
    struct Case {
        const char* what;
        fs::path path;
        bool source;
    };
    // The third path holds both characters that the error text has to escape, the quote and the
    // ampersand.
    const Case cases[] = {
        {"a folder without any file", folder / "empty", true},  // the folder is not looked at
        {"a missing path", folder / "missing \"&\" folder", false},
        {"a file", folder / "file.csv", false},
        {"an empty path", fs::path(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture(L"");
        // The error about the path is looked for in the capture of the "import" channel, while the
        // errors of the later steps are looked for in the one opened with an empty name.
        LogCapture frontCapture(L"import");
        ZVL_CSV front;
        // Any value other than 0 and 1 would do: the success case must overwrite it with 1, and
        // the failing ones must leave it as it is.
        std::size_t count = 7;
        const auto sources = front.getMaterialSources(ov::from_utf8(c.path.string()), nullptr, nullptr, &count);
        if (c.source) {
            ASSERT_EQ(sources.size(), 1u);
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(sources.front()->getName(), L"ZVL");
            const auto* source = dynamic_cast<const ZVLMaterialSource*>(sources.front().get());
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->folder, ov::from_utf8(c.path.string()));
            EXPECT_TRUE(source->acceptsSettings(*source));
            // This has to stand before the createImporter call below, because that call scans the
            // folder and logs its error into the same capture.
            EXPECT_TRUE(capture.lines().empty()) << capture.dump();
            // No description: a source all the same, but no importer.
            EXPECT_EQ(sources.front()->createImporter(nullptr), nullptr);
            EXPECT_TRUE(capture.has(L"error", L"No CSV file found in directory \"" + ov::from_utf8(c.path.string()) +
                                                  L"\""))
                << capture.dump();
        } else {
            EXPECT_TRUE(sources.empty());
            EXPECT_EQ(count, 7u) << "the count is not touched";
            // Builds the quoted form of the path that the error text shows: the path stands
            // between quotes, and a quote or ampersand inside it gets an ampersand in front. The
            // part "&" of the third case, quotes included, turns into &"&&&", and an empty path
            // leaves just the two outer quotes.
            std::wstring quoted = L"\"";
            for (const wchar_t ch : ov::from_utf8(c.path.string())) {
                if (ch == L'"' || ch == L'&') quoted += L'&';
                quoted += ch;
            }
            EXPECT_TRUE(frontCapture.has(L"error", L"Path " + quoted + L"\" is not a valid directory"))
                << frontCapture.dump();
        }
    }
}

TEST(ZvlFrontEnd, ARelativePathIsMadeAbsolute) {
    ov::test::TempFolder folder;
    fs::create_directories(folder / "sub");
    // The working folder belongs to the whole process. It is put back straight after the call and
    // before the first assertion, since a fatal assertion returns at once and would leave the
    // later tests in this temporary folder.
    const fs::path saved = fs::current_path();
    fs::current_path(folder.path());
    ZVL_CSV front;
    const auto sources = front.getMaterialSources(L"sub", nullptr, nullptr, nullptr);
    fs::current_path(saved);
    ASSERT_EQ(sources.size(), 1u);
    // The folder kept in the source is compared as an absolute path, so it still holds after the
    // working folder has changed back. The cast to a reference throws if the source has another
    // type.
    EXPECT_EQ(dynamic_cast<const ZVLMaterialSource&>(*sources.front()).folder,
              ov::from_utf8((folder.path() / "sub").string()));
}

// --- the folder scan ----------------------------------------------------------------------------

TEST(ZvlScan, WholeNamesIgnoringCaseInNameOrder) {
    ov::test::TempFolder folder;
    // The names mix upper and lower case and are not written in name order. Those with something
    // after the extension, such as "data.csv.bak", "x_Texture.tiff" and "Texture.tif.old", must
    // drop out because the whole name has to match.
    for (const char* name : {"b.csv", "a.CSV", "xcsv", "data.csv.bak", "zTexture.TIF", "x_Texture.tiff",
                             "m_NormalTexture.tif", "readme.txt", "Texture.tif.old"})
        folder.write(name, "x");
    // Two folders whose names would match: the scan must take neither of them for a file.
    fs::create_directories(folder / "dir.csv");
    fs::create_directories(folder / "dirTexture.tif");
    fs::create_directory_symlink(folder / "dir.csv", folder / "0link.csv");
    // The digit sorts before the letters, so this link comes ahead of "a.CSV" and has to be the
    // description that is chosen.
    fs::create_symlink(folder / "readme.txt", folder / "0file.csv");
    ZVLMaterialImporter importer(L"ZVL");
    LogCapture capture(L"");
    ZVLFolderContents contents;
    ASSERT_TRUE(contents.scanFolder(ov::from_utf8(folder.path().string()), importer));
    // The link to a file counts as a file; the one to a folder is skipped.
    EXPECT_EQ(fs::path(contents.descriptionFile), folder / "0file.csv");
    // Name order puts "m_" before "z", whatever order the directory lists them in, and ".TIF"
    // counts like ".tif".
    const std::vector<std::wstring> textures = {ov::from_utf8((folder / "m_NormalTexture.tif").string()),
                                                ov::from_utf8((folder / "zTexture.TIF").string())};
    EXPECT_EQ(contents.textureFiles, textures);
    EXPECT_EQ(contents.folder, ov::from_utf8(folder.path().string()));
    EXPECT_TRUE(capture.has(L"info", L"CSV found: \"0file.csv\"")) << capture.dump();
    EXPECT_TRUE(capture.has(L"info", L"Texture found: \"zTexture.TIF\""));
    EXPECT_TRUE(capture.has(L"info", L"Texture found: \"m_NormalTexture.tif\""));
    // One line for the description that was chosen and one for each of the two textures make
    // three.
    EXPECT_EQ(capture.lines().size(), 3u) << "later description files are ignored silently\n" << capture.dump();

    // A second scan starts from nothing.
    ov::test::TempFolder other;
    other.write("only.csv", "");
    // The same contents object is used again on purpose: textures left over from the first folder
    // would show up in the next check, and the old description would win over "only.csv".
    ASSERT_TRUE(contents.scanFolder(ov::from_utf8(other.path().string()), importer));
    EXPECT_TRUE(contents.textureFiles.empty());
    EXPECT_EQ(fs::path(contents.descriptionFile), other / "only.csv");
}

// The folder holds three names, and just the one with the line feed may be taken. The first name
// sorts ahead of it, so if its long s were folded to an s, that file would be chosen instead.
TEST(ZvlScan, PerlDotsAndNoFoldingBeyondAscii) {
    ov::test::TempFolder folder;
    // U+017F LONG S and U+0130 fold to ASCII letters in Unicode, but not here.
    folder.write("a.c\xc5\xbfv", "x");
    // The literal is split because a hex escape takes in all the hex digits that follow it:
    // without the split, the final f would become part of the escape.
    folder.write("x_Texture.t\xc4\xb0" "f", "x");
    // Perl's dot, unlike ECMAScript's, takes a line feed.
    folder.write("b\ncsv", "x");
    ZVLMaterialImporter importer(L"ZVL");
    LogCapture capture(L"");
    ZVLFolderContents contents;
    ASSERT_TRUE(contents.scanFolder(ov::from_utf8(folder.path().string()), importer));
    // This name has no dot at all. The line feed alone stands before "csv", and the pattern
    // accepts it there.
    EXPECT_EQ(fs::path(contents.descriptionFile), folder / "b\ncsv");
    EXPECT_TRUE(contents.textureFiles.empty());
}

// --- the description ----------------------------------------------------------------------------

struct Read {
    bool ok = false;
    ZVLMaterialDescription description;
    // The capture stays open for as long as the result lives, so a test can look at its lines
    // after the reading. In the loops below it closes at the end of each round, before the next
    // one opens.
    std::unique_ptr<LogCapture> capture;
};

// Writes the text to a file of its own and reads it with a fresh importer and description. The
// capture is made before the reading so that no line is lost. A conversion error leaves this
// function as an exception, and the caller then gets no result at all.
std::unique_ptr<Read> readDescription(const std::string& text) {
    ov::test::TempFolder folder;
    const fs::path file = folder.write("data.csv", text);
    auto read = std::make_unique<Read>();
    read->capture = std::make_unique<LogCapture>(L"");
    ZVLMaterialImporter importer(L"ZVL");
    read->ok = read->description.readDescriptionFile(ov::from_utf8(file.string()), importer);
    return read;
}

// Each row is a whole description file with the expected return value, the complete log and a look
// at the resulting fields. A line counts once its first field, trimmed and compared without case,
// is one of the known keywords; the other lines are passed over without a log line.
TEST(ZvlDescription, KeywordLines) {
    using Check = std::function<void(const ZVLMaterialDescription&)>;
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        std::vector<std::pair<std::wstring, std::wstring>> log;  // severity, text; all lines
        Check check;
    };
    // The name is captured by value because the function returned here runs long after this
    // parameter is gone.
    const auto nameIs = [](std::wstring name) {
        return [name](const ZVLMaterialDescription& d) { EXPECT_EQ(d.name, name); };
    };
    const auto roughnessIs = [](float value) {
        return [value](const ZVLMaterialDescription& d) { EXPECT_EQ(d.roughness, value); };
    };
    // Fields end at a semicolon or a comma. A float takes the leading number and ignores what
    // follows, so "0.3xyz" gives 0.3. A keyword without a second field warns and changes nothing.
    // A material other than the accepted one makes the reading return false at that line, so the
    // Name line after it has no effect.
    const Case cases[] = {
        {"later lines overwrite, keys ignore case", "[Name];Blue Paint\n[name];Red\n", true, {}, nameIs(L"Red")},
        {"a lone keyword warns and keeps the name", "[Name];Blue Paint\n[Name]\n", true,
         {{L"warning", L"Keyword [Name] not handled yet"}}, nameIs(L"Blue Paint")},
        {"the name is not trimmed, CR LF and LF", "[Name]; Red \r\n", true, {}, nameIs(L" Red ")},
        {"a lone CR stays in the line", "[Name];a\rb\n", true, {}, nameIs(L"a\rb")},
        {"bytes are characters", "[Name];Caf\xe9 \x80\n", true, {}, nameIs(L"Caf\u00e9 \u0080")},
        {"blanks around the field, letters after the number", "  [Roughness] ; 0.3xyz\n", true, {},
         roughnessIs(0.3f)},
        {"no brackets", "Roughness;0.3\n", true, {}, roughnessIs(0.0f)},
        {"an empty first field", ";[Roughness];0.3\n", true, {}, roughnessIs(0.0f)},
        {"further fields ignored, commas too", "[Roughness],0.5;junk,more\n", true, {}, roughnessIs(0.5f)},
        {"a keyword outside the set", "[Foo];1\n[]\n[\n", true, {}, nameIs(L"")},
        {"a comment", "   #[Material];Phong\n", true, {}, nameIs(L"")},
        {"material accepted", "[material]; ggxLAMBERT \n[Name];M\n", true, {}, nameIs(L"M")},
        {"another material fails and ends the reading", "[Material];Phong\n[Name];M\n", false,
         {{L"error", L"Unsupport material type: [Material]"}}, nameIs(L"")},
        {"a lone material keyword", " [MATERIAL] \n", true, {{L"warning", L"Keyword [MATERIAL] not handled yet"}},
         nameIs(L"")},
        {"the numbers", "[RoughnessMin];0.2\n[RoughnessMax];+0.6\n[Reflectivity];  0.04e1\n", true, {},
         [](const ZVLMaterialDescription& d) {
             // The value may carry leading blanks, a plus sign or an exponent: "+0.6" gives 0.6
             // and "  0.04e1" gives 0.4.
             EXPECT_EQ(d.roughnessMin, 0.2f);
             EXPECT_EQ(d.roughnessMax, 0.6f);
             EXPECT_EQ(d.reflectivity, 0.4f);
         }},
        {"the defaults", "", true, {},
         [](const ZVLMaterialDescription& d) {
             // An empty file is a valid description, and these defaults are what the importer then
             // works with.
             EXPECT_EQ(d.roughness, 0.0f);
             EXPECT_EQ(d.roughnessMin, 0.0f);
             EXPECT_EQ(d.roughnessMax, 1.0f);
             EXPECT_EQ(d.reflectivity, 1.0f);
             EXPECT_TRUE(d.diffuseSpectrum.isEmpty());
             EXPECT_EQ(d.diffuseRgb, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
             // One entry for each keyword used in this table: the name, the material, four single
             // numbers, two spectra and two colour triples.
             EXPECT_EQ(d.keywords.size(), 10u);
         }},
        {"a spectrum", "[DiffuseColorSpec];400 10 3 0.1 0.2 0.3\n", true, {},
         [](const ZVLMaterialDescription& d) {
             // The value reads as start, step, count and then the factors: 400 10 3 gives the
             // wavelengths 400, 410 and 420, followed by three factors. With one factor fewer than
             // the count, as in the next case, the line is refused.
             ASSERT_EQ(d.diffuseSpectrum.values.size(), 3);
             EXPECT_EQ(d.diffuseSpectrum.wavelengths[0], 400.0f);
             EXPECT_EQ(d.diffuseSpectrum.wavelengths[1], 410.0f);
             EXPECT_EQ(d.diffuseSpectrum.wavelengths[2], 420.0f);
             EXPECT_EQ(d.diffuseSpectrum.values[2], 0.3f);
         }},
        {"a spectrum one value short", "[DiffuseColorSpec];400 10 3 0.1 0.2\n", false,
         {{L"error", L"Failed to load [DiffuseColorSpec]"}}, nullptr},
        {"a specular spectrum, trimmed, surplus ignored", "[SpecularColorSpec]; 500 -5 2 1 2 junk \n", true, {},
         [](const ZVLMaterialDescription& d) {
             // A negative step runs downwards: 500 + 1 * -5 = 495. The count of 2 ends the reading
             // after the second factor, so the word that follows is not converted and cannot
             // throw.
             ASSERT_EQ(d.specularSpectrum.values.size(), 2);
             EXPECT_EQ(d.specularSpectrum.wavelengths[1], 495.0f);
             EXPECT_EQ(d.specularSpectrum.values[1], 2.0f);
             EXPECT_TRUE(d.diffuseSpectrum.isEmpty());
         }},
        {"a count of zero", "[SpecularColorSpec];400 10 0 1\n", false,
         {{L"error", L"Failed to load [SpecularColorSpec]"}}, nullptr},
        {"too few tokens", "[DiffuseColorSpec];400 10 1\n", false, {{L"error", L"Failed to load [DiffuseColorSpec]"}},
         nullptr},
        {"a colour triple", "[DiffuseColorLRGB];0.5 0.25 0.125\n[SpecularColorLRGB];1 2 3xyz\n", true, {},
         [](const ZVLMaterialDescription& d) {
             // A triple is split at single blanks and must give exactly three parts. Its parts are
             // floats, so "3xyz" is read as 3. In the next case the leading blank adds an empty
             // first part, which makes four, and the line is refused before any number is
             // converted.
             EXPECT_EQ(d.diffuseRgb, (std::array<float, 3>{0.5f, 0.25f, 0.125f}));
             EXPECT_EQ(d.specularRgb, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
         }},
        {"a triple with a leading blank", "[DiffuseColorLRGB]; 0.5 0.5 0.5\n", false,
         {{L"error", L"Failed to load [DiffuseColorLRGB]"}}, nullptr},
        {"a triple of two", "[SpecularColorLRGB];0.5 0.5\n", false, {{L"error", L"Failed to load [SpecularColorLRGB]"}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = readDescription(c.text);
        EXPECT_EQ(read->ok, c.ok);
        const auto lines = read->capture->lines();
        // The count is checked before the texts, so a line that no case expects is caught too. A
        // row with an empty log asserts that nothing at all was logged.
        ASSERT_EQ(lines.size(), c.log.size()) << read->capture->dump();
        for (const auto& [severity, text] : c.log) EXPECT_TRUE(read->capture->has(severity, text)) << read->capture->dump();
        // Rows whose reading fails on a spectrum or a triple have no check: what the description
        // holds after such a failure is left open.
        if (c.check) c.check(read->description);
    }
}

// Text that has the right number of parts but no number in it is not a false return with a log
// line, as in the table above, but an exception that ends the whole reading.
TEST(ZvlDescription, NumbersThatDoNotConvertThrow) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // empty: std::out_of_range, no message compared
        bool invalid;
    };
    // Two blanks in a row make an empty part between them. In "0.5  0.5" that brings the triple to
    // three parts, so it passes the count and fails on converting the empty one. Integers are
    // stricter than floats: "3a" is refused, where "3xyz" passes as a float. 1e39 is above the
    // largest float, about 3.4e38, and 4000000000 is above the largest 32-bit int, 2147483647.
    const Case cases[] = {
        {"letters", "[Roughness];abc\n", "failed to interpret \"abc\" as a number of type float", true},
        {"an empty value", "[Reflectivity];;0.5\n", "failed to interpret \"\" as a number of type float", true},
        {"two blanks in a spectrum", "[DiffuseColorSpec];400  10 3 0.1 0.2 0.3\n",
         "failed to interpret \"\" as a number of type int", true},
        {"characters after an integer", "[DiffuseColorSpec];400 10 3a 0.1 0.2 0.3\n",
         "failed to interpret \"3a\" as a number of type int", true},
        {"a bad spectrum value", "[DiffuseColorSpec];400 10 2 0.1 x\n",
         "failed to interpret \"x\" as a number of type float", true},
        {"two blanks in a triple", "[DiffuseColorLRGB];0.5  0.5\n", "failed to interpret \"\" as a number of type float",
         true},
        {"a float out of range", "[RoughnessMax];1e39\n", "", false},
        {"an int out of range", "[DiffuseColorSpec];4000000000 10 1 0.5\n", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            readDescription(c.text);
            // Reached just when the reading returned normally, which is wrong for every row here.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(c.invalid);
            EXPECT_EQ(e.what(), c.message);
        } catch (const std::out_of_range& e) {
            // The two exception types are siblings, neither derived from the other, so each needs
            // its own handler, and the flag tells which of them the row expects.
            EXPECT_FALSE(c.invalid) << e.what();
        }
    }
}

// A nan or inf in any measured value refuses the description, and the import, with its place.
TEST(ZvlDescription, ValuesThatAreNotFiniteAreRefused) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // The place counts from one and starts after the start, step and count: in "400 10 3 0.1 nan
    // 0.3" the nan is value 2. The quoted text keeps the spelling of the file, as in "NaN" and
    // "infinity". Keywords with a single number name no position.
    const Case cases[] = {
        {"a spectrum value nan", "[DiffuseColorSpec];400 10 3 0.1 nan 0.3\n",
         "Value \"nan\" at [DiffuseColorSpec], value 2 is not a finite number"},
        {"a spectrum value inf", "[SpecularColorSpec];400 10 2 inf 0.2\n",
         "Value \"inf\" at [SpecularColorSpec], value 1 is not a finite number"},
        {"a triple nan", "[DiffuseColorLRGB];0.5 0.5 NaN\n",
         "Value \"NaN\" at [DiffuseColorLRGB], value 3 is not a finite number"},
        {"a triple -inf", "[SpecularColorLRGB];-inf 0.5 0.5\n",
         "Value \"-inf\" at [SpecularColorLRGB], value 1 is not a finite number"},
        {"a roughness nan", "[Roughness];nan\n", "Value \"nan\" at [Roughness] is not a finite number"},
        {"a limit inf", "[RoughnessMax];infinity\n", "Value \"infinity\" at [RoughnessMax] is not a finite number"},
        {"a limit nan", " [RoughnessMin] ;nan\n", "Value \"nan\" at [RoughnessMin] is not a finite number"},
        {"a reflectivity inf", "[Reflectivity];inf\n", "Value \"inf\" at [Reflectivity] is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            readDescription(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // These are runtime errors, while the failed conversions of the test above are logic
            // errors. Should one of those come instead, this handler does not catch it and the
            // test fails.
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // The whole import: no importer, so no material.
    ov::test::TempFolder folder;
    folder.write("data.csv", "[Name];Paint\n[Roughness];0.3\n[Reflectivity];nan\n");
    // The exception leaves createImporter and importFolder, so a caller has to expect it besides
    // the null result of a refused description.
    EXPECT_THROW(importFolder(folder.path()), std::runtime_error);
}

TEST(ZvlDescription, SpectraOfLargeCountsAndWavelengthsDoNotOverflow) {
    // The parser is called directly here, without a file, so that the limits of the 32-bit
    // integers can be tried one by one.
    ov::Spectrum spectrum;
    // count + 3 in 64 bits: far more values than tokens is a short value, not an overflow.
    EXPECT_FALSE(parseSpectrumValue(L"400 10 2147483647 0.1 0.2", spectrum));
    // A refused value leaves the spectrum as it was, which is empty at this point.
    EXPECT_TRUE(spectrum.isEmpty());
    // The smallest 32-bit integer converts without an error, so it is the check of the count that
    // has to turn it down.
    EXPECT_FALSE(parseSpectrumValue(L"400 10 -2147483648 0.1", spectrum));
    // start + i * step in 64 bits before the float.
    ASSERT_TRUE(parseSpectrumValue(L"2147483000 2147483000 3 1 2 3", spectrum));
    // 2147483000 + 1 * 2147483000 = 4294966000 and, one step further, 6442449000. Neither fits 32
    // bits, and a sum wrapped round there would give a different wavelength.
    EXPECT_EQ(spectrum.wavelengths[1], static_cast<float>(4294966000LL));
    EXPECT_EQ(spectrum.wavelengths[2], static_cast<float>(6442449000LL));
    ASSERT_TRUE(parseSpectrumValue(L"-2147483648 -2147483648 2 1 2", spectrum));
    // Both numbers are -2^31, so the sum is -2^32, which a float holds exactly. The comparison can
    // therefore use the plain literal.
    EXPECT_EQ(spectrum.wavelengths[1], -4294967296.0f);
}

TEST(ZvlDescription, AFileThatCannotBeOpenedGivesNoLine) {
    ov::test::TempFolder folder;
    ZVLMaterialImporter importer(L"ZVL");
    ZVLMaterialDescription description;
    LogCapture capture(L"");
    // A file that cannot be opened is treated like one without any line: the reading succeeds and
    // logs nothing. A true return therefore does not prove that the file was there.
    EXPECT_TRUE(description.readDescriptionFile(ov::from_utf8((folder / "missing.csv").string()), importer));
    // A FIFO has no writer: opening it as a plain stream would wait for ever.
    ASSERT_EQ(::mkfifo((folder / "fifo.csv").c_str(), 0600), 0);
    EXPECT_TRUE(description.readDescriptionFile(ov::from_utf8((folder / "fifo.csv").string()), importer));
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
}

// --- textures -----------------------------------------------------------------------------------

TEST(ZvlTextures, SizesAndKindsFromTheFileNames) {
    ov::test::TempFolder folder;
    // Three values for three channels, so both pixels are alike. The values are unequal, so
    // channels swapped while loading would show up.
    const auto grey = texture(2, 1, 3, {0.25f, 0.5f, 0.75f});
    const std::vector<std::string> names = {
        "Mat_12.5x10.0mm_DiffuseColorTexture.tif", "Mat_12x10mm_SpecularColorTexture.tif",
        "Car_RoughnessNormalTexture.tif",          "a_.5x2.mm_normaltexture.tif",
        "Wall_BumpTexture.tif",                    "Wall_1.0x1.0MM_OtherTexture.tif",
    };
    std::vector<std::wstring> paths;
    for (const std::string& name : names) {
        writeTiff(folder / name, grey);
        paths.push_back(ov::from_utf8((folder / name).string()));
    }
    ZVLMaterialImporter importer(L"ZVL");
    ZVLMaterialDescription description;
    LogCapture capture(L"");
    // The size part found in a name goes to standard output and not to the log, so it needs a
    // capture of its own, opened before the textures are read.
    utils::test::StdoutCapture out;
    description.readTextures(paths, importer);
    // A size counts only if both numbers have a decimal point. "12.5x10.0mm_" and ".5x2.mm_" are
    // found, while "12x10mm_" is not, so that texture gets the size 1 x 1 and prints no line.
    EXPECT_EQ(out.text(), "12.5x10.0mm_\n.5x2.mm_\n");

    // The slot is held by reference, so the table shows the description as readTextures left it.
    // The description has to outlive the table.
    struct Slot {
        const char* what;
        const ZVLTexture& slot;
        double sizeX, sizeY;
    };
    // "Car_RoughnessNormalTexture" contains both kinds, and the roughness must win. The normal
    // slot is filled from "a_.5x2.mm_normaltexture", whose kind is written in lower case.
    const Slot slots[] = {
        {"diffuse", description.diffuseColorTexture, 12.5, 10.0},
        {"specular, no decimal points", description.specularColorTexture, 1.0, 1.0},
        {"roughness before normal", description.roughnessTexture, 1.0, 1.0},
        {"normal", description.normalTexture, 0.5, 2.0},
    };
    for (const Slot& s : slots) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.slot.sizeX, s.sizeX);
        EXPECT_EQ(s.slot.sizeY, s.sizeY);
        // Reading keeps the file's values as they are. Mapping, weighting and decoding come later,
        // in collectResources.
        EXPECT_EQ(values(s.slot.image), values(grey));
    }
    // A bump texture is a known kind that is not used, and a kind outside the set is called
    // unknown. Both just warn, quote the name without its extension and fill no slot.
    EXPECT_TRUE(capture.has(L"warning", L"Texture \"Wall_BumpTexture\" not handled yet")) << capture.dump();
    EXPECT_TRUE(capture.has(L"warning", L"Texture \"Wall_1.0x1.0MM_OtherTexture\" unknown"));
    EXPECT_EQ(capture.lines().size(), 2u) << capture.dump();
}

TEST(ZvlTextures, LaterFilesReplaceAndOddFilesAreSkipped) {
    ov::test::TempFolder folder;
    writeTiff(folder / "a_DiffuseColorTexture.tif", texture(1, 1, 3, {0.1f}));
    writeTiff(folder / "b_DiffuseColorTexture.tif", texture(1, 1, 3, {0.2f}));
    writeTiff(folder / "c_NormalTexture.tif", texture(1, 1, 3, {0.5f, 0.5f, 1.0f}));
    // Same kind as the file before it but with one channel, so it must be turned down and the good
    // texture kept.
    writeTiff(folder / "d_NormalTexture.tif", texture(1, 1, 1, {0.5f}));
    folder.write("e_SpecularColorTexture.tif", "not an image");
    std::string tiff;
    writeTiff(folder / "whole.tif", texture(64, 64, 3, {0.3f}));
    {
        std::ifstream in(folder / "whole.tif", std::ios::binary);
        tiff.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Cut in half, the file still begins like a valid TIFF but ends before its data does.
    folder.write("f_SpecularColorTexture.tif", tiff.substr(0, tiff.size() / 2));
    std::string corrupt = tiff;
    // The first eight bytes are the TIFF header. They stay whole so that the file is still taken
    // for a TIFF, and the damage, every seventh byte, reaches the decoder behind it.
    for (std::size_t i = 8; i < corrupt.size(); i += 7) corrupt[i] = static_cast<char>(0xA5);
    folder.write("g_RoughnessTexture.tif", corrupt);
    std::vector<std::wstring> paths;
    // The last path was never written to disk, like a file deleted between the folder scan and the
    // reading.
    for (const char* name : {"a_DiffuseColorTexture.tif", "b_DiffuseColorTexture.tif", "c_NormalTexture.tif",
                             "d_NormalTexture.tif", "e_SpecularColorTexture.tif", "f_SpecularColorTexture.tif",
                             "g_RoughnessTexture.tif", "vanished_RoughnessTexture.tif"})
        paths.push_back(ov::from_utf8((folder / name).string()));
    ZVLMaterialImporter importer(L"ZVL");
    ZVLMaterialDescription description;
    LogCapture capture(L"");
    description.readTextures(paths, importer);
    // Two files of the same kind are not an error: they are read in the order of the list, and the
    // last one that loads stays.
    EXPECT_EQ(values(description.diffuseColorTexture.image), std::vector<float>(3, 0.2f));
    EXPECT_EQ(values(description.normalTexture.image), (std::vector<float>{0.5f, 0.5f, 1.0f}))
        << "a one-channel normal texture does not replace it";
    EXPECT_TRUE(capture.has(L"warning", L"Texture \"d_NormalTexture\" does not have three channels")) << capture.dump();
    // Neither the text file nor the truncated image may leave anything in the slot, not even part
    // of a picture.
    EXPECT_EQ(description.specularColorTexture.image.getValueCount(), 0u);
    // A corrupt body may still decode to something; it must not crash, and a full image is the
    // only thing it may give.
    EXPECT_TRUE(description.roughnessTexture.image.getValueCount() == 0 ||
                description.roughnessTexture.image.getValueCount() == 64u * 64u * 3u);
}

TEST(ZvlTextures, SizesThatAreNoNumbersThrow) {
    ov::test::TempFolder folder;
    // Sixty nines come to about 1e60. A double could hold that but a float cannot, and the size is
    // refused as out of range.
    const std::string huge = std::string(60, '9') + ".0x1.0mm_DiffuseColorTexture.tif";
    struct Case {
        const char* what;
        std::string name;
        bool outOfRange;
    };
    // In "a.x.mm_" the pattern for a size is met by the dots alone, so the name passes as having
    // one and the conversion of "." then finds no digit.
    const Case cases[] = {
        {"dots only", "a.x.mm_DiffuseColorTexture.tif", false},
        {"a huge size", huge, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeTiff(folder / c.name, texture(1, 1, 3, {0.5f}));
        ZVLMaterialImporter importer(L"ZVL");
        ZVLMaterialDescription description;
        // Takes up whatever is printed before the conversion throws, so that it does not mix with
        // the test's own output.
        utils::test::StdoutCapture out;
        if (c.outOfRange)
            EXPECT_THROW(description.readTextures({ov::from_utf8((folder / c.name).string())}, importer),
                         std::out_of_range);
        else
            EXPECT_THROW(description.readTextures({ov::from_utf8((folder / c.name).string())}, importer),
                         std::invalid_argument);
        (void)out.text();
    }
}

// --- the SVBRDF ---------------------------------------------------------------------------------

TEST(ZvlImport, OnlyADescriptionGivesTheUniformValues) {
    ov::test::TempFolder folder;
    folder.write("data.CSV", "[Material];GGXLambert\n");
    LogCapture capture(L"");
    const auto importer = importFolder(folder.path());
    ASSERT_NE(importer, nullptr) << capture.dump();
    EXPECT_EQ(importer->getLinkName(), "") << "without a Name line";
    ASSERT_TRUE(importer->collectResources(nullptr, nullptr, nullptr));
    // The same code is expected again when the written file is read back further down.
    EXPECT_EQ(brdf::getSpecularModelCode(importer->svbrdf), 45);
    // These are the defaults of the description, roughness 0 and reflectivity 1, handed on as
    // single values because no roughness texture was found.
    EXPECT_EQ(sampled(importer->svbrdf.parameterResources.at(axf::SpecularLobes)), std::vector<float>{0.0f});
    EXPECT_EQ(sampled(importer->svbrdf.parameterResources.at(axf::Fresnel)), std::vector<float>{1.0f});
    for (const axf::AxFTextureType type : {axf::DiffuseColor, axf::SpecularColor, axf::DiffuseNormal})
        EXPECT_EQ(importer->svbrdf.parameterResources.at(type), nullptr) << type;

    MetaDataImportHandler handler(nullptr);
    // The call reports success although its one visible result here is the warning checked below,
    // so the return value alone does not say that any metadata was written.
    EXPECT_TRUE(importer->fillMetaData(nullptr, handler));
    EXPECT_TRUE(capture.has(L"warning", kMigration)) << capture.dump();
}

TEST(ZvlImport, TheUniformRoughnessIsNotSquared) {
    ov::test::TempFolder folder;
    folder.write("data.csv", "[Name];Blue Paint\n[Roughness];0.3\n[Reflectivity];0.04\n");
    const auto importer = importFolder(folder.path());
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->getLinkName(), "Blue Paint");
    ASSERT_TRUE(importer->collectResources(nullptr, nullptr, nullptr));
    // The number of the file arrives unchanged: 0.3, not 0.09. Just the values of a roughness
    // texture are squared, as the test of the channel counts shows.
    EXPECT_EQ(sampled(importer->svbrdf.parameterResources.at(axf::SpecularLobes)), std::vector<float>{0.3f});
    EXPECT_EQ(sampled(importer->svbrdf.parameterResources.at(axf::Fresnel)), std::vector<float>{0.04f});
}

TEST(ZvlImport, AFailedDescriptionGivesNoImporter) {
    ov::test::TempFolder folder;
    folder.write("data.csv", "[Name];A/B\n[Material];Phong\n");
    LogCapture capture(L"");
    // Refusing the material makes the reading return false, and createImporter turns that into a
    // null importer.
    EXPECT_EQ(importFolder(folder.path()), nullptr);
    EXPECT_TRUE(capture.has(L"error", L"Unsupport material type: [Material]")) << capture.dump();
    // The conversion exception leaves createImporter.
    folder.write("data.csv", "[Roughness];x\n");
    EXPECT_THROW(importFolder(folder.path()), std::invalid_argument);
}

TEST(ZvlImport, RoughnessTexturesByChannelCount) {
    struct Case {
        const char* what;
        std::uint64_t channels;
        std::vector<float> pixels;  // two pixels
        std::vector<float> lobe;
        bool warning;
    };
    // r -> (r * (0.6 - 0.2) + 0.2)^2.
    const auto mapped = [](float r) {
        // With the limits 0.2 and 0.6, r = 0 gives 0.2^2 = 0.04 and r = 1 gives 0.6^2 = 0.36.
        const float a = r * (0.6f - 0.2f) + 0.2f;
        return a * a;
    };
    // Three channels are weighted 11, 16 and 5 parts in 32. The pixel (1, 0, 0) gives 11/32, and
    // (0, 0.5, 1) gives (8 + 5)/32 = 13/32, both before the mapping. With four channels the first
    // alone counts, and that is the one case that warns.
    const Case cases[] = {
        {"one channel: the worked values", 1, {0.0f, 1.0f}, {0.04f, 0.36f}, false},
        {"three channels weighted", 3, {1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f},
         {mapped(11.0f / 32.0f), mapped((16.0f * 0.5f + 5.0f) / 32.0f)}, false},
        {"four channels: the first", 4, {0.25f, 1.0f, 1.0f, 1.0f, 0.75f, 0.0f, 0.0f, 1.0f},
         {mapped(0.25f), mapped(0.75f)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ov::test::TempFolder folder;
        // The single roughness of 0.9 is there to be ignored: once a texture is present, the two
        // limits and the texture decide the lobe.
        folder.write("d.csv", "[RoughnessMin];0.2\n[RoughnessMax];0.6\n[Roughness];0.9\n");
        writeTiff(folder / "x_3.0x4.0mm_RoughnessTexture.tif", texture(2, 1, c.channels, c.pixels));
        utils::test::StdoutCapture out;
        LogCapture capture(L"");
        const auto importer = importFolder(folder.path());
        ASSERT_NE(importer, nullptr) << capture.dump();
        // Makes sure that the file came back with the channel count it was written with. Otherwise
        // the case would test another branch than its title says.
        ASSERT_EQ(importer->description.roughnessTexture.image.getChannels(), c.channels);
        ASSERT_TRUE(importer->collectResources(nullptr, nullptr, nullptr));
        EXPECT_EQ(out.text(), "3.0x4.0mm_\n");
        const auto& levels = importer->svbrdf.levelStorage.at("lobe");
        ASSERT_EQ(levels->size(), 1u);
        const std::vector<float> lobe = values(levels->at(0));
        ASSERT_EQ(lobe.size(), 2u);
        EXPECT_FLOAT_EQ(lobe[0], c.lobe[0]);
        EXPECT_FLOAT_EQ(lobe[1], c.lobe[1]);
        // Compared with the flag and not merely expected, so the warning must also be absent for
        // one and three channels.
        EXPECT_EQ(capture.has(L"warning", kChannels), c.warning) << capture.dump();
        const auto& resource = importer->svbrdf.parameterResources.at(axf::SpecularLobes);
        ASSERT_TRUE(resource);
        EXPECT_EQ(resource->physicalWidth, 3.0);
        EXPECT_EQ(resource->physicalHeight, 4.0);
    }
}

TEST(ZvlImport, NormalsAreMappedAndMadeUnitLength) {
    ov::test::TempFolder folder;
    folder.write("d.csv", "");
    // Three pixels, each mapped as 2v - 1 and then brought to length one. (0.5, 0.5, 1) becomes
    // (0, 0, 1), and (1, 0.5, 1) becomes (1, 0, 1) and then (h, 0, h) with h = 1/sqrt(2). The
    // middle pixel maps to the zero vector, which has no direction and must stay zero: a division
    // by its length would give nan, and the comparison below would fail.
    writeTiff(folder / "n_NormalTexture.tif", texture(3, 1, 3, {0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 1.0f}));
    const auto importer = importFolder(folder.path());
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->collectResources(nullptr, nullptr, nullptr));
    const std::vector<float> normals = values(importer->svbrdf.levelStorage.at("normal")->at(0));
    const float h = 1.0f / std::sqrt(2.0f);
    const std::vector<float> expected = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, h, 0.0f, h};
    ASSERT_EQ(normals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(normals[i], expected[i]) << i;
    // Without a size in the file name the width is 1.
    EXPECT_EQ(importer->svbrdf.parameterResources.at(axf::DiffuseNormal)->physicalWidth, 1.0);
}

// The sRGB decoding curve, computed by python3 from the standard's formula.
std::vector<float> srgbCurveByPython(const std::vector<int>& codes) {
    std::string list;
    for (const int c : codes) list += (list.empty() ? "" : ",") + std::to_string(c);
    ov::test::ChildProcess script("/usr/bin/python3",
                                  {"-c",
                                   "import sys\n"
                                   "for c in [" + list + "]:\n"
                                   "    v = c / 255.0\n"
                                   "    print(repr(v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4))\n"});
    std::vector<float> out;
    // An empty list stands for a script that did not start, ran too long or failed. The callers
    // check for six values before they index into it.
    if (!script.started() || script.waitForExit(std::chrono::seconds(60)) != 0) return out;
    for (const std::string& line : script.lines()) out.push_back(std::stof(line));
    return out;
}

// What h5dump prints between "DATA {" and its "}", full float precision, no indices.
std::string h5dumpData(const fs::path& file, const std::string& what) {
    // The command goes through a shell, so names with a blank in them, such as "Painted Tile",
    // have to arrive already quoted in the argument. Error output is merged in, so the reason for
    // a failure is part of the returned text.
    const std::string text =
        ov::test::commandOutput("/usr/bin/h5dump -y -w 0 -m %.9g " + what + " '" + file.string() + "' 2>&1");
    const std::size_t begin = text.find("DATA {");
    // Without a data block the whole output is returned, so that a failed comparison shows what
    // h5dump said.
    if (begin == std::string::npos) return text;
    // The six characters skipped are those of "DATA {". The text ends at the first closing brace
    // after it.
    return text.substr(begin + 6, text.find('}', begin) - begin - 6);
}

// Floats as they were stored: nine digits read back give the same float.
std::vector<float> h5dumpNumbers(const fs::path& file, const std::string& dataset) {
    // Commas become blanks so that the stream can read one number after another. It stops at the
    // first thing that is not a number, so an error message gives an empty list and the size
    // checks of the tests fail.
    std::string data = h5dumpData(file, "-d '" + dataset + "'");
    for (char& c : data)
        if (c == ',') c = ' ';
    std::istringstream in(data);
    in.imbue(std::locale::classic());
    std::vector<float> numbers;
    for (double value; in >> value;) numbers.push_back(static_cast<float>(value));
    return numbers;
}

class ZvlWrittenImport : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before each test of the class with a new folder, so neither test sees files
        // left by the other. There is no plain Roughness line, as the lobe comes from the texture.
        folder.write("data.csv", "[Name];Painted Tile\n[Material];GGXLambert\n[RoughnessMin];0.2\n[RoughnessMax];0.6\n"
                                 "[Reflectivity];0.05\n");
        // 8-bit colour codes, as an ordinary sRGB image holds them.
        writeTiff(folder / "T_20.0x10.0mm_DiffuseColorTexture.tif",
                  texture(4, 2, 3, {0.0f, 10.0f / 255.0f, 64.0f / 255.0f, 128.0f / 255.0f, 200.0f / 255.0f, 1.0f}),
                  true);
        writeTiff(folder / "T_20.0x10.0mm_SpecularColorTexture.tif", texture(4, 2, 3, {0.2f}), true);
        // Stored as floats, since 0.5 has no exact 8-bit code. It then maps to exactly 0, and the
        // normals read back can be compared without a tolerance.
        writeTiff(folder / "T_20.0x10.0mm_NormalTexture.tif", texture(4, 2, 3, {0.5f, 0.5f, 1.0f}));
        writeTiff(folder / "T_20.0x10.0mm_RoughnessTexture.tif", texture(4, 2, 1, {0.0f, 1.0f}));
    }

    ov::test::TempFolder folder;
};

TEST_F(ZvlWrittenImport, DiffuseDecodedAlongTheSrgbCurve) {
    utils::test::StdoutCapture out;
    const auto importer = importFolder(folder.path());
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->collectResources(nullptr, nullptr, nullptr));
    (void)out.text();
    const auto& resource = importer->svbrdf.parameterResources.at(axf::DiffuseColor);
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->physicalWidth, 20.0);
    const std::vector<float> decoded = values(importer->svbrdf.levelStorage.at("diffuse")->at(0));
    // The codes cover both branches of the curve: 0 and 10 lie below the limit of 0.04045, with
    // 10/255 = 0.0392, and the other four lie above it.
    const std::vector<float> curve = srgbCurveByPython({0, 10, 64, 128, 200, 255});
    ASSERT_EQ(curve.size(), 6u) << "python3 did not answer";
    ASSERT_EQ(decoded.size(), 24u);
    // The colour matrices are products of float matrices: a few units in the last place.
    for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_NEAR(decoded[i], curve[i % 6], 2e-6f) << i;
    // Hand-worked: code 128 is 0.2158605.
    EXPECT_NEAR(decoded[3], 0.2158605f, 2e-6f);
}

TEST_F(ZvlWrittenImport, WrittenReadBackDecodedWithAPreview) {
    const fs::path path = folder / "tile.axf";
    LogCapture capture(L"");
    {
        utils::test::StdoutCapture out;
        const auto importer = importFolder(folder.path());
        ASSERT_NE(importer, nullptr);
        // The file object lives inside this block, and so do the nodes and the decoder taken from
        // it. It is closed at the end of the block, before h5dump opens the same path.
        axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
        ASSERT_TRUE(importer->importMaterial(file, true, true, nullptr, nullptr)) << capture.dump();
        // One line for each of the four textures, all with the same size in their names.
        EXPECT_EQ(out.text(), "20.0x10.0mm_\n20.0x10.0mm_\n20.0x10.0mm_\n20.0x10.0mm_\n");
        axf::AxFMaterialNode* material = file.getMaterialByIndex(0, true);
        ASSERT_NE(material, nullptr);
        ASSERT_EQ(material->getRepresentationCount(), 1u);
        axf::AxFRepresentationNode* node = material->getRepresentationByIndex(0);
        EXPECT_NE(node->getDefaultPreviewImage(0), nullptr) << "the preview is stored";

        brdf::svbrdf read;
        // Loaded from the node that was just written and compared, resource by resource, with what
        // the importer still holds in memory.
        brdf::loadSvbrdfFromMaterial(read, node, nullptr);
        EXPECT_EQ(brdf::getSpecularModelCode(read), 45);
        for (const axf::AxFTextureType type :
             {axf::DiffuseColor, axf::SpecularColor, axf::DiffuseNormal, axf::SpecularLobes, axf::Fresnel}) {
            const auto& back = read.parameterResources.at(type);
            ASSERT_TRUE(back) << type;
            EXPECT_TRUE(back->equals(importer->svbrdf.parameterResources.at(type))) << type;
        }
        axf::ImageOrigin origin;
        origin.assign(axf::EImageOriginBase::TOP_LEFT);
        const auto decoder = decode::createCPUDecoder(node, axf::resource::ColorSpec::sRgbE(), origin, nullptr);
        EXPECT_NE(decoder, nullptr) << capture.dump();
    }

    // Skipping ends the test here, but the write, the reading back and the decoder have been
    // checked by then.
    if (::access("/usr/bin/h5dump", X_OK) != 0) GTEST_SKIP() << "h5dump is not installed";
    const std::string material = "/com.orvane.Materials/Painted Tile";
    const std::string model = material + "/com.orvane.Representations/0/com.orvane.Operands/1";
    const std::string resources = material + "/com.orvane.Resources/";
    EXPECT_NE(h5dumpData(path, "-a '" + model + "/axf.type'").find("\"com.orvane.GGXSpecularModel\""),
              std::string::npos);
    // This value in the model stays at 1. The reflectivity of 0.05 from the description is found
    // in the Fresnel resource, checked a few lines down.
    EXPECT_EQ(h5dumpNumbers(path, model + "/Fresnel"), std::vector<float>{1.0f});
    EXPECT_EQ(h5dumpNumbers(path, model + "/Anisotropic"), std::vector<float>{0.0f});
    EXPECT_NE(h5dumpData(path, "-d '" + model + "/FresnelVariant'").find("\"Schlick1994\""), std::string::npos);
    EXPECT_EQ(h5dumpNumbers(path, resources + "SpecularModel/Fresnel/Data"), std::vector<float>{0.05f});
    const std::vector<float> lobes = h5dumpNumbers(path, resources + "SpecularModel/Lobes/Data");
    ASSERT_EQ(lobes.size(), 8u);
    // The roughness texture alternates between 0 and 1, so the stored lobes alternate between
    // 0.2^2 and 0.6^2. The tolerance covers the rounding of the float arithmetic.
    for (std::size_t i = 0; i < lobes.size(); ++i) EXPECT_NEAR(lobes[i], i % 2 == 0 ? 0.04f : 0.36f, 1e-7f) << i;
    EXPECT_EQ(h5dumpNumbers(path, resources + "SpecularModel/Lobes/WidthMM"), std::vector<float>{20.0f});
    EXPECT_EQ(h5dumpNumbers(path, resources + "SpecularModel/Lobes/HeightMM"), std::vector<float>{10.0f});
    EXPECT_NE(h5dumpData(path, "-d '" + resources + "DiffuseModel/Color/ColorSpec'").find("sRGB,E"),
              std::string::npos);
    // The stored colours are already decoded to linear values, so they must follow the same curve
    // as the values in memory and not the 8-bit codes of the source image.
    const std::vector<float> diffuse = h5dumpNumbers(path, resources + "DiffuseModel/Color/Data");
    const std::vector<float> curve = srgbCurveByPython({0, 10, 64, 128, 200, 255});
    ASSERT_EQ(curve.size(), 6u) << "python3 did not answer";
    ASSERT_EQ(diffuse.size(), 24u);
    for (std::size_t i = 0; i < diffuse.size(); ++i) EXPECT_NEAR(diffuse[i], curve[i % 6], 2e-6f) << i;
    const std::vector<float> normals = h5dumpNumbers(path, resources + "DiffuseModel/Normal/Data");
    ASSERT_EQ(normals.size(), 24u);
    // The flat normal (0, 0, 1) in every pixel. All steps on the way are exact for 0.5 and 1,
    // hence the comparison without a tolerance.
    for (std::size_t i = 0; i < normals.size(); ++i) EXPECT_EQ(normals[i], i % 3 == 2 ? 1.0f : 0.0f) << i;
}

// --- hostile folders ----------------------------------------------------------------------------

TEST(ZvlHostile, BinaryAndHugeDescriptions) {
    std::string binary;
    // 131 is odd, so any 256 neighbouring values of i give all 256 bytes once. The 4096 bytes hold
    // each of them sixteen times, separators, brackets and line ends among them.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
    // A name of 8388608 characters, followed by a last line without a line end, which still has to
    // be read.
    const std::string huge = "[Name];" + std::string(8u << 20, 'n') + "\n[Roughness];0.5";
    std::string separators = "[Name]";
    // More than a million separators in a row, and so as many empty fields behind one keyword.
    separators.append(1u << 20, ';');
    // The length is passed with the last text because it begins with zero bytes: built from the
    // pointer alone, the string would be empty.
    for (const std::string& text : {binary, huge, separators, std::string("\0\0[Name];\0x\n", 12)}) {
        ov::test::TempFolder folder;
        folder.write("data.csv", text);
        LogCapture capture(L"");
        try {
            const auto importer = importFolder(folder.path());
            // A null importer, a working one and the two conversion errors are all accepted
            // results. Any other exception leaves the loop and fails the test.
            if (importer) {
                EXPECT_TRUE(importer->collectResources(nullptr, nullptr, nullptr));
            }
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
    }
    ov::test::TempFolder folder;
    folder.write("data.csv", huge);
    const auto importer = importFolder(folder.path());
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->description.name.size(), 8u << 20);
    // The setting after the huge name proves that the long line was read to its end and that the
    // reading went on behind it.
    EXPECT_EQ(importer->description.roughness, 0.5f);
}

}  // namespace
}  // namespace KORVELT::import
