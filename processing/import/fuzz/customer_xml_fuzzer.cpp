// Arbitrary bytes as a customer package's XML description: checked as a package check does and
// turned into metadata as an import does. A non-integer version part leaves as parseInt's
// exception, as specified; anything else that escapes, or a crash, is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "axf/document.h"
#include "processing/import/customer_package.h"
#include "processing/import/customer_xml.h"
#include "processing/import/metadata_import_handler.h"

namespace {

using namespace KORVELT::import;

class NoLists : public MetaDataImportCallback {
public:
    bool setValueAtPath(const std::string&, bool) override { return false; }
    bool setValueAtPath(const std::string&, std::int32_t) override { return false; }
    bool setValueAtPath(const std::string&, double) override { return false; }
    bool setTimeAtPath(const std::string&, std::int64_t) override { return false; }
    bool setValueAtPath(const std::string&, const std::wstring&) override { return false; }
    bool setValueAtPath(const std::string&, const std::optional<MetaDataValue>&) override { return false; }
    bool setValue(const std::wstring&, std::int32_t) override { return false; }
    bool setValue(const std::wstring&, bool) override { return false; }
    bool setValue(const std::wstring&, double) override { return false; }
    bool setTime(const std::wstring&, std::int64_t) override { return false; }
    bool setValue(const std::wstring&, const std::wstring&) override { return false; }
    bool setValue(const std::wstring&, const wchar_t*) override { return false; }
    bool setValue(const std::wstring&, const char*) override { return false; }
    bool setValue(const std::wstring&, const std::optional<MetaDataValue>&) override { return false; }
    std::wstring propertyNameOfKey(const MetaDataKey&) override { return {}; }
    std::wstring propertyNameOf(const std::wstring&) override { return {}; }
    void addToFirstList(const std::wstring&) override {}
    void addToSecondList(const std::wstring&) override {}
};

const std::string& scratchPath() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        return std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/customer-xml-fuzz-" +
               std::to_string(::getpid()) + ".xml";
    }();
    return path;
}

bool isVersionParse(const std::exception& e) {
    // parseInt's number-format errors.
    return dynamic_cast<const std::invalid_argument*>(&e) != nullptr ||
           dynamic_cast<const std::out_of_range*>(&e) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(scratchPath(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                          static_cast<std::streamsize>(size));
    static const auto codes = std::make_shared<const MaterialCodeTable>(buildMaterialCodeTable());
    VelkMaterialImporter importer(L"fuzz", codes);
    importer.package.xmlFile = std::wstring(scratchPath().begin(), scratchPath().end());
    importer.package.name = importer.getLinkName();
    try {
        std::array<float, 2> tile{0.0f, 0.0f};
        std::vector<std::wstring> names;
        bool multi = false, noGroup = false;
        checkXMLFile(importer, importer.package.xmlFile, &tile, &names, &multi, &noGroup);
        axf::AxFDocument document("doc", "");
        axf::AxFDocEntry* root = document.root->addEntry("Metadata", "com.orvane.MetaData", false, nullptr);
        NoLists lists;
        importer.fillMetaData(root, lists);
    } catch (const std::exception& e) {
        if (!isVersionParse(e)) throw;
    }
    return 0;
}
