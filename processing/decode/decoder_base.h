// The common part of every decoder (what it knows of the representation and what the caller
// asked for) and the CPU decoder base: whole-texture evaluation for one measurement geometry,
// preview images under a point light and the BRDF table of the importance sampler, all built on
// the concrete decoder's per-texel eval.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "processing/decode/decoder_interfaces.h"

namespace KORVELT::decode {

// Writes the text to the program-wide logger (not a decoder's "decode" channel).
void logGlobal(int severity, const std::wstring& text);
// Writes the text on the "decode" channel, for the decoders' free functions.
void logDecode(int severity, const std::wstring& text);

// The unpolarised Fresnel reflectance of a clear coat of index `ior` for the cosine of the view
// against the coat's normal, clamped to [0, 1]: 1.0 at grazing views (cosine below 0.008) and at
// total reflection. The car-paint decoders' clear-coat reflection.
float clearcoatReflectance(float ior, float cosine);

using axf::decoding::v1_9::detail::DecoderColorSpecPtr;
using axf::decoding::v1_9::detail::PixelOutRange;
using axf::decoding::v1_9::detail::RepresentationItemPtr;

class DecoderBase {
public:
    DecoderBase();
    ~DecoderBase();
    DecoderBase(const DecoderBase&) = delete;
    DecoderBase& operator=(const DecoderBase&) = delete;

    // The one place the fields are set. An unset origin or one outside its two enumerators is
    // logged ("Invalid value for texture origin argument") and refused, storing nothing.
    bool initialize(const int size[2], const float sizeMM[2], const DecoderColorSpecPtr& targetColorSpec,
                    const axf::ImageOrigin& textureOrigin);

protected:
    // Severity by index: 2 info, 3 warning, 4 error; channel "decode". Thread-safe.
    void log(int severity, const std::wstring& text) const;
    // A non-spectral specification of three channels; otherwise false, logged as an error.
    bool requireTrichromaticTarget(const DecoderColorSpecPtr& target) const;
    // The first representation of the node's material as an item that shares the material
    // item's life (so it still finds its material), or null when the material holds none.
    static RepresentationItemPtr firstItemOfMaterial(axf::AxFRepresentationNode* node);
    // The error a decoder logs for an item it does not read.
    static std::wstring unsupportedItemText(const axf::resource::AxFRepresentationItem& item);

    std::size_t width = 0;
    std::size_t height = 0;
    float widthMM = 0.0f;
    float heightMM = 0.0f;
    std::size_t channelCount = 3;
    axf::ImageOrigin textureOrigin;
    DecoderColorSpecPtr targetColorSpec;

private:
    struct Logger;
    std::unique_ptr<Logger> logger;
};

class CPUDecoder : public axf::decoding::v1_9::detail::CPUDecoderInterface, public DecoderBase {
public:
    void evalTransmission(float* out, const float direction[3], const float uv[2],
                          void* texelParameters) const override;
    void evalClearcoatReflection(float* out, const float viewDir[3], float reflection[4], const float uv[2],
                                 void* texelParameters) const override;
    bool evalMeasurementGeometry(float* imageOut, float* alphaOut,
                                 const std::map<std::string, double>& properties) const override;
    void fetchTexelParameters(const float uv[2], void* buffer) const override;
    std::size_t getTexelParameterSize() const override;
    void renderImage(PixelOutRange colorOut, PixelOutRange alphaOut, bool withBackground, const int size[2],
                     const float sizeMM[2], const axf::ImageOrigin& outputOrigin) const override;
    void computePreviewImage(PixelOutRange colorOut, PixelOutRange alphaOut, PixelOutRange transmissionOut,
                             const int size[2], const float sizeMM[2],
                             const axf::ImageOrigin& outputOrigin) const override;
    void getBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                int& samples) const override;
    void generateBrdfTable(KORVELT::utils::FactorMatrix& table, std::mt19937& randomEngine) const override;
    std::size_t getWidth() const override { return width; }
    std::size_t getHeight() const override { return height; }
    float getWidthMM() const override { return widthMM; }
    float getHeightMM() const override { return heightMM; }
    bool hasAlpha() const override { return false; }
    bool hasTransmission() const override { return false; }
    bool hasClearcoat() const override { return false; }
    DecoderColorSpecPtr getTargetColorSpec() const override { return targetColorSpec; }
    axf::ImageOrigin getTextureOrigin() const override { return textureOrigin; }
    bool supportsItems() const override { return false; }
    // The measurement tables of a chunked representation, then initialize with the node's sizes.
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, KORVELT::utils::ProgressListener* progress) override;
    bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, KORVELT::utils::ProgressListener* progress) override;

protected:
    // The finer half-vector table of the sampled surface decoders: 16, 16, 128, 16, one sample.
    static void fineBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                        int& samples);

    // (lamp or camera identifier, sample rotation) -> (theta, phi) in radians.
    struct DirectionKey {
        std::int32_t id = 0;
        float rotation = 0.0f;
        bool operator==(const DirectionKey& other) const { return id == other.id && rotation == other.rotation; }
    };
    struct DirectionKeyHash {
        std::size_t operator()(const DirectionKey& key) const {
            // +0.0 and -0.0 are one key.
            return std::hash<std::int32_t>()(key.id) * 31u + std::hash<float>()(key.rotation + 0.0f);
        }
    };
    using DirectionMap = std::unordered_map<DirectionKey, std::pair<float, float>, DirectionKeyHash>;

    DirectionMap lampDirections;
    DirectionMap cameraDirections;
};

}  // namespace KORVELT::decode
