/*
 * Builds small package folders on disk and checks how they are scanned, validated, read as XML
 * descriptions and turned into metadata. The scan fills a package entry with file lists, the
 * validation then judges that entry and collects child materials, and the metadata fill uses
 * either the description or the material's name. Validation therefore depends on an earlier scan
 * of the same entry, while the metadata tests set the entry by hand or leave it empty. Results are
 * compared through return values, the state left in the importer and captured log lines. The
 * importers share one material code table that is built once.
 */
#include "processing/import/customer_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "axf/axf_file.h"
#include "axf/document.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_nodes.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/import/customer_xml.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/tests/null_metadata_callback.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

namespace fs = std::filesystem;
using utils::test::LogCapture;

// Creates missing parent folders, so nested paths such as M1/m1_d.tif need no preparation. An
// existing file is overwritten, which several tests use to swap a description in place. The
// default text gives a file some content that is no valid measurement or XML, enough for rules
// that look at names.
void writeFile(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // code under test can read the file at once.
    std::ofstream(path, std::ios::binary) << text;
}

// Strips the folder part, which differs from run to run, and keeps the order, so comparisons with
// the result also check how the list was sorted.
std::vector<std::wstring> fileNames(const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> names;
    for (const std::wstring& p : paths) names.push_back(fs::path(p).filename().wstring());
    return names;
}

// The function-local static builds the table on the first call; later importers get the same
// shared, read-only instance.
std::shared_ptr<const MaterialCodeTable> codes() {
    static const auto table = std::make_shared<const MaterialCodeTable>(buildMaterialCodeTable());
    return table;
}

// A description with a version, an optional tile size and the material element's content.
std::string description(const std::string& material, const std::string& version = "1.7",
                        const std::string& tileSize = "") {
    // The parts are pasted in unescaped, so callers can pass markup as well as text. An empty
    // version or tile size leaves out the whole element, not just its value, and that is how the
    // cases for a missing version are made.
    std::string text = "<?xml version=\"1.0\"?>\n<MeasuredMaterials>";
    if (!version.empty()) text += "<XMLVersion><Version>" + version + "</Version></XMLVersion>";
    if (!tileSize.empty()) text += "<Measurement><TileSize>" + tileSize + "</TileSize></Measurement>";
    return text + "<Material>" + material + "</Material></MeasuredMaterials>";
}

// The blanks around each name are deliberate input: the names are expected back trimmed, and an
// empty name becomes an element holding nothing but blanks.
std::string multiMaterial(const std::vector<std::string>& names) {
    std::string text = "<MultiMaterial>";
    for (const std::string& n : names) text += "<Material><TUGOX> " + n + " </TUGOX></Material>";
    return text + "</MultiMaterial>";
}

// Keeps the importer together with the verdict, so that a test can look at the children collected
// during validation. The flag has no value until validate() sets it.
struct Validation {
    bool valid;
    VelkMaterialImporter importer{L"pkg", codes()};
};

// The order matters: the scan fills the importer's own package entry, and validatePackage() judges
// that entry and adds the children it finds. The entry is named by the importer's link name,
// "pkg", which shows up in the log lines the tests expect.
std::unique_ptr<Validation> validate(const fs::path& folder) {
    auto v = std::make_unique<Validation>();
    v->importer.package.scan(folder.wstring(), v->importer.getLinkName(), v->importer);
    v->valid = validatePackage(v->importer, v->importer.package, v->importer.children);
    return v;
}

// Files are sorted by extension in any letter case. Two textures are expected from the names
// below: a.tiff has another extension, and a_r.tif is left out although it is a .tif file.
TEST(CustomerPackage, TheScanSortsFilesByKindIgnoringCase) {
    ov::test::TempFolder folder;
    // The names are written out of order, a_n.TIF before a_d.tif, while the scan has to return
    // them sorted.
    for (const char* name : {"a_n.TIF", "a_d.tif", "a.xml", "b.XML", "a_r.tif", "a.tiff", "c.cxf", "d.Btf", "e.cpa",
                             "f.axf", "readme.txt"})
        writeFile(folder / name);
    // A folder whose name looks like a texture must not turn up in the texture list.
    fs::create_directories(folder / "dir_d.tif");
    VelkMaterialImporter importer(L"pkg", codes());
    LogCapture capture(L"");
    VelkPackageEntry entry;
    entry.scan(folder.path().wstring(), "pkg", importer);
    EXPECT_EQ(fs::path(entry.xmlFile).filename(), "a.xml");  // the first by name, the other silently
    EXPECT_EQ(fileNames(entry.textures), (std::vector<std::wstring>{L"a_d.tif", L"a_n.TIF"}));
    EXPECT_EQ(fileNames(entry.cxfFiles), std::vector<std::wstring>{L"c.cxf"});
    EXPECT_EQ(fileNames(entry.btfFiles), std::vector<std::wstring>{L"d.Btf"});
    EXPECT_EQ(fileNames(entry.cpaFiles), std::vector<std::wstring>{L"e.cpa"});
    EXPECT_EQ(fileNames(entry.axfFiles), std::vector<std::wstring>{L"f.axf"});
    EXPECT_TRUE(capture.has(L"info", L"XML found: \"a.xml\"")) << capture.dump();
    EXPECT_TRUE(capture.has(L"info", L"Texture found: \"a_d.tif\""));
    // The second description is passed over without a log line, so nothing tells the user that
    // b.XML was ignored.
    EXPECT_EQ(capture.count(L"XML found: \"b.XML\""), 0);
    // After clear() the entry must look unused, including the folder path and the tile size, so
    // nothing of one package reaches the next.
    entry.clear();
    EXPECT_TRUE(entry.textures.empty() && entry.directory.empty() && entry.tileSize[0] == 0.0f);
}

// File names are plain bytes on some platforms, so the scan has to survive names that do not
// decode. It must neither throw nor drop the files.
TEST(CustomerPackage, FileNamesThatAreNotUtf8OrHoldControlCharacters) {
    ov::test::TempFolder folder;
    writeFile(folder.path() / std::string("\xff\xfe_d.tif"));
    writeFile(folder.path() / std::string("bell\x07_n.tif"));
    // The byte C3 opens a two-byte UTF-8 sequence, but the bracket after it is no continuation
    // byte, so the name is malformed. The content is a good description, which leaves the name as
    // the reason for the refusal below.
    writeFile(folder.path() / std::string("\xc3(.xml"), description("<MaterialType>Rubber</MaterialType>"));
    // A sub-folder with an undecodable name has to be passed over as well.
    fs::create_directories(folder.path() / std::string("M\xff"));
    VelkMaterialImporter importer(L"pkg", codes());
    VelkPackageEntry entry;
    entry.scan(folder.path().wstring(), "pkg", importer);
    EXPECT_EQ(entry.textures.size(), 2u);
    EXPECT_FALSE(entry.xmlFile.empty());
    // The description cannot be read back under the decoded name; the package is refused.
    std::vector<VelkPackageEntry> children;
    EXPECT_FALSE(validatePackage(importer, entry, children));
}

// Each row breaks one rule on which measurement files may share a folder, and names the log line
// that must explain the refusal.
TEST(CustomerPackage, RulesRefuseMixedOrMultipleMeasurementFiles) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        // Null marks the row whose message contains the temporary folder's path; that text is put
        // together in the loop.
        const wchar_t* error;
    };
    const Case cases[] = {
        {"two CxF", {"a.cxf", "b.cxf", "t_d.tif"}, L"More than a single *.cxf file per directory is not supported"},
        {"two BTF", {"a.btf", "b.btf"}, L"Multiple *.btf files per directory not supported"},
        // The AxF file is no HDF5 file: had it been opened, another line would say so.
        {"BTF and AxF", {"a.btf", "b.axf"}, L"Multiple measurement files (*.btf, *.cpa, *.axf) not supported"},
        {"two CPA", {"a.cpa", "b.cpa"}, L"Multiple *.cpa files per directory not supported"},
        {"CPA and AxF", {"a.cpa", "b.axf"}, L"Multiple measurement files (*.btf, *.cpa, *.axf) not supported"},
        {"two AxF", {"a.axf", "b.axf"}, L"Multiple *.axf files per directory not supported"},
        {"AxF and XML", {"a.axf", "a.xml"}, L"Having both *.axf *.xml files not supported"},
        {"AxF that is no HDF5 file", {"a.axf"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ov::test::TempFolder folder;
        // All files hold the same dummy text, so the combination of extensions decides the result,
        // except in the last row, where the single AxF file fails to open.
        for (const std::string& f : c.files) writeFile(folder / f);
        VelkMaterialImporter probe(L"pkg", codes());
        LogCapture capture(L"");
        const auto v = validate(folder.path());
        EXPECT_FALSE(v->valid);
        const std::wstring error =
            c.error != nullptr ? c.error : L"Cannot open *.axf file \"" + (folder / "a.axf").wstring() + L"\"";
        EXPECT_TRUE(capture.has(L"error", error)) << capture.dump();
    }
}

// A lone AxF file is opened and its representations are inspected, unlike in the rows above that
// are refused for their combination of files.
TEST(CustomerPackage, AxFFilesMustHoldOneSvbrdf) {
    ov::test::TempFolder folder;
    const fs::path path = folder / "m.axf";
    {
        // The inner block destroys the file object before validation opens the same path.
        axf::AxFFile file(path.wstring(), false, false, false);
        auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        // A representation of another class than Svbrdf, which is enough to refuse the package.
        material->getRepresentationsNode(true)->createChild<axf::AxFDfmfNode>("btf", false);
    }
    VelkMaterialImporter probe(L"pkg", codes());
    LogCapture capture(L"");
    EXPECT_FALSE(validate(folder.path())->valid);
    EXPECT_TRUE(capture.has(L"error", L"Only Svbrdf representations supported")) << capture.dump();

    // Without a materials node the file passes, and counts as the package's resource.
    ov::test::TempFolder bare;
    { axf::AxFFile file((bare / "m.axf").wstring(), false, false, false); }
    EXPECT_TRUE(validate(bare.path())->valid);
}

// A multi-material package names its children in the description, and each name must match a
// direct sub-folder exactly. The same folder is validated three times with small changes in
// between.
TEST(CustomerPackage, ChildMaterialsAreSubFoldersNamedInTheDescription) {
    ov::test::TempFolder folder;
    // The third name would lead to no folder directly below the package, so it has to be reported
    // as not found.
    writeFile(folder / "pkg.xml", description(multiMaterial({"M1", "M2", "../M1"})));
    writeFile(folder / "M1" / "m1_d.tif");
    writeFile(folder / "M2" / "m2.xml", description("<MaterialType>Rubber</MaterialType>"));
    writeFile(folder / "M3" / "m3_d.tif");  // not named
    VelkMaterialImporter probe(L"pkg", codes());
    {
        LogCapture capture(L"");
        const auto v = validate(folder.path());
        EXPECT_FALSE(v->valid);  // "../M1" names no sub-folder
        EXPECT_TRUE(capture.has(L"error", L"Child material ../M1 not found")) << capture.dump();
        // A missing child does not empty the list: M1 and M2 are there although the result is
        // false. Callers must check the result before they use the children.
        EXPECT_EQ(v->importer.children.size(), 2u);
    }
    // Same folder without the bad name, so the change in the result comes from the description
    // alone.
    writeFile(folder / "pkg.xml", description(multiMaterial({"M1", "M2"})));
    {
        LogCapture capture(L"");
        const auto v = validate(folder.path());
        EXPECT_TRUE(v->valid);
        ASSERT_EQ(v->importer.children.size(), 2u);
        // The children keep the order of the description, and M3, which is not named there, stays
        // out.
        EXPECT_EQ(v->importer.children[0].name, "M1");
        EXPECT_EQ(v->importer.children[1].name, "M2");
        // Children are scanned too: M2 has found its own description.
        EXPECT_FALSE(v->importer.children[1].xmlFile.empty());
        EXPECT_TRUE(capture.has(L"info", L"Found child material M1"));
        // The package has no measurement files of its own, which earns a warning but no refusal,
        // because its children supply the resources.
        EXPECT_TRUE(capture.has(L"warning", L"No resources found for pkg"));
    }
    // Folder names are compared with their letter case, unlike file extensions: m1 does not
    // satisfy the name M1.
    fs::rename(folder / "M1", folder / "m1");
    {
        LogCapture capture(L"");
        EXPECT_FALSE(validate(folder.path())->valid);
        EXPECT_TRUE(capture.has(L"error", L"Child material M1 not found")) << capture.dump();
    }
    // A description naming no child and no files of its own.
    ov::test::TempFolder lonely;
    writeFile(lonely / "pkg.xml", description("<MaterialType>Rubber</MaterialType>"));
    LogCapture capture(L"");
    // The same warning as above, but here no child makes up for the missing files, so the package
    // is refused.
    EXPECT_FALSE(validate(lonely.path())->valid);
    EXPECT_TRUE(capture.has(L"warning", L"No resources found for pkg"));
}

// Goes through the data source as an application would: first a path that is a file, then the
// folder, then the folder after its content has gone.
TEST(CustomerPackage, TheFrontEndOffersAValidFolderAndTheSourceChecksAgain) {
    ov::test::TempFolder folder;
    writeFile(folder / "Leder" / "l_d.tif");
    VELK_DataSource source;
    LogCapture capture(L"import");
    // Starts at a value the call would not produce, so the check below shows that a rejected path
    // leaves the count untouched.
    std::size_t count = 7;
    const auto file = (folder / "Leder" / "l_d.tif").wstring();
    EXPECT_TRUE(source.getMaterialSources(file, nullptr, nullptr, &count).empty());
    EXPECT_EQ(count, 7u);
    EXPECT_TRUE(capture.has(L"error", L"Path \"" + file + L"\" is not a valid directory")) << capture.dump();

    const auto sources = source.getMaterialSources((folder / "Leder").wstring(), nullptr, nullptr, &count);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(count, 1u);
    // The folder's last path component becomes the source's name and later the importer's link
    // name.
    EXPECT_EQ(sources[0]->getName(), L"Leder");
    auto importer = sources[0]->createImporter(nullptr);
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->getLinkName(), "Leder");
    // The source was created while the folder was valid. Removing its one texture shows that
    // createImporter() validates again and answers null instead of relying on the earlier check.
    fs::remove(folder / "Leder" / "l_d.tif");
    EXPECT_EQ(sources[0]->createImporter(nullptr), nullptr);
}

// Writes the text to a file and runs checkXMLFile() on it. The outputs are optional; a null
// pointer means the caller does not want that value.
std::optional<bool> check(const std::string& xml, std::array<float, 2>* tile = nullptr,
                          std::vector<std::wstring>* names = nullptr, bool* multi = nullptr, bool* noGroup = nullptr) {
    ov::test::TempFolder folder;
    writeFile(folder / "d.xml", xml);
    VelkMaterialImporter importer(L"pkg", codes());
    return checkXMLFile(importer, (folder / "d.xml").wstring(), tile, names, multi, noGroup);
}

// Covers which descriptions are accepted. Version 1.7 is the lowest accepted here and 1.6 is
// refused; a description without a version passes, while a lone "1" does not. The root's letter
// case does not matter, but its name does.
TEST(CustomerXml, VersionsRootAndGroup) {
    const std::string group = "<MaterialType>Rubber</MaterialType>";
    struct Case {
        const char* what;
        std::string xml;
        bool accepted;
    };
    const Case cases[] = {
        {"1.6", description(group, "1.6"), false},
        {"1.7", description(group, "1.7"), true},
        {"2.0", description(group, "2.0"), true},
        {"a single number", description(group, "1"), false},
        {"runs of dots", description(group, "1..8"), true},
        {"no version", description(group, ""), true},
        {"lower-case root", "<measuredmaterials><Material>" + group + "</Material></measuredmaterials>", true},
        {"another root", "<Materials><Material>" + group + "</Material></Materials>", false},
        {"no material", "<MeasuredMaterials/>", false},
        {"no group", description("<Colour>red</Colour>"), false},
        {"not XML", "<MeasuredMaterials", false},
        {"deeply nested", std::string(20000, '<'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty optional equals neither true nor false, so a row also fails if the check gives
        // no verdict.
        EXPECT_EQ(check(c.xml), c.accepted);
    }
    // A version part that is no number throws instead of returning false, so callers need to
    // handle both ways of failing.
    EXPECT_THROW(check(description(group, "1x.7")), std::exception);

    bool multi = true, noGroup = true;
    VelkMaterialImporter probe(L"pkg", codes());
    LogCapture capture(L"");
    // A multi-material may lack a type or group: it is accepted with a warning and the flag set,
    // whereas the "no group" row above is refused.
    EXPECT_EQ(check(description(multiMaterial({"M1"})), nullptr, nullptr, &multi, &noGroup), true);
    EXPECT_TRUE(multi);
    EXPECT_TRUE(noGroup);
    EXPECT_TRUE(capture.has(L"warning", L"checkXML: no information about material type or group found"));
    EXPECT_EQ(check(description(group), nullptr, nullptr, &multi, &noGroup), true);
    // Both flags were true before this call, so it must write false and not merely leave them
    // alone.
    EXPECT_FALSE(multi);
    EXPECT_FALSE(noGroup);
}

// Tile sizes come out in millimetres: 3 by 4 cm gives 30 by 40. An unknown unit is logged and the
// numbers are taken as they stand, and without a unit the caller's values stay.
TEST(CustomerXml, TileSizesAndChildNames) {
    struct Case {
        const char* what;
        std::string tile;
        std::array<float, 2> size;
    };
    const Case cases[] = {
        {"centimetres", "<X>3</X><Y>4</Y><Unit>cm</Unit>", {30.0f, 40.0f}},
        {"millimetres", "<X>3</X><Y>4</Y><Unit>mm</Unit>", {3.0f, 4.0f}},
        {"capitals are another unit", "<X>3</X><Y>4</Y><Unit>CM</Unit>", {3.0f, 4.0f}},
        {"no unit keeps the values", "<X>3</X><Y>4</Y>", {7.0f, 8.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Recognisable starting values: 7 and 8 coming back means that the size was not written.
        std::array<float, 2> size{7.0f, 8.0f};
        EXPECT_EQ(check(description("<MaterialType>Rubber</MaterialType>", "1.7", c.tile), &size), true);
        EXPECT_EQ(size, c.size);
    }
    VelkMaterialImporter probe(L"pkg", codes());
    LogCapture capture(L"");
    std::array<float, 2> size{};
    check(description("<MaterialType>Rubber</MaterialType>", "1.7", "<X>3</X><Y>4</Y><Unit>CM</Unit>"), &size);
    EXPECT_TRUE(capture.has(L"error", L"Unknown <Unit> value for TileSize ")) << capture.dump();

    // A size that is not finite refuses the description, naming the entry.
    const struct {
        const char* what;
        std::string tile;
        std::string message;
    } refused[] = {
        {"X nan", "<X>nan</X><Y>4</Y><Unit>mm</Unit>", "Value \"nan\" at TileSize/X is not a finite number"},
        {"Y inf", "<X>3</X><Y>inf</Y><Unit>cm</Unit>", "Value \"inf\" at TileSize/Y is not a finite number"},
        // The description's conversion hands the value over as a number's text.
        {"X -Infinity, no unit", "<X>-Infinity</X><Y>4</Y>", "Value \"-inf\" at TileSize/X is not a finite number"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.what);
        std::array<float, 2> kept{7.0f, 8.0f};
        try {
            check(description("<MaterialType>Rubber</MaterialType>", "1.7", row.tile), &kept);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), row.message);
        }
        // Nothing may be half written. In the "Y inf" row X is a good 3, yet the first element
        // must still be 7.
        EXPECT_EQ(kept, (std::array<float, 2>{7.0f, 8.0f}));
    }

    // The old entry must vanish, the repeated M1 is kept once and the blank name is dropped, so
    // four names give two.
    std::vector<std::wstring> names{L"old"};
    EXPECT_EQ(check(description(multiMaterial({"M1", "M1", "M2", ""})), nullptr, &names), true);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"M1", L"M2"}));
}

// The metadata document the definitions would give: "Material" with an empty "MaterialGroup".
// The conversion of a description adds the entries itself (it leaves out an element whose entry
// exists already).
struct Document {
    axf::AxFDocument document{"doc", ""};
    // Must be declared after the document, because members are initialised in declaration order
    // and this one is created from the document's root.
    axf::AxFDocEntry* root = document.root->addEntry("Metadata", "com.orvane.MetaData", false, nullptr);
    explicit Document(bool withGroupEntry = true) {
        if (withGroupEntry)
            root->addEntry("Material", "com.orvane.MetaData", false, nullptr)
                ->addEntry("MaterialGroup", "com.orvane.MetaData", false, nullptr);
    }
    // A missing entry or one without a text value gives an empty string, so a wrong path shows up
    // as a failed comparison and not as a crash.
    std::wstring text(const std::string& path) {
        axf::AxFDocEntry* entry = findEntry(root, path);
        std::wstring t;
        if (entry != nullptr && entry->hasValue(xml::xml2axfTextChannel()))
            entry->getValue(xml::xml2axfTextChannel()).toText(t);
        return t;
    }
};

// Only the two identifier lists matter here.
class Lists : public test::NullMetaDataCallback {
public:
    std::vector<std::wstring> first, second;
    void addToFirstList(const std::wstring& id) override { first.push_back(id); }
    void addToSecondList(const std::wstring& id) override { second.push_back(id); }
};

// One importer is used for three contents of the same file: a single material, a multi-material
// and text that is no XML.
TEST(CustomerXml, TheDescriptionBecomesTheMetadata) {
    ov::test::TempFolder folder;
    // The group is taken from the longer type name: Seat_Cover_Alcantara gives Alcantara, and the
    // visual group adds the prefix vmg_.
    writeFile(folder / "p.xml", description("<MaterialType>Seat_Cover_Alcantara</MaterialType><Colour>grey</Colour>"));
    VelkMaterialImporter importer(L"p", codes());
    // Stands in for the scan, which would otherwise set the description's path and the name.
    importer.package.xmlFile = (folder / "p.xml").wstring();
    importer.package.name = importer.getLinkName();
    // Starts without a Material entry, since an existing one would keep the conversion from adding
    // the element with its colour.
    Document d(false);
    Lists lists;
    ASSERT_TRUE(importer.fillMetaData(d.root, lists));
    EXPECT_EQ(importer.metaDataNodeName, "Metadata");
    EXPECT_EQ(d.text("Material/MaterialGroup"), L"Alcantara");
    EXPECT_EQ(d.text("Material/VisualMaterialGroup"), L"vmg_Alcantara");
    EXPECT_EQ(d.text("Material/Colour"), L"grey");
    EXPECT_EQ(lists.first, std::vector<std::wstring>{L"MaterialGroup"});
    EXPECT_EQ(lists.second, std::vector<std::wstring>{L"VisualMaterialGroup"});

    // A multi-material is only marked as one.
    writeFile(folder / "p.xml", description(multiMaterial({"M1"})));
    Document multi;
    Lists none;
    ASSERT_TRUE(importer.fillMetaData(multi.root, none));
    EXPECT_EQ(multi.text("Material/MaterialGroup"), L"MultiMaterial");
    // The child materials must not be copied into the parent's metadata.
    EXPECT_FALSE(multi.root->findByPath("Material/MultiMaterial"));
    EXPECT_TRUE(none.first.empty());

    writeFile(folder / "p.xml", "not XML");
    LogCapture capture(L"");
    EXPECT_FALSE(importer.fillMetaData(multi.root, none));
    EXPECT_TRUE(capture.has(L"error", L"Loading XML file " + (folder / "p.xml").wstring() + L" failed"));
}

// Without a description the group is derived from the name. AL_plate begins with the code AL_ and
// becomes Alu, abc_Leather_x contains a group's name, and xyz matches nothing and falls back to
// Plastic. Codes are case-sensitive, so yca_black also ends as Plastic.
TEST(CustomerXml, WithoutDescriptionTheNameGivesTheGroup) {
    struct Case {
        const wchar_t* name;
        const wchar_t* group;
    };
    for (const Case c : {Case{L"YCA_black", L"Leather"}, Case{L"abc_Leather_x", L"Leather"}, Case{L"xyz", L"Plastic"},
                         Case{L"AL_plate", L"Alu"}, Case{L"yca_black", L"Plastic"}, Case{L"Lacq", L"Lacquer"}}) {
        SCOPED_TRACE(c.name);
        VelkMaterialImporter importer(c.name, codes());
        Document d;
        Lists lists;
        ASSERT_TRUE(importer.fillMetaData(d.root, lists));
        EXPECT_EQ(d.text("Material/MaterialGroup"), c.group);
    }
    // No place for the group: logged, still true.
    VelkMaterialImporter importer(L"xyz", codes());
    axf::AxFDocument empty("doc", "");
    Lists lists;
    LogCapture capture(L"");
    // A missing target entry does not fail the fill; the log line is the sign that the group was
    // not stored.
    EXPECT_TRUE(importer.fillMetaData(empty.root, lists));
    EXPECT_TRUE(capture.has(L"error", L"No metadata entry Material/MaterialGroup for the material group Plastic"));
}

TEST(CustomerXml, TheMaterialCodeTable) {
    const MaterialCodeTable& table = *codes();
    // Pins the number of entries, so adding or removing a code means changing this value too.
    EXPECT_EQ(table.size(), 210u);
    // The separator belongs to the key: AL- and AL_ are two entries that lead to the same group.
    EXPECT_EQ(table.at(L"AL-"), L"Alu");
    EXPECT_EQ(table.at(L"AL_"), L"Alu");
    EXPECT_EQ(table.at(L"W__"), L"Carpet");
    EXPECT_EQ(table.at(L"HLK"), L"Wood");
    EXPECT_EQ(table.count(L"yca"), 0u);
}

}  // namespace
}  // namespace KORVELT::import
