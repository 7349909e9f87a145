// Model descriptions (written as their key texts), one-pixel parameter images, small resources
// and records of the SVBRDF record tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/image/image.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/coat_test_support.h"

namespace KORVELT::brdf::test {

// A null text is an unset entry; a null Fresnel text is no Fresnel term.
inline BrdfModelInfo describe(const wchar_t* model, const wchar_t* variant, const wchar_t* fresnel,
                              bool anisotropic = false) {
    BrdfModelInfo info;
    info.model = key<BrdfModelEntry>(model);
    info.variant = key<BrdfVariantEntry>(variant);
    info.hasFresnel = fresnel != nullptr;
    info.fresnelVariant = key<FresnelVariantEntry>(fresnel);
    info.anisotropic = anisotropic;
    return info;
}

inline BrdfModelInfo describe(const wchar_t* model, const wchar_t* fresnel) {
    return describe(model, nullptr, fresnel);
}

// GGX with Schlick's Fresnel and the Charlie sheen lobe.
inline BrdfModelInfo describeWithSheen() {
    BrdfModelInfo info = describe(L"GGX", L"Schlick1994");
    info.hasSheen = true;
    info.sheenModel = key<ov::SmartEnum<ESheenModelBase>>(L"Charlie");
    info.sheenVariant = key<ov::SmartEnum<ESheenVariantBase>>(L"Estevez2017");
    return info;
}

inline void setPixel(svbrdf& s, std::int32_t type, const std::vector<float>& values) {
    ov::Image<float> pixel(ov::ImageDimensions(1, 1, 1, values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) pixel.data()[i] = values[i];
    s.setParameterImage(type, pixel, axf::ImageOrigin(), true);
}

// A 4 x 2 texture whose texels count up from start, or a constant.
inline SvbrdfResourcePtr texture(std::uint64_t channels, float start, const wchar_t* type = L"Color") {
    const double size[2] = {10, 5};
    auto r = boost::make_shared<axf::resource::Resource>(1, ResourceType(std::wstring(type)), size, axf::ImageOrigin());
    auto levels = boost::make_shared<axf::resource::Levels>(1, axf::resource::Texture(4, 2, 1, channels));
    for (std::uint64_t i = 0; i < levels->front().getValueCount(); ++i)
        levels->front().data()[i] = start + 0.01f * static_cast<float>(i);
    r->addPiece(levels, {}, {});
    if (std::wstring(type) == L"Color") r->setColorSpec(axf::resource::ColorSpec::sRgbE());
    return r;
}

inline SvbrdfResourcePtr constant(std::vector<float> values, const wchar_t* type = L"Color") {
    auto r = axf::resource::makeUniformResource(values, ResourceType(std::wstring(type)));
    if (std::wstring(type) == L"Color") r->setColorSpec(axf::resource::ColorSpec::sRgbE());
    return r;
}

// GGX with the Fresnel variant, or Ward without Fresnel.
inline svbrdf record(const wchar_t* fresnel) {
    svbrdf s;
    s.setModel(fresnel != nullptr ? describe(L"GGX", nullptr, fresnel) : describe(L"Ward", L"Ward1992", nullptr), 0);
    s.parameterResources[axf::DiffuseColor] = texture(3, 0.2f);
    s.parameterResources[axf::SpecularColor] = texture(3, 0.4f);
    s.parameterResources[axf::SpecularLobes] = constant({0.3f}, L"Lobe");
    if (fresnel != nullptr) s.parameterResources[axf::Fresnel] = constant({0.04f}, L"Fresnel");
    return s;
}

// The text of what f throws; empty when it throws nothing.
inline std::wstring thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return ov::from_utf8(e.what());
    }
    return L"";
}

// What the python script prints for the file at path, read with h5py; the failure instead when
// it does not run to its end.
inline std::string h5pyOutput(const char* script, const std::string& path) {
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", script, path});
    if (!check.started()) return "python3 did not start";
    const std::optional<int> code = check.waitForExit(std::chrono::seconds(60));
    if (!code) return "h5py timed out";
    return *code == 0 ? check.output() : "exit " + std::to_string(*code) + ": " + check.output();
}

}  // namespace KORVELT::brdf::test
