// The material properties derived through a CPU decoder, on AxF files written by the SVBRDF
// record's writer: the sampled region and directions (seen by a decoder that records its
// calls), the height range and map sizes of an SVBRDF decoder, the cases that leave only the
// name, and a diffuse record whose dominant colour is its albedo.
#include "processing/materials/compute_material_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/resource/tree_view_item.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/decode/decoder_base.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/svbrdf_cpu.h"
#include "processing/decode/tests/carpaint_file.h"

namespace Libraries::Materials {
namespace {

using KORVELT::brdf::svbrdf;
using KORVELT::brdf::test::constant;
using KORVELT::brdf::test::record;

// A resource of w x h texels over the given millimetres, every texel the same values, or
// counting up by `step` from them.
KORVELT::brdf::SvbrdfResourcePtr image(double widthMM, double heightMM, std::vector<float> values,
                                       const wchar_t* type = L"Color", float step = 0.0f) {
    const double size[2] = {widthMM, heightMM};
    auto r = boost::make_shared<axf::resource::Resource>(1, KORVELT::brdf::ResourceType(std::wstring(type)), size,
                                                         axf::ImageOrigin());
    auto levels = boost::make_shared<axf::resource::Levels>(1, axf::resource::Texture(4, 2, 1, values.size()));
    float* data = levels->front().data();
    for (std::uint64_t i = 0; i < levels->front().getValueCount(); ++i)
        data[i] = values[i % values.size()] + step * static_cast<float>(i);
    r->addPiece(levels, {}, {});
    if (std::wstring(type) == L"Color") r->setColorSpec(axf::resource::ColorSpec::sRgbE());
    return r;
}

LengthUnit unit(ELengthUnitBase::value_type v) {
    LengthUnit u;
    u.assign(v);
    return u;
}

// What the recording decoder saw: positions in millimetres and light directions.
struct Calls {
    float sizeMM[2] = {0, 0};
    std::vector<std::array<float, 2>> positions;
    std::vector<std::array<float, 3>> lights;
    std::vector<std::array<float, 3>> views;
};
Calls calls;

// Answers (0.2, 0.5, 0.8) x cos(light) / pi everywhere, so that the dominant colour is that
// triple; any item loads, at the size `calls` gives.
class RecordingDecoder : public KORVELT::decode::CPUDecoder {
public:
    void eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3], const float uv[2],
              void*) const override {
        calls.positions.push_back({uv[0] * widthMM, uv[1] * heightMM});
        calls.lights.push_back({lightDir[0], lightDir[1], lightDir[2]});
        calls.views.push_back({viewDir[0], viewDir[1], viewDir[2]});
        const float base[3] = {0.2f, 0.5f, 0.8f};
        for (int c = 0; c < 3; ++c) colorOut[c] = static_cast<float>(base[c] * lightDir[2] / std::numbers::pi);
        *alphaOut = 1.0f;
    }
    bool supportsRepresentation(axf::AxFRepresentationNode*) const override { return true; }
    bool supportsItems() const override { return true; }
    bool loadFromItem(const KORVELT::decode::RepresentationItemPtr&, const KORVELT::decode::DecoderColorSpecPtr& spec,
                      const axf::ImageOrigin& origin, KORVELT::utils::ProgressListener*) override {
        const int size[2] = {8, 8};
        EXPECT_EQ(spec, axf::resource::ColorSpec::xyzE());
        EXPECT_EQ(origin, axf::EImageOriginBase::BOTTOM_LEFT);
        return initialize(size, calls.sizeMM, spec, origin);
    }
};

// An SVBRDF decoder whose record keeps only the first ten texture types.
class ShortListDecoder : public KORVELT::decode::SvbrdfCPU {
public:
    bool loadFromItem(const KORVELT::decode::RepresentationItemPtr& item,
                      const KORVELT::decode::DecoderColorSpecPtr& spec, const axf::ImageOrigin& origin,
                      KORVELT::utils::ProgressListener* progress) override {
        if (!SvbrdfCPU::loadFromItem(item, spec, origin, progress)) return false;
        model->parameterResources.resize(10);
        return true;
    }
};

template <class D>
KORVELT::decode::CPUDecoderRegistry registryWith() {
    KORVELT::decode::CPUDecoderRegistry registry;
    registry.creators["SVBRDF"] = []() -> KORVELT::decode::CPUDecoderInterface* { return new D(); };
    return registry;
}

class MaterialPropertiesComputation : public ::testing::Test {
protected:
    // Writes the record as the one representation of material "m" and reads the material's item.
    std::shared_ptr<axf::resource::TreeViewMaterialItem> itemOf(svbrdf s) {
        file.reset();
        const std::string path = (folder / ("properties-" + std::to_string(files++) + ".axf")).string();
        {
            axf::AxFFile out(ov::from_utf8(path), false, false, false);
            EXPECT_TRUE(out.isOpen());
            auto* m = out.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
            std::int32_t index = -1;
            EXPECT_TRUE(s.writeRepresentation(m, index, axf::AxFVersion(1, 0, 0), 0));
        }
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), false, true, false);
        auto* material = file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
        EXPECT_NE(material, nullptr);
        return std::make_shared<axf::resource::TreeViewMaterialItem>(material, false);
    }

    ov::test::TempFolder folder;
    int files = 0;
    std::unique_ptr<axf::AxFFile> file;
};

TEST_F(MaterialPropertiesComputation, TheCentralSquareIsSampledOnAGridForARingOfDirections) {
    const auto item = itemOf(record(L"Schlick1994"));
    const auto registry = registryWith<RecordingDecoder>();
    struct Row {
        float width, height;
        std::array<float, 2> from, extent;
    };
    for (const Row& row : {Row{10, 10, {0, 0}, {10, 10}}, Row{40, 30, {10, 5}, {20, 20}},
                           Row{20, 40, {0, 0}, {20, 40}}, Row{25, 20.5f, {2.5f, 0.25f}, {20, 20}}}) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        calls = Calls{};
        calls.sizeMM[0] = row.width;
        calls.sizeMM[1] = row.height;
        const MaterialProperties p = computeMaterialProperties(registry, std::wstring(L"Name"), item);
        EXPECT_EQ(p.materialName, std::wstring(L"Name"));
        EXPECT_EQ(p.getSizeUnit(), unit(ELengthUnitBase::mm));
        EXPECT_EQ(p.width, row.width);
        EXPECT_EQ(p.height, row.height);
        // Not an SVBRDF decoder: no displacement, no map sizes.
        EXPECT_FALSE(p.getDisplacementUnit() || p.getDisplacementMaxValue());
        for (std::size_t m = 0; m < MaterialProperties::MapCount; ++m)
            EXPECT_FALSE(p.getMapWidth(static_cast<MaterialProperties::Map>(m))) << m;

        ASSERT_EQ(calls.positions.size(), 128u * 1024u);
        // Each direction sees the same 32 x 32 grid, row j after row j - 1.
        for (std::size_t i = 0; i < calls.positions.size(); ++i) {
            const std::size_t k = i % 32, j = (i / 32) % 32;
            const float x = row.from[0] + static_cast<float>(k) / 32 * row.extent[0];
            const float y = row.from[1] + static_cast<float>(j) / 32 * row.extent[1];
            ASSERT_NEAR(calls.positions[i][0], x, 1e-5f * row.width) << i;
            ASSERT_NEAR(calls.positions[i][1], y, 1e-5f * row.height) << i;
            ASSERT_EQ(calls.views[i], (std::array<float, 3>{0, 0, 1})) << i;
            ASSERT_EQ(calls.lights[i], calls.lights[i - i % 1024]) << i;
        }
        // Rz(phi) Rx(45 degrees) (0, 0, 1) = (s sin phi, -s cos phi, c), phi 2.8125 degrees apart.
        const double s45 = std::sin(std::numbers::pi / 4), c45 = std::cos(std::numbers::pi / 4);
        for (int d = 0; d < 128; ++d) {
            const auto& l = calls.lights[static_cast<std::size_t>(d) * 1024];
            const double phi = d * 2 * std::numbers::pi / 128;
            EXPECT_NEAR(l[0], s45 * std::sin(phi), 1e-6) << d;
            EXPECT_NEAR(l[1], -s45 * std::cos(phi), 1e-6) << d;
            EXPECT_NEAR(l[2], c45, 1e-6) << d;
        }
        // Every direction weighs 1/128: the colour is the decoder's triple.
        ASSERT_TRUE(p.dominantColor);
        EXPECT_NEAR((*p.dominantColor)[0], 0.2f, 1e-6f);
        EXPECT_NEAR((*p.dominantColor)[1], 0.5f, 1e-6f);
        EXPECT_NEAR((*p.dominantColor)[2], 0.8f, 1e-6f);
    }
}

TEST_F(MaterialPropertiesComputation, NothingButTheNameWithoutAnItemASupportedRepresentationOrACPUDecoder) {
    const auto expectOnlyName = [](const MaterialProperties& p, const std::optional<std::wstring>& name) {
        EXPECT_EQ(p.materialName, name);
        EXPECT_FALSE(p.dominantColor);
        EXPECT_FALSE(p.getSizeUnit());
        EXPECT_EQ(p.width, 0.0f);
        EXPECT_EQ(p.height, 0.0f);
        EXPECT_FALSE(p.getDisplacementUnit());
    };
    expectOnlyName(computeMaterialProperties(std::wstring(L"A"), nullptr), std::wstring(L"A"));
    expectOnlyName(computeMaterialProperties(std::nullopt, nullptr), std::nullopt);
    const auto item = itemOf(record(L"Schlick1994"));
    // No decoder for the class.
    expectOnlyName(computeMaterialProperties(KORVELT::decode::CPUDecoderRegistry{}, std::wstring(L"B"), item),
                   std::wstring(L"B"));
    // An item without representations.
    expectOnlyName(computeMaterialProperties(std::wstring(L"C"), std::make_shared<axf::resource::TreeViewMaterialItem>()),
                   std::wstring(L"C"));
}

TEST_F(MaterialPropertiesComputation, HeightRangeAndMapSizesOfAnSvbrdf) {
    svbrdf s = record(L"Schlick1994");  // diffuse and specular 10 x 5 mm, the material's size
    s.parameterResources[axf::DiffuseNormal] = image(5, 5, {0, 0, 1}, L"Normal");
    s.parameterResources[axf::DisplacementHeight] = image(10, 5, {0.25f}, L"Height");
    s.parameterResources[axf::TransparencyAlpha] = image(10, 2.5, {1}, L"Alpha");
    const MaterialProperties p = computeMaterialProperties(std::wstring(L"S"), itemOf(s));
    EXPECT_EQ(p.width, 10.0f);
    EXPECT_EQ(p.height, 5.0f);
    // Equal heights: a range of 0, which is still handed out.
    EXPECT_EQ(p.getDisplacementUnit(), unit(ELengthUnitBase::um));
    EXPECT_EQ(p.getDisplacementMaxValue(), 0.0f);
    const struct {
        MaterialProperties::Map map;
        std::optional<float> width, height;
    } maps[] = {{MaterialProperties::Diffuse, std::nullopt, std::nullopt},
                {MaterialProperties::Specular, std::nullopt, std::nullopt},
                {MaterialProperties::Normal, 5.0f, 5.0f},
                {MaterialProperties::Displacement, std::nullopt, std::nullopt},
                {MaterialProperties::Alpha, 10.0f, 2.5f},
                {MaterialProperties::Roughness, std::nullopt, std::nullopt}};  // a uniform lobe
    for (const auto& m : maps) {
        EXPECT_EQ(p.getMapWidth(m.map), m.width) << m.map;
        EXPECT_EQ(p.getMapHeight(m.map), m.height) << m.map;
        EXPECT_EQ(p.getMapUnit(m.map).has_value(), m.width.has_value()) << m.map;
    }

    // Heights counting up by 0.5 um over the eight texels.
    s.parameterResources[axf::DisplacementHeight] = image(10, 5, {0.001f}, L"Height", 0.0005f);
    const MaterialProperties q = computeMaterialProperties(std::nullopt, itemOf(s));
    ASSERT_TRUE(q.getDisplacementMaxValue());
    EXPECT_NEAR(*q.getDisplacementMaxValue(), 3.5f, 1e-4f);

    // Without a height map: no displacement.
    s.parameterResources[axf::DisplacementHeight].reset();
    const MaterialProperties r = computeMaterialProperties(std::nullopt, itemOf(s));
    EXPECT_FALSE(r.getDisplacementUnit() || r.getDisplacementMaxValue());
}

TEST_F(MaterialPropertiesComputation, AShortTextureListIsOutOfRange) {
    const auto item = itemOf(record(L"Schlick1994"));
    EXPECT_THROW(computeMaterialProperties(registryWith<ShortListDecoder>(), std::nullopt, item), std::out_of_range);
}

// Uniform records in XYZ,E: every texel and every direction of the ring give one value,
// pi f(d, n) cos / cos. Without a specular colour that is the albedo rho. For GGX (separable
// Smith, Schlick's Fresnel) it is rho_d + pi D G F / (4 cos45) rho_s with a = alpha^2 = 0.09,
// h halfway between d and n, and F0 = 0.04; the expected values were computed apart in double
// precision:
//   k = a / (c^2 a + 1 - c^2), piD = k^2 / a, c = cos 22.5 deg
//   G1(mu) = 2 mu / (mu + sqrt(mu^2 (1 - a) + a)), G = G1(1) G1(cos 45 deg)
//   F = F0 + (1 - F0) (1 - cos 22.5 deg)^5
TEST_F(MaterialPropertiesComputation, UniformRecordsGiveTheirColourComputedApart) {
    const auto xyz = [](std::vector<float> values) {
        auto r = constant(std::move(values));
        r->setColorSpec(axf::resource::ColorSpec::xyzE());
        return r;
    };
    const struct {
        const char* name;
        const wchar_t* fresnel;  // null: a diffuse-only Ward record
        std::vector<float> diffuse, specular;
        std::array<float, 3> expected;
    } rows[] = {
        {"diffuse", nullptr, {0.31f, 0.42f, 0.27f}, {0, 0, 0}, {0.31f, 0.42f, 0.27f}},
        {"GGX", L"Schlick1994", {0.2f, 0.3f, 0.1f}, {0.5f, 0.4f, 0.3f}, {0.212492517f, 0.309994013f, 0.10749551f}},
    };
    for (const auto& row : rows) {
        svbrdf s = record(row.fresnel);
        s.parameterResources[axf::DiffuseColor] = xyz(row.diffuse);
        s.parameterResources[axf::SpecularColor] = xyz(row.specular);
        const MaterialProperties p = computeMaterialProperties(std::nullopt, itemOf(s));
        ASSERT_TRUE(p.dominantColor) << row.name;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((*p.dominantColor)[c], row.expected[c], 1e-6f) << row.name << " channel " << c;
    }
}

// The first-generation car-paint decoder reads representation nodes only, and the factory for
// items finds no decoder that loads: the record keeps the name alone.
TEST_F(MaterialPropertiesComputation, ACarPaintMaterialKeepsOnlyItsName) {
    KORVELT::decode::test::CarPaintRepresentationFile f(1.5f, {2, 3, 4, 3}, std::vector<float>(72, 0.5f), 0.25f,
                                                        {{0.5f, 0.2f, 0.04f}});
    auto* material = f.file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
    ASSERT_NE(material, nullptr);
    const MaterialProperties p =
        computeMaterialProperties(std::wstring(L"P"), std::make_shared<axf::resource::TreeViewMaterialItem>(material, false));
    EXPECT_EQ(p.materialName, std::wstring(L"P"));
    EXPECT_FALSE(p.dominantColor);
    EXPECT_FALSE(p.getSizeUnit());
    EXPECT_FALSE(p.getDisplacementUnit());
    EXPECT_FALSE(p.getMapWidth(MaterialProperties::Diffuse));
}

}  // namespace
}  // namespace Libraries::Materials
