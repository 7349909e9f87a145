// Arbitrary texture file names of a customer package through the rules that read them: the
// texture type from the suffix, the height map's depth from the stem, and the extent from the
// image size and resolution. The first 16 bytes are width, height and the two resolutions;
// the rest is the file name as the folder listing gives it. A depth or extent that is not a
// finite, non-negative number, an exception or a crash is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "processing/import/customer_package.h"
#include "processing/import/folder_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace KORVELT::import;
    std::uint32_t numbers[4] = {0, 0, 0, 0};
    const std::size_t head = size < sizeof(numbers) ? size : sizeof(numbers);
    std::memcpy(numbers, data, head);
    const std::string name(reinterpret_cast<const char*>(data) + head, size - head);

    static VelkMaterialImporter importer(L"fuzz", nullptr);
    const std::wstring stem = widePath(std::filesystem::path(name).stem());
    const std::string type = velk::textureType(stem);
    if (!type.empty() && stem.find(L'_') == std::wstring::npos) std::abort();
    const float depth = velk::depthFromStem(stem, 0.5f, importer);
    if (!std::isfinite(depth)) std::abort();
    const std::array<double, 2> extent = velk::textureExtent(numbers[0], numbers[1], numbers + 2);
    for (const double e : extent)
        if (!std::isfinite(e) || e < 0.0) std::abort();
    return 0;
}
