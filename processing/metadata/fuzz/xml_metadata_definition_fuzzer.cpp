// Definition files for the importers come from customers' folders: any bytes must give a log
// line or a document, never a crash. A document that reads is completed with its dependencies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "axf/document.h"
#include "processing/metadata/xml_metadata_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KORVELT::AxFXmlMetaDataDefinition set;
    set.identifiersToSkip = {L"Skip"};
    if (set.parse(std::string(reinterpret_cast<const char*>(data), size)) && set.document)
        set.applyDependencies(set.document->root, {L"Ignored"}, {L"Kept"});
    return 0;
}
