// Definition files come from folders anyone may write to and, as archived text, from clients'
// job parameters: any bytes must give messages, never a crash or a hang. A set that loads is
// read back from its own archived text, as the metadata step does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "processing/metadata/definition_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = boost::filesystem;
    static const fs::path file =
        fs::temp_directory_path() / ("definition-fuzz-" + std::to_string(::getpid()) + ".xml");
    {
        std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Libraries::Materials::MetaData::AxFMetaDataDefinitionReader reader;
    const auto set = reader.loadFile(file);
    if (set != nullptr) {
        Libraries::Materials::MetaData::AxFMetaDataDefinitionReader again;
        again.readFile(KORVELT::xml::parseXmlString(set->xmlText));
    }
    return 0;
}
