// The XML measurement header of the legacy material files (BTF, SVBRDF, DFMF, DPVF, car paint):
// length unit, pixel size, target corners, cameras and lights, spectra, colour matrices, the
// synthesis map of tiled materials, rendering hints and free meta entries. Every legacy decoder
// owns one and parses it again whenever its XML text is replaced.
//
// Numbers are read without the process locale (which Qt sets and which no thread may switch),
// so parses on several threads at once are safe.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "libs/color/spectrum.h"
#include "processing/legacy/closed_interval.h"
#include "processing/legacy/header_values.h"
#include "processing/legacy/measurement_camera.h"
#include "processing/utils/texture.h"

namespace KORVELT::utils {
class FactorizedBRDFSampler;
}

namespace KORVELT::legacy {

// What a caller falls back on where the header says nothing.
struct MeasurementHeaderDefaults {
    utils::Vector2f pixelSize{};
    float phongExponent = 0.0f;
    std::int32_t renderQuality = 0;
};

class MeasurementHeader {
public:
    MeasurementHeader();
    ~MeasurementHeader();
    MeasurementHeader(const MeasurementHeader&);
    MeasurementHeader& operator=(const MeasurementHeader&);

    // Replaces the record by what the text says. std::runtime_error on a malformed header (what
    // was read before the failing element stays); an empty text prints "Xml not found!".
    void parseXml(const std::string& text, const MeasurementHeaderDefaults& defaults);

    // `metaEntries` as the one "meta" element of the measurement document in `text`.
    static void writeXml(std::string& text, const utils::CaseInsensitiveWStringMap& metaEntries);
    // Puts the element in `fragment` under the root of `text`, replacing elements of its tag.
    // `text` is unchanged when the XML services fail.
    static void mergeXml(std::string& text, const std::string& fragment);

    float unitScale = 10.0f;  // millimetres per length unit of the file
    bool rightHandedMeta = false;
    utils::Vector2f pixelSize{};  // millimetres per image pixel on the target
    utils::CaseInsensitiveWStringMap metaEntries;
    bool hasTargetPositions = false;
    bool rightHanded = false;
    std::array<utils::Vector3f, 4> targetPositions{};  // file units
    std::string measurementName;
    std::string owner;
    utils::Vector3f turntableAxis{0.0f, 0.0f, -1.0f};
    utils::Vector3f turntableCenter{};
    utils::Texture<unsigned char> synthMap;
    std::int32_t tileWidth = 0;
    std::int32_t tileHeight = 0;
    std::int32_t numTilesX = 0;
    std::int32_t numTilesY = 0;
    float phongExponent = 0.0f;
    std::int32_t renderQuality = 0;
    std::string copyrightMessage;
    std::int32_t perturbationSize = 0;
    float perturbationPersistence = 0.5f;
    std::int32_t perturbationOctaves = 4;
    float perturbationWeight = 0.1f;
    float perturbationScale = 0.1f;
    std::string sourceDirectory;  // set by the file loaders, never by the parse
    std::map<std::int32_t, MeasurementCamera> cameras;
    std::map<std::int32_t, MeasurementLight> lights;
    std::map<std::int32_t, MeasurementLinearLight> linearLights;
    ov::SpectrumArray spectralResponse;
    ColorMatrixMap colorMatrices;
    ov::Spectrum lightSpectrum;
    ov::SpectrumArray spectra;
    // By camera id, then rotation: the first entry has the smallest key.
    std::map<std::pair<std::int32_t, float>, std::array<utils::Vector2f, 4>> whiteBalanceCorners;
    bool cornersUndistorted = true;
    std::shared_ptr<utils::FactorizedBRDFSampler> brdfSampler;
    std::optional<utils::ClosedInterval2i> rect;
    std::int32_t blendArea = 0;
    std::int32_t totalHorizontal = 0;
    std::int32_t totalVertical = 0;
    float down = 0.0f;
    std::string xmlText;
};

}  // namespace KORVELT::legacy
