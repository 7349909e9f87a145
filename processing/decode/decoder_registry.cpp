// The three registries, their contents and the factories. They share this one translation unit:
// its objects are initialised in the order written (CPU, texture, sampler), and every program
// that calls a factory links the unit, so the registration cannot be dropped from the static
// library. Each decoder family adds its rows to the tables here.
#include "processing/decode/decoder_registry.h"

#include <array>

#include "axf/nodes/ggx_sampler_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_version.h"
#include "axf/resource/representation_item.h"
#include "libs/base/string_conversion.h"
#include "processing/brdf/svbrdf.h"
#include "processing/decode/btf_cpu.h"
#include "processing/decode/carpaint_cpu.h"
#include "processing/decode/cpa2_cpu.h"
#include "processing/decode/cpa2_textures.h"
#include "processing/decode/carpaint_textures.h"
#include "processing/decode/btf_textures.h"
#include "processing/decode/cpu_samplers.h"
#include "processing/decode/layered_cpu.h"
#include "processing/decode/svbrdf_cpu.h"
#include "processing/decode/svbrdf_textures.h"
#include "processing/decode/svbsdf_textures.h"
#include "processing/decode/volumetric_textures.h"

namespace KORVELT::decode {
namespace {

// One instantiation per table row turns a decoder class into a plain function whose address fits
// the registry's Creator pointer, so the maps need no captured state. T must derive from Interface
// and be default-constructible, since loading is a separate step.
template <class Interface, class T>
Interface* create() {
    // The pointer has no owner yet; the factories below hand it to loaded, which takes ownership
    // at once. A caller using a creator directly must do the same.
    return new T;
}

using CPURow = RegistryRow<CPUDecoderRegistry::Creator>;
using TextureRow = RegistryRow<TextureDecoderRegistry::Creator>;
using SamplerRow = RegistryRow<SamplerRegistry::Creator>;

// A row's name must equal what the factories look up: the text keyOfRepresentationClass gives, or
// for the second lookup of createCPUDecoder the node's type name. The row tables have to stay
// above the registry objects, whose initialisers read them.
const std::array kCPURows = {
    CPURow{"Layered", &create<CPUDecoderInterface, LayeredCPU>},
    CPURow{svbrdfKey().c_str(), &create<CPUDecoderInterface, SvbrdfCPU>},
    CPURow{energyPreservingSvbrdfKey().c_str(), &create<CPUDecoderInterface, EPSvbrdfCPU>},
    CPURow{transmissiveLayeredKey().c_str(), &create<CPUDecoderInterface, TransmissiveLayeredCPU>},
    CPURow{"com.orvane.Dfmf", &create<CPUDecoderInterface, DfmfCPU>},
    CPURow{"com.orvane.Dpvf", &create<CPUDecoderInterface, DpvfCPU>},
    CPURow{carPaintKey().c_str(), &create<CPUDecoderInterface, CarPaintCPU>},
    CPURow{cpa2Key().c_str(), &create<CPUDecoderInterface, Cpa2CPU>},
};
// The families here need not match kCPURows: volumetricKey() and svbsdfKey() have rows here but
// none there. The same key may stand in both tables because each registry has its own map.
const std::array kTextureRows = {
    TextureRow{axf::AxFDfmfNode::getTypeName().c_str(), &create<TextureDecoderInterface, DfmfTextures>},
    TextureRow{axf::AxFDpvfNode::getTypeName().c_str(), &create<TextureDecoderInterface, DpvfTextures>},
    TextureRow{svbrdfKey().c_str(), &create<TextureDecoderInterface, SvbrdfTextures>},
    TextureRow{energyPreservingSvbrdfKey().c_str(), &create<TextureDecoderInterface, EPSvbrdfTextures>},
    TextureRow{volumetricKey().c_str(), &create<TextureDecoderInterface, VolumetricTextures>},
    TextureRow{svbsdfKey().c_str(), &create<TextureDecoderInterface, SvbsdfTextures>},
    TextureRow{transmissiveLayeredKey().c_str(), &create<TextureDecoderInterface, TransmissiveLayeredTextures>},
    TextureRow{carPaintKey().c_str(), &create<TextureDecoderInterface, CarPaintTextures>},
    TextureRow{cpa2Key().c_str(), &create<TextureDecoderInterface, Cpa2Textures>},
};
// Keys are copies of the node classes' type names, taken when the registries fill.
const std::array kSamplerRows = {
    SamplerRow{axf::AxFFactorizedSamplerNode::getTypeName().c_str(), &create<SamplerInterface, FactorizedSamplerCPU>},
    SamplerRow{axf::AxFWardSamplerNode::getTypeName().c_str(), &create<SamplerInterface, WardSamplerCPU>},
    SamplerRow{axf::AxFGGXSamplerNode::getTypeName().c_str(), &create<SamplerInterface, GGXSamplerCPU>},
};

// A key used twice within one table makes registerRows throw while this object is initialised,
// which ends the program before main. Static initialisers of other translation units cannot count
// on the registries being filled yet, so factories are for use from main onwards.
const CPUDecoderRegistry gCPUDecoderRegistry = CPUDecoderRegistry::registerAll();
const TextureDecoderRegistry gTextureDecoderRegistry = TextureDecoderRegistry::registerAll();
const SamplerRegistry gSamplerRegistry = SamplerRegistry::registerAll();

// The decoder loaded, or null; a throwing load destroys it on the way out.
template <class Interface, class Load>
std::unique_ptr<Interface> loaded(Interface* made, Load load) {
    // Ownership is taken before anything else can throw. For an unregistered key made is null, the
    // test below stops there and load is never called with a null reference; a load that returns
    // false destroys the decoder as the function returns.
    std::unique_ptr<Interface> decoder(made);
    if (!decoder || !load(*decoder)) return nullptr;
    return decoder;
}

}  // namespace

CPUDecoderRegistry CPUDecoderRegistry::registerAll() {
    // Creator is named explicitly because it could not be deduced through the conversion from
    // std::array to std::span. Each call builds a fresh map; instance() returns the shared one.
    return {registerRows<Creator>(kCPURows)};
}
const CPUDecoderRegistry& CPUDecoderRegistry::instance() { return gCPUDecoderRegistry; }

TextureDecoderRegistry TextureDecoderRegistry::registerAll() {
    return {registerRows<Creator>(kTextureRows)};
}
const TextureDecoderRegistry& TextureDecoderRegistry::instance() { return gTextureDecoderRegistry; }

SamplerRegistry SamplerRegistry::registerAll() {
    return {registerRows<Creator>(kSamplerRows)};
}
const SamplerRegistry& SamplerRegistry::instance() { return gSamplerRegistry; }

// The key is lossy: a class named "Caf" plus an accented e gives "Caf?", so names that differ only
// in such characters share one key. Registered names should therefore stay in plain ASCII.
std::string keyOfRepresentationClass(const axf::RepresentationClass& classValue) {
    return classValue.isSet() ? ov::to_plain_ascii_string(classValue.wstring(), '?') : std::string();
}

std::unique_ptr<CPUDecoderInterface> createCPUDecoder(axf::AxFRepresentationNode* node,
                                                      const DecoderColorSpecPtr& targetColorSpec,
                                                      const axf::ImageOrigin& textureOrigin,
                                                      utils::ProgressListener* progress) {
    // The short overload only supplies the process-wide registry; the long one lets a caller
    // choose from a registry of its own under the same rules.
    return createCPUDecoder(CPUDecoderRegistry::instance(), node, targetColorSpec, textureOrigin, progress);
}

std::unique_ptr<CPUDecoderInterface> createCPUDecoder(const CPUDecoderRegistry& registry,
                                                      axf::AxFRepresentationNode* node,
                                                      const DecoderColorSpecPtr& targetColorSpec,
                                                      const axf::ImageOrigin& textureOrigin,
                                                      utils::ProgressListener* progress) {
    // Both tests come before any lookup, so a refused node costs no construction and is not
    // dereferenced here when null.
    if (node == nullptr || !axf::isVersionSupported(node)) return nullptr;
    // The class name has priority over the type name. A node of type "com.orvane.Dfmf" whose class
    // has no row gets null here, and the second lookup then finds DfmfCPU under the type name.
    CPUDecoderInterface* made =
        createRegistered(registry.creators, keyOfRepresentationClass(node->getRepresentationClass(true)));
    // The matrix-factorised kinds share one class and are registered under their type names.
    if (made == nullptr) made = createRegistered(registry.creators, node->typeName());
    // Capturing by reference is enough because loaded runs the lambda before it returns. If the
    // chosen decoder refuses the node the result is null; the type name is not tried after a
    // failed load, only after a failed lookup.
    return loaded(made, [&](CPUDecoderInterface& decoder) {
        return decoder.loadFromNode(node, targetColorSpec, textureOrigin, progress);
    });
}

std::unique_ptr<CPUDecoderInterface> createCPUDecoderFromItem(const RepresentationItemPtr& item,
                                                              const DecoderColorSpecPtr& targetColorSpec,
                                                              const axf::ImageOrigin& textureOrigin,
                                                              utils::ProgressListener* progress) {
    return createCPUDecoderFromItem(CPUDecoderRegistry::instance(), item, targetColorSpec, textureOrigin, progress);
}

std::unique_ptr<CPUDecoderInterface> createCPUDecoderFromItem(const CPUDecoderRegistry& registry,
                                                              const RepresentationItemPtr& item,
                                                              const DecoderColorSpecPtr& targetColorSpec,
                                                              const axf::ImageOrigin& textureOrigin,
                                                              utils::ProgressListener* progress) {
    // Unlike the node factory, this one makes no version check and no second lookup; after the
    // null test the item's class and loadFromItem decide alone.
    if (!item) return nullptr;
    return loaded(createRegistered(registry.creators, keyOfRepresentationClass(item->getRepresentationClass(false))),
                  [&](CPUDecoderInterface& decoder) {
                      return decoder.loadFromItem(item, targetColorSpec, textureOrigin, progress);
                  });
}

std::unique_ptr<TextureDecoderInterface> createTextureDecoder(const RepresentationItemPtr& item,
                                                              const DecoderColorSpecPtr& targetColorSpec,
                                                              const axf::ImageOrigin& textureOrigin, int platform,
                                                              utils::ProgressListener* progress) {
    // Forwards with the process-wide registry, as the CPU factories do.
    return createTextureDecoder(TextureDecoderRegistry::instance(), item, targetColorSpec, textureOrigin, platform,
                                progress);
}

std::unique_ptr<TextureDecoderInterface> createTextureDecoder(const TextureDecoderRegistry& registry,
                                                              const RepresentationItemPtr& item,
                                                              const DecoderColorSpecPtr& targetColorSpec,
                                                              const axf::ImageOrigin& textureOrigin, int platform,
                                                              utils::ProgressListener* progress) {
    if (!item) return nullptr;
    return loaded(createRegistered(registry.creators, keyOfRepresentationClass(item->getRepresentationClass(false))),
                  [&](TextureDecoderInterface& decoder) {
                      // The platform reaches the decoder only here, at loading; it plays no part
                      // in the choice of class, so a decoder must itself refuse a platform it
                      // cannot serve.
                      return decoder.loadFromItem(item, targetColorSpec, textureOrigin, platform, progress);
                  });
}

std::unique_ptr<SamplerInterface> createSampler(axf::AxFRepresentationNode* node, const CPUDecoderInterface& decoder,
                                                utils::ProgressListener* progress) {
    // The same gate as in createCPUDecoder, needed again because the node is passed separately
    // from the decoder and nothing here ties the two together.
    if (node == nullptr || !axf::isVersionSupported(node)) return nullptr;
    // The factorised sampler is the starting choice and stays for every decoder that is not an
    // SvbrdfCPU, for one without a model, and for models other than GGX and Ward. The dynamic_cast
    // also accepts classes derived from SvbrdfCPU.
    std::string key = axf::AxFFactorizedSamplerNode::getTypeName();
    // Only SVBRDF decoders whose model kind is set have a texel sampler.
    if (const auto* svbrdf = dynamic_cast<const SvbrdfCPU*>(&decoder); svbrdf != nullptr && svbrdf->getModel()) {
        // The decoder's own model decides, not the node's class, so the decoder must be loaded
        // before this call.
        const auto& model = svbrdf->getModel()->model;
        if (model == brdf::EBrdfModelTypeBase::GGX)
            key = axf::AxFGGXSamplerNode::getTypeName();
        else if (model == brdf::EBrdfModelTypeBase::Ward)
            key = axf::AxFWardSamplerNode::getTypeName();
    }
    // There is no overload for another registry: samplers come from the process-wide one.
    return loaded(createRegistered(SamplerRegistry::instance().creators, key), [&](SamplerInterface& sampler) {
        // The sampler is derived from the decoder, not read from one stored under the node. This
        // can write to the file: FactorizedSamplerCPU stores its factors under a node that is not
        // read-only.
        return sampler.loadFromCPUDecoder(node, decoder, progress);
    });
}

}  // namespace KORVELT::decode
