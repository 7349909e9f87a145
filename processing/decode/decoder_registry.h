// The process-wide registries of CPU decoders, texture decoders and samplers, keyed by
// representation class name (or AxF type name), and the factories that pick a class from them
// and hand the decoder out loaded. The registries are filled before main and only read after.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "processing/decode/decoder_interfaces.h"
#include "processing/decode/sampler_interface.h"

namespace KORVELT::decode {

using axf::decoding::v1_9::detail::CPUDecoderInterface;
using axf::decoding::v1_9::detail::DecoderColorSpecPtr;
using axf::decoding::v1_9::detail::RepresentationItemPtr;
using axf::decoding::v1_9::detail::SamplerInterface;
using axf::decoding::v1_9::detail::TextureDecoderInterface;

// Inserts the pair unless the key is taken; false, keeping the first creator, when it is.
template <class Creator>
bool registerCreator(std::map<std::string, Creator>& registry, const std::string& name, Creator creator) {
    return registry.emplace(name, creator).second;
}

// The new object of the name's creator, owned by the caller; null for a name not registered.
template <class Creator>
auto createRegistered(const std::map<std::string, Creator>& registry, const std::string& name) -> decltype(Creator()()) {
    const auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second();
}

template <class Creator>
struct RegistryRow {
    const char* name;
    Creator creator;
};

// The rows in order; std::invalid_argument "name already registered" at the first taken key.
template <class Creator>
std::map<std::string, Creator> registerRows(std::span<const RegistryRow<Creator>> rows) {
    std::map<std::string, Creator> registry;
    for (const RegistryRow<Creator>& row : rows)
        if (!registerCreator(registry, row.name, row.creator)) throw std::invalid_argument("name already registered");
    return registry;
}

struct CPUDecoderRegistry {
    using Creator = CPUDecoderInterface* (*)();
    static CPUDecoderRegistry registerAll();
    static const CPUDecoderRegistry& instance();
    std::map<std::string, Creator> creators;
};

struct TextureDecoderRegistry {
    using Creator = TextureDecoderInterface* (*)();
    static TextureDecoderRegistry registerAll();
    static const TextureDecoderRegistry& instance();
    std::map<std::string, Creator> creators;
};

struct SamplerRegistry {
    using Creator = SamplerInterface* (*)();
    static SamplerRegistry registerAll();
    static const SamplerRegistry& instance();
    std::map<std::string, Creator> creators;
};

// The key of a representation class: its name in ASCII with '?' for every other character
// (one for a surrogate pair); empty for an unset class.
std::string keyOfRepresentationClass(const axf::RepresentationClass& classValue);

// Null for a null node, an unsupported version (before any creator runs), a class and type name
// that are both unregistered, or a failed load. The node's class is taken with inheritance;
// without a decoder for it, the node's AxF type name is the key. Exceptions of a creator or a
// load pass after the decoder is destroyed. The texture origin must be set (a default-made
// axf::ImageOrigin is not: origin.assign(axf::EImageOriginBase::BOTTOM_LEFT)), or the load fails;
// the reason of a null result is in the library's log only.
std::unique_ptr<CPUDecoderInterface> createCPUDecoder(axf::AxFRepresentationNode* node,
                                                      const DecoderColorSpecPtr& targetColorSpec,
                                                      const axf::ImageOrigin& textureOrigin,
                                                      utils::ProgressListener* progress);
std::unique_ptr<CPUDecoderInterface> createCPUDecoder(const CPUDecoderRegistry& registry,
                                                      axf::AxFRepresentationNode* node,
                                                      const DecoderColorSpecPtr& targetColorSpec,
                                                      const axf::ImageOrigin& textureOrigin,
                                                      utils::ProgressListener* progress);
// Items are keyed by their own class only, never inherited and never by a type name.
std::unique_ptr<CPUDecoderInterface> createCPUDecoderFromItem(const RepresentationItemPtr& item,
                                                              const DecoderColorSpecPtr& targetColorSpec,
                                                              const axf::ImageOrigin& textureOrigin,
                                                              utils::ProgressListener* progress);
std::unique_ptr<CPUDecoderInterface> createCPUDecoderFromItem(const CPUDecoderRegistry& registry,
                                                              const RepresentationItemPtr& item,
                                                              const DecoderColorSpecPtr& targetColorSpec,
                                                              const axf::ImageOrigin& textureOrigin,
                                                              utils::ProgressListener* progress);
std::unique_ptr<TextureDecoderInterface> createTextureDecoder(const RepresentationItemPtr& item,
                                                              const DecoderColorSpecPtr& targetColorSpec,
                                                              const axf::ImageOrigin& textureOrigin, int platform,
                                                              utils::ProgressListener* progress);
std::unique_ptr<TextureDecoderInterface> createTextureDecoder(const TextureDecoderRegistry& registry,
                                                              const RepresentationItemPtr& item,
                                                              const DecoderColorSpecPtr& targetColorSpec,
                                                              const axf::ImageOrigin& textureOrigin, int platform,
                                                              utils::ProgressListener* progress);

// The sampler of a representation and its loaded CPU decoder: GGX or Ward for an SVBRDF decoder
// of that model, else the factorised one; null for a null node, an unsupported version or a
// failed load.
std::unique_ptr<SamplerInterface> createSampler(axf::AxFRepresentationNode* node, const CPUDecoderInterface& decoder,
                                                utils::ProgressListener* progress);

}  // namespace KORVELT::decode
