// The texture decoders of the matrix-factorised BTFs, "com.orvane.Dfmf" and "com.orvane.Dpvf".
// On the GPU a component sum becomes a few dot products: every texel of a spatial texture holds
// four consecutive spatial components, every texel of an angular texture the four matching
// angular components, already interpolated between the sampled directions for the cells of a
// 14 x 14 parabolic-map grid. Both load from a representation node or take the component
// matrices of a loaded CPU decoder of their kind; neither keeps the matrices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "processing/decode/matfac.h"
#include "processing/decode/texture_decoder.h"

namespace KORVELT::decode {

// The side of the parabolic-map grids the angular textures are resampled on.
constexpr std::uint64_t kPMapResolution = 14;

// What the two decoders share: the class, the stored variant, and the start of every load.
class FactorizedTextures : public TextureDecoder, public MatFac {
public:
    axf::RepresentationClass getRepresentationClass() const override;
    axf::BtfVariant getParametrization() const override;

protected:
    // False, logged with the type key, for a node of another class.
    bool acceptNode(bool ofOwnClass) const;
    // The node check, the loading line, the base and MatFac (progress [0, 0.2]).
    bool startLoad(axf::AxFRepresentationNode* node, bool ofOwnClass, const DecoderColorSpecPtr& colorSpec,
                   const axf::ImageOrigin& origin, int platform, utils::ProgressListener* progress);
};

class DfmfTextures : public FactorizedTextures {
public:
    // The entries of the texture list by position; which are present depends on the platform
    // and on the synthesis map, so a kind is not an index into the list.
    enum Kind {
        SpatialY, SpatialU, SpatialV,
        AngularY, AngularU, AngularV,
        AngularBdiY, AngularBdiU, AngularBdiV,
        LookupGrid, SynthMap,
    };

    ~DfmfTextures() override;

    // "#define" switches, the DFMF part and "btf_main_axf.fsh" for desktop GLSL; three lines
    // for iOS; nothing for the other platforms.
    std::string getFragmentShaderSource() const override;
    std::string getRepresentationTypeName() const override;
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;
    // Only a DfmfCPU; any other decoder is refused without a message.
    bool loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& cpuDecoder, int platform,
                            utils::ProgressListener* progress) override;

    // One entry from the channel's record; G = requested / 4 slices with useRequested, else the
    // record's render count for the request / 4. Another kind empties the entry; false.
    bool buildTexture(axf::AxFRepresentationNode* node, int kind, const ComponentMatrices& record,
                      std::uint64_t requested, utils::TextureStruct& entry, bool useRequested);

    std::uint64_t patchWidth = 0;
    std::uint64_t patchHeight = 0;
    bool usePMap = false;
    bool withBdiTextures = false;
    bool hasSynthMap = false;

private:
    bool load(axf::AxFRepresentationNode* node, const std::vector<ComponentMatrices>& records,
              const DecoderColorSpecPtr& colorSpec, const axf::ImageOrigin& origin, int platform,
              utils::ProgressListener* progress);
    bool checkRecords(const std::vector<ComponentMatrices>& records);

    // The stored tile layout, set with the synthesis map.
    std::uint64_t tileWidth = 0;
    std::uint64_t tileHeight = 0;
    std::uint64_t tilesX = 0;
    std::uint64_t tilesY = 0;
};

class DpvfTextures : public FactorizedTextures {
public:
    enum Kind {
        LookupWeights,
        AngularY, AngularU, AngularV,
        SpatialY, SpatialU, SpatialV,
    };

    ~DpvfTextures() override;

    std::string getFragmentShaderSource() const override;
    std::string getRepresentationTypeName() const override;
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;
    // Only a DpvfCPU; any other decoder is refused without a message.
    bool loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& cpuDecoder, int platform,
                            utils::ProgressListener* progress) override;

    // One entry from the records (view * 3 + channel). Another kind empties the entry; true.
    bool buildTexture(int kind, const std::vector<ComponentMatrices>& records, utils::TextureStruct& entry);

private:
    // The records of the CPU decoder, or read after MatFac::load (they need the view count).
    bool load(axf::AxFRepresentationNode* node, const std::vector<ComponentMatrices>* records,
              const DecoderColorSpecPtr& colorSpec, const axf::ImageOrigin& origin, int platform,
              utils::ProgressListener* progress);
    bool checkRecords(const std::vector<ComponentMatrices>& records);

    // Components per view of a channel's textures: the luminance count built (at most 8), 4 for
    // chroma.
    std::uint64_t luminanceComponents = 8;
};

}  // namespace KORVELT::decode
