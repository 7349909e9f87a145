/*
 * Holds the steps the factorised decoders share around their own block reading. A loader first
 * calls requireSamples, reads its blocks and sets componentCounts, then calls parseHeader,
 * capComponents and buildGrids in that order. Evaluation later reads the resulting header, counts
 * and grids without changing them.
 */
#include "processing/legacy/factorized_btf.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "processing/legacy/btf_directions.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"

namespace KORVELT::legacy::btfdecode {

const MeasurementHeaderDefaults& FactorizedBtf::decoderDefaults() {
    static const MeasurementHeaderDefaults defaults{{0.05615234375f, 0.05615234375f}, 0.0f, 0};
    return defaults;
}

FactorizedBtf::FactorizedBtf() {
    // buildGrids does not set the resolution, so it is fixed here before any load.
    viewGrid.resolution = 512;
    lightGrid.resolution = 512;
}

// Parsing into a copy keeps the old header if parseXml throws. The component counts are not capped
// again, so a new render quality in the text does not alter them. The method is not virtual: a
// call through a FactorizedBtf reference lands here even for a dfmf, and leaves its sizes alone.
void FactorizedBtf::setHeaderXml(const std::string& text) {
    MeasurementHeader parsed = header;
    parsed.parseXml(text, decoderDefaults());
    header = std::move(parsed);
    if (&text != &prologue.xml) prologue.xml = text;
}

int FactorizedBtf::getTextureCount(int) const { throw std::runtime_error("not implemented"); }

void FactorizedBtf::getTexture(int, int, utils::TextureStruct&, ShaderParameterMap&) const {
    throw std::runtime_error("not implemented");
}

void FactorizedBtf::setUniforms(ShaderParameterMap&, int) const { throw std::runtime_error("not implemented"); }

std::string FactorizedBtf::getFragmentShaderSource(int) const { throw std::runtime_error("not implemented"); }

// wrapTexel takes a remainder by the texture size, and the lookups need at least one direction to
// name, so loaders call this before they read blocks.
void FactorizedBtf::requireSamples() const {
    if (prologue.width == 0 || prologue.height == 0) throw std::runtime_error("Texture size of 0");
    if (prologue.viewDirections.empty() || prologue.lightDirections.empty())
        throw std::runtime_error("No view or light directions");
}

void FactorizedBtf::parseHeader(const std::string& path, bool setSourceDirectory) {
    if (setSourceDirectory) header.sourceDirectory = std::filesystem::path(path).parent_path().string();
    header.parseXml(prologue.xml, decoderDefaults());
}

void FactorizedBtf::buildGrids(utils::ProgressListener* listener, bool throughProxies, double start, double middle,
                               double end) {
    const auto build = [&](utils::HemisphereLerpLUT& grid, const DirectionList& directions, bool flag, double from,
                           double to) {
        // The flag is set before the build, which receives the grid with it in place.
        grid.interpolationToZero = flag;
        if (listener != nullptr && throughProxies) {
            utils::SubProgressListenerProxy proxy(listener, from, to, L"", L"");
            buildDirectionLookup(grid, directions, &proxy);
        } else {
            buildDirectionLookup(grid, directions, nullptr);
        }
        // `to` is reported with or without a proxy: for DPVF the progress goes to 0.9 after the
        // views and 1.0 after the lights.
        if (listener != nullptr) listener->setProgress(to);
    };
    build(viewGrid, prologue.viewDirections, false, start, middle);
    build(lightGrid, prologue.lightDirections, true, middle, end);
}

// Counts only go down: at DFMF's quality 0, 100 luminance components become 36, while 20 stay 20.
// The blocks keep their data and stride.
void FactorizedBtf::capComponents(const std::array<std::uint32_t, 3>& luminanceCaps,
                                  const std::array<std::uint32_t, 3>& chromaCaps) {
    // The clamp keeps the index inside the three caps: a quality of -1 counts as 0 and 7 as 2.
    const auto quality = static_cast<std::size_t>(std::clamp(header.renderQuality, 0, 2));
    componentCounts[0] = std::min(componentCounts[0], luminanceCaps[quality]);
    componentCounts[1] = std::min(componentCounts[1], chromaCaps[quality]);
    componentCounts[2] = std::min(componentCounts[2], chromaCaps[quality]);
    detail::logInfo(L"Render components " + std::to_wstring(componentCounts[0]) + L", " +
                    std::to_wstring(componentCounts[1]) + L", " + std::to_wstring(componentCounts[2]));
    detail::logInfo(L"Prepare Lerp-tables...");
}

void detail::logInfo(const std::wstring& text) {
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::info)) << text;
}

namespace detail {

std::uint32_t componentLimit(std::uint32_t maxComponents, double fraction) {
    // For a maximum of 100, a fraction of 0.25 gives 25 and 2.0 gives 100 again; a maximum of 3
    // with 0.1 truncates to 0 and is raised to 1.
    const auto limit = static_cast<std::uint32_t>(static_cast<double>(maxComponents) * fraction);
    if (maxComponents < limit) return maxComponents;
    return limit == 0 ? 1 : limit;
}

}  // namespace detail

}  // namespace KORVELT::legacy::btfdecode
