// The first-generation car paint in memory: lobe fields, the tabulated BRDF, the flakes BTF
// and the edit parameters, as the legacy chunk file and the AxF reader fill them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "processing/carpaint/legacy_carpaint_brdf.h"
#include "processing/carpaint/legacy_carpaint_btf.h"
#include "processing/utils/texture_struct.h"

namespace KORVELT::carpaint {

struct CarPaintLobe {
    float weight = 0.0f;
    float roughness = 0.0f;
    float f0 = 0.0f;
};

struct CarPaintData {
    static constexpr std::int32_t kMaxLobes = 5;

    std::string xmlHeader;
    std::int32_t brdfModel = 0;  // 0 "CARPAINT", 1 "M.RUMP.V2", 2 "M.ELLENS.V1"
    float binderIOR = 1.45f;
    std::int32_t lobeCount = 0;  // at most kMaxLobes
    float diffuse = 0.0f;
    std::array<CarPaintLobe, kMaxLobes> lobes{};
    CarPaintBRDF brdf;
    CarPaintBTF btf;
    std::uint32_t patchCount = 0;
    std::map<std::string, VariantType> parameterMap;
};

}  // namespace KORVELT::carpaint
