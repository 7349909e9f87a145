// Arbitrary bytes as the description file of a texture-CSV folder, through the importer's
// creation and the SVBRDF built from it. Numbers that do not convert leave as the conversion
// exceptions, as specified; anything else that escapes, or a crash, is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "libs/base/string_conversion.h"
#include "processing/import/zvl_csv.h"
#include "processing/import/zvl_material.h"
#include "processing/utils/text_conversion.h"

namespace {

using namespace KORVELT::import;

const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::filesystem::path path = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/zvl-fuzz-" +
                                     std::to_string(::getpid());
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(scratchFolder() / "data.csv", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    ZVL_CSV front;
    const auto sources = front.getMaterialSources(ov::from_utf8(scratchFolder().string()), nullptr, nullptr, nullptr);
    if (sources.size() != 1) std::abort();
    try {
        const auto importer = sources.front()->createImporter(nullptr);
        if (importer && !importer->collectResources(nullptr, nullptr, nullptr)) std::abort();
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    } catch (const KORVELT::utils::NonFiniteValueError&) {
    }
    return 0;
}
