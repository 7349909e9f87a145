// The importer base, its log channel, and registries filled with test importers.
#include "processing/import/importer.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "processing/import/material_source.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

// An importer with only the base behaviour but its name; it logs one record per listing.
class NamedImporter : public Importer {
public:
    // The name is passed in so that one class can serve as every row of the registry tables below.
    explicit NamedImporter(std::wstring name) : m_name(std::move(name)) {}
    std::wstring getName() const override { return m_name; }
    // Lists nothing and sets the count to 0 if one was asked for; a null itemCount is allowed. The
    // path is used for the log text and is not opened.
    std::vector<std::shared_ptr<MaterialSource>> getMaterialSources(const std::wstring& path, MaterialSourceFilter*,
                                                                    void*, std::size_t* itemCount) override {
        // Severity number 3 arrives in the capture as "warning", which the last test checks.
        BOOST_LOG_SEV(logger(), utils::logSeverity(3)) << L"Nothing found at " << path;
        if (itemCount != nullptr) *itemCount = 0;
        return {};
    }

private:
    std::wstring m_name;
};

// An importer of a folder input with an extension of its own.
class FolderImporter : public NamedImporter {
public:
    // Overrides each of the three base answers with a different one, so the test can tell an
    // override from the inherited default.
    FolderImporter() : NamedImporter(L"Folder") {}
    bool hasFolderInput() const override { return true; }
    bool secondCapability() const override { return false; }
    std::wstring getDefaultExtension() const override { return L"cxf"; }
};

// The order here is not byte order, so the sorted names expected below cannot simply be the order
// of the input.
constexpr std::array<const char*, 8> kTableNames = {"YQ_Group_Konzernprozess", "CPA",     "BTF",     "CxF",
                                                    "CSV",                     "ZVL_CSV", "Xem App", "CxF+EXR"};

// A registry row takes a plain function pointer, which cannot carry a name with it. The index is
// therefore a template argument, and each index gives a function of its own that looks up its name
// in the table.
template <std::size_t I>
Importer* makeNamed() {
    return new NamedImporter(ov::from_utf8(kTableNames[I]));
}

Importer* makeFolder() { return new FolderImporter(); }

// Keeps the order in which the registry is walked, so comparing the result also checks the
// sorting.
std::vector<std::string> namesOf(const ImporterRegistry& registry) {
    std::vector<std::string> names;
    for (const auto& entry : registry.getImporters()) names.push_back(entry.first);
    return names;
}

// Calls each factory and compares the name of what it makes with its key, which would reveal a
// factory that ended up beside the wrong name. A failed assertion leaves this helper but not the
// test that called it.
void expectFactoriesMakeTheirNames(const ImporterRegistry& registry) {
    for (const auto& [name, factory] : registry.getImporters()) {
        SCOPED_TRACE(name);
        const std::unique_ptr<Importer> importer(factory());
        ASSERT_NE(importer, nullptr);
        EXPECT_EQ(importer->getName(), ov::from_utf8(name));
    }
}


TEST(ImporterRegistryTest, RowsInByteOrderWithTheirFactories) {
    const ImporterRegistration rows[] = {
        {kTableNames[0], &makeNamed<0>}, {kTableNames[1], &makeNamed<1>}, {kTableNames[2], &makeNamed<2>},
        {kTableNames[3], &makeNamed<3>}, {kTableNames[4], &makeNamed<4>}, {kTableNames[5], &makeNamed<5>},
        {kTableNames[6], &makeNamed<6>}, {kTableNames[7], &makeNamed<7>},
    };
    const ImporterRegistry registry(rows);
    // On a common prefix the shorter key comes first; upper case before lower case.
    EXPECT_EQ(namesOf(registry), (std::vector<std::string>{"BTF", "CPA", "CSV", "CxF", "CxF+EXR", "Xem App",
                                                            "YQ_Group_Konzernprozess", "ZVL_CSV"}));
    expectFactoriesMakeTheirNames(registry);
}

TEST(ImporterRegistryTest, SecondRegistrationIsRefusedAndKeepsTheFirst) {
    // An explicit empty list of rows gives a registry with nothing in it. The default constructor
    // would fill it with the importers of the program.
    ImporterRegistry registry(std::span<const ImporterRegistration>{});
    EXPECT_TRUE(registry.registerImporter("Folder", &makeFolder));
    // A name already taken is reported by false, not by an exception, and the check of the stored
    // pointer below shows that the first factory stays.
    EXPECT_FALSE(registry.registerImporter("Folder", &makeNamed<1>));
    ASSERT_EQ(registry.getImporters().size(), 1u);
    EXPECT_EQ(registry.getImporters().at("Folder"), &makeFolder);

    // Both "CPA" rows have the same factory, so it is the repeated name that counts. Unlike
    // registerImporter, the constructor has no return value to report this with and throws.
    const ImporterRegistration twice[] = {{"CPA", &makeNamed<1>}, {"BTF", &makeNamed<2>}, {"CPA", &makeNamed<1>}};
    try {
        const ImporterRegistry refused(twice);
        ADD_FAILURE() << "a name was registered twice";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "name already registered");
    }
}

TEST(ImporterTest, BaseBehaviourAndOverrides) {
    // NamedImporter overrides none of these three, so the answers come from the base class: file
    // input, second capability present and no extension.
    const NamedImporter plain(L"Plain");
    EXPECT_FALSE(plain.hasFolderInput());
    EXPECT_TRUE(plain.secondCapability());
    EXPECT_EQ(plain.getDefaultExtension(), L"");

    const std::unique_ptr<Importer> folder(makeFolder());
    EXPECT_EQ(folder->getName(), L"Folder");
    EXPECT_TRUE(folder->hasFolderInput());
    EXPECT_FALSE(folder->secondCapability());
    EXPECT_EQ(folder->getDefaultExtension(), L"cxf");
}

TEST(ImporterTest, LogsOnTheImportChannel) {
    // The channel is known by its text without having an enumerator, so a misspelt name would not
    // be caught by the compiler.
    EXPECT_TRUE(utils::LogChannel(L"import").isSetButUnknown()) << "not one of the channel enumerators";
    NamedImporter importer(L"Plain");
    // The capture has to exist before the call below for its record to be seen.
    utils::test::LogCapture capture(L"import");
    // Any value but 0 would do; it shows that the importer wrote the count itself.
    std::size_t count = 99;
    EXPECT_TRUE(importer.getMaterialSources(L"/data/in", nullptr, nullptr, &count).empty());
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(capture.has(L"warning", L"Nothing found at /data/in")) << capture.dump();
}

}  // namespace
}  // namespace KORVELT::import
