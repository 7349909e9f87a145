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
#include "processing/import/tests/null_metadata_callback.h"

namespace {

using namespace KORVELT::import;

using NoLists = KORVELT::import::test::NullMetaDataCallback;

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
