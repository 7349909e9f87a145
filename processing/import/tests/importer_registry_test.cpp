// The process-wide importer registry as static initialisation left it: this program names it
// only inside the test.
#include "processing/import/importer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"

namespace KORVELT::import {
namespace {

// The exact list is compared, so an importer that is added, renamed or dropped from this program
// fails here until the list is changed to match.
TEST(ImporterRegistryTest, ProcessRegistryAfterStartUp) {
    // The registry names of the importers this system holds, in byte order; each importer adds
    // its name here when it joins.
    const std::vector<std::string> registered = {"BTF",     "CPA",     "CSV", "CxF", "CxF+EXR", "Xem App",
                                                 "YQ_Group_Konzernprozess", "ZVL_CSV"};
    std::vector<std::string> names, fresh;
    for (const auto& entry : importerRegistry().getImporters()) names.push_back(entry.first);
    // Built on the spot with the default constructor and compared with the process-wide one, so
    // both must hold the same names.
    const ImporterRegistry filledAgain;
    for (const auto& entry : filledAgain.getImporters()) fresh.push_back(entry.first);
    EXPECT_EQ(names, registered);
    EXPECT_EQ(fresh, names) << "filled by the default constructor";
    for (const auto& [name, factory] : importerRegistry().getImporters()) {
        SCOPED_TRACE(name);
        // A factory returns a raw pointer that the caller owns, so it goes straight into a
        // unique_ptr.
        const std::unique_ptr<Importer> importer(factory());
        ASSERT_NE(importer, nullptr);
        // The key is UTF-8 and the importer's name is wide. They must be the same text, so that an
        // importer can be found again under the name it reports.
        EXPECT_EQ(importer->getName(), ov::from_utf8(name));
    }
    // at() throws when the name is missing, which fails the test instead of calling a null
    // factory.
    const std::unique_ptr<Importer> packages(importerRegistry().getImporters().at("YQ_Group_Konzernprozess")());
    EXPECT_TRUE(packages->hasFolderInput());
    EXPECT_TRUE(packages->secondCapability());
    // The three importers with folder input, this one, "ZVL_CSV" and "Xem App", have an empty
    // default extension.
    EXPECT_EQ(packages->getDefaultExtension(), L"");
    for (const char* name : {"CxF", "CSV"}) {
        SCOPED_TRACE(name);
        const std::unique_ptr<Importer> measurements(importerRegistry().getImporters().at(name)());
        EXPECT_FALSE(measurements->hasFolderInput());
        EXPECT_TRUE(measurements->secondCapability());
        // name is a plain pointer, so it is compared through std::string to get the characters and
        // not the addresses.
        EXPECT_EQ(measurements->getDefaultExtension(), name == std::string("CxF") ? L"cxf" : L"csv");
    }
    const std::unique_ptr<Importer> carPaint(importerRegistry().getImporters().at("CPA")());
    EXPECT_FALSE(carPaint->hasFolderInput());
    EXPECT_TRUE(carPaint->secondCapability());
    EXPECT_EQ(carPaint->getDefaultExtension(), L"cpa");
    const std::unique_ptr<Importer> btf(importerRegistry().getImporters().at("BTF")());
    EXPECT_FALSE(btf->hasFolderInput());
    // The one importer of the eight that returns false here; the base class returns true.
    EXPECT_FALSE(btf->secondCapability());
    EXPECT_EQ(btf->getDefaultExtension(), L"btf");
    const std::unique_ptr<Importer> textures(importerRegistry().getImporters().at("ZVL_CSV")());
    EXPECT_TRUE(textures->hasFolderInput());
    EXPECT_TRUE(textures->secondCapability());
    EXPECT_EQ(textures->getDefaultExtension(), L"");
    const std::unique_ptr<Importer> xemApp(importerRegistry().getImporters().at("Xem App")());
    EXPECT_TRUE(xemApp->hasFolderInput());
    EXPECT_TRUE(xemApp->secondCapability());
    EXPECT_EQ(xemApp->getDefaultExtension(), L"");
    const std::unique_ptr<Importer> cxfWithImages(importerRegistry().getImporters().at("CxF+EXR")());
    EXPECT_FALSE(cxfWithImages->hasFolderInput());
    EXPECT_TRUE(cxfWithImages->secondCapability());
    // The same extension as the plain "CxF" importer, so an extension alone does not settle which
    // importer to use.
    EXPECT_EQ(cxfWithImages->getDefaultExtension(), L"cxf");
}

}  // namespace
}  // namespace KORVELT::import
