// DodAzuze2, the second-generation car paint in memory: a Lambert term and up to five
// Cook-Torrance or GGX lobes, a θF x θI colour table, a clear coat and the flakes BTF. The
// record writes itself as a DodAzuze2 representation of an AxF material and is read back from
// the node tree or the resource model's items. GGX lobes are fitted and decoded in memory only:
// no released AxF version holds them, so the writer refuses them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "processing/brdf/coating_layer.h"
#include "processing/carpaint/carpaint_btf.h"
#include "processing/utils/texture.h"
#include "processing/utils/texture_struct.h"

namespace axf {
class AxFBaseNode;
class AxFClearCoatFilterNode;
class AxFDataNode;
class AxFMaterialNode;
class AxFRepresentationNode;
class AxFSpecularModelNode;
class AxFSummationOperatorNode;
class AxFTabulatedBrdfNode;
class AxFUniformNode;
class AxFResourceLookupOperatorNode;
class AxFDiffuseModelNode;
}  // namespace axf

namespace KORVELT::cpa2 {

struct CarPaintBRDF {
    // Width along θF, height along θI, one channel per colour channel.
    class ColorTable : public utils::Texture<float> {
    public:
        using utils::Texture<float>::Texture;
    };
};

struct CarPaintLobe {
    float amount = 0.0f;
    float roughness = 0.1f;
    float f0 = 1.0f;
};

constexpr int kMaxLobes = 5;

// The writer's refusal of a record with GGX lobes.
inline constexpr const char* kGgxNotWritable =
    "No released AxF version holds GGX car-paint lobes: only Cook-Torrance lobes are written to files";

// The analytic BRDF: the record's leading fields, which the BRDF fit writes as one block. The
// default is the reset block ("Schlick1994", no lobes, attenuation 1).
struct CarPaintBrdfParameters {
    CarPaintBrdfParameters();

    std::int32_t model = 0;  // 0 Cook-Torrance, 1 GGX
    ov::SmartEnum<brdf::EFresnelVariantBase> fresnelVariant;
    std::int32_t numLobes = 0;
    float diffuse = 0.0f;
    float normalTilt = 0.0f;
    float attenuation = 1.0f;
    std::array<CarPaintLobe, kMaxLobes> lobes{};
};

class CarPaintData : public CarPaintBrdfParameters {
public:
    CarPaintData();
    CarPaintData(const CarPaintData&) = delete;
    CarPaintData& operator=(const CarPaintData&) = delete;

    void reset();

    // A new DodAzuze2 representation of the material; returns its clear-coat node, null for a
    // null material. GGX lobes (kGgxNotWritable), another model, or more than five lobes are
    // refused before anything is written.
    axf::AxFRepresentationNode* writeToAxF(axf::AxFMaterialNode* material, const std::string& processingInfoPath,
                                           utils::ProgressListener* progress) const;

    // Fill the record from a DodAzuze2 tree; target, flags and origin go to the coating layer.
    void readFromAxF(axf::AxFRepresentationNode* node, const ColorSpecPtr& target, int flags,
                     const axf::ImageOrigin* origin, utils::ProgressListener* progress);
    void readFromItem(const std::shared_ptr<axf::resource::AxFRepresentationItem>& item, const ColorSpecPtr& target,
                      int flags, const axf::ImageOrigin* origin, utils::ProgressListener* progress);

    CarPaintBRDF::ColorTable colorTable;
    ColorSpecPtr colorTableColorSpec;
    brdf::CoatingLayer coating;
    CarpaintBTF flakes;
    std::map<std::string, VariantType> parameters;
};

// Writes one lobe resource below the specular model: the context of the writer's loop.
struct LobeWriter {
    axf::AxFSpecularModelNode* model = nullptr;
    std::int32_t numLobes = 0;
    bool reuse = true;

    void writeLobeResource(int lobe, std::int32_t textureType, const std::vector<float>& values,
                           const std::string& name) const;
};

// The colour table's lookup ("Data"), its one location and its data node.
axf::AxFDataNode* createColorTableResource(axf::AxFTabulatedBrdfNode* node, bool makeUnique);
// The clear coat's "com.orvane.Input" as a summation; with create made (replacing another type).
axf::AxFSummationOperatorNode* getInputSummation(axf::AxFClearCoatFilterNode* node, bool create);

// Node readers of the DodAzuze2 tree; none creates.
axf::AxFDiffuseModelNode* findDiffuseModel(axf::AxFBaseNode* node);
axf::AxFSpecularModelNode* findSpecularModel(axf::AxFBaseNode* node);
axf::AxFUniformNode* getUniformAt(axf::AxFResourceLookupOperatorNode* lookup, std::uint64_t index);
float readUniformValue(axf::AxFUniformNode* node, float fallback);

}  // namespace KORVELT::cpa2
