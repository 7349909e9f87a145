// The clear coat of a layered material: which transmission and reflection models describe it,
// its textures (normal, index of refraction, lobes, transmission colour, internal reflection)
// and the AxF representation item that holds both. It reads itself from representation items,
// is built from textures or plain values, writes itself back as a layering operator, a clear
// coat filter or into a car-paint node, and hands its textures out through a cache that adapts
// them to each caller's sampling settings.
#pragma once

#include <array>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "processing/brdf/clear_coat_models.h"
#include "processing/utils/enumerations.h"

namespace axf {
class AxFRepresentationNode;
}

namespace axf::resource {
class AxFRepresentationItem;
class AxFResourceItem;
class ColorSpec;
class Resource;
class UniformColor;
}  // namespace axf::resource

namespace KORVELT::brdf {

using axf::ImageOrigin;
using axf::RepresentationClass;
using axf::ResourceLocationType;
using axf::ResourceType;

using CoatResourcePtr = boost::shared_ptr<axf::resource::Resource>;
using CoatColorSpecPtr = boost::shared_ptr<const axf::resource::ColorSpec>;
using PhysicalSize = std::pair<double, double>;
using PixelSize = std::pair<std::uint32_t, std::uint32_t>;

// A layer of a layered material. Layers are owned by shared pointers made with make_shared (or
// embedded by value), never deleted through this base.
class BSDFLayer {
public:
    virtual bool initialize(const std::shared_ptr<axf::resource::AxFRepresentationItem>& item,
                            const CoatColorSpecPtr& colorSpec) = 0;
    virtual bool isCoating() const = 0;
    virtual TransmissionModelEntry getTransmissionModel() const = 0;
    virtual TransmissionVariantEntry getTransmissionVariant() const = 0;
    virtual BrdfModelEntry getReflectionModel() const = 0;
    virtual BrdfVariantEntry getReflectionVariant() const = 0;
    virtual FresnelVariantEntry getFresnelVariant() const = 0;
    virtual PhysicalSize getPhysicalSize() const = 0;
    virtual PixelSize getResolution() const = 0;
    virtual void reset() = 0;

protected:
    BSDFLayer() = default;
    BSDFLayer(const BSDFLayer&) = default;
    BSDFLayer& operator=(const BSDFLayer&) = default;
    ~BSDFLayer() = default;
};

class CoatingLayer final : public BSDFLayer {
public:
    struct Specification {
        TransmissionModelEntry transmissionModel;
        TransmissionVariantEntry transmissionVariant;
        BrdfModelEntry reflectionModel;
        BrdfVariantEntry reflectionVariant;
        FresnelVariantEntry fresnelVariant;

        bool isValid() const;
    };

    struct SamplingOverrides {
        std::optional<ImageOrigin> origin;
        std::optional<std::array<std::uint32_t, 2>> resolution;
        std::optional<std::array<double, 2>> physicalSize;
        std::optional<CoatColorSpecPtr> colorSpec;

        void clear();
    };

    // Resources of the coat's resource items adapted to the sampling settings, keyed by item
    // and by the item's source, so that items sharing their data share one adapted resource.
    // lookup may run on many threads at once; the setters run only while no other thread uses
    // the layer and take no lock.
    class TextureCache {
    public:
        CoatResourcePtr lookup(const axf::resource::AxFResourceItem* item);
        SamplingOverrides getOverrides() const { return overrides; }
        void setOverrides(const SamplingOverrides& value);
        void setKeepUniform();
        void setExpandUniform(const double* defaultSize, bool defaultSizeSet);
        void clear();
        void invalidate();

    private:
        friend struct TextureCacheTestAccess;
        struct Entry {
            CoatResourcePtr resource;
            std::uint64_t sourceKey = 0;
        };

        CoatResourcePtr build(const axf::resource::AxFResourceItem* item) const;
        bool isStale(const axf::resource::Resource& r) const;
        bool isResolutionStale(const axf::resource::Resource& r) const;
        bool isSizeStale(const axf::resource::Resource& r) const;
        bool isOriginStale(const axf::resource::Resource& r) const;
        bool isColorSpecStale(const axf::resource::Resource& r) const;
        // Whether a uniform resource becomes an image under the current settings.
        bool expandsUniform() const;

        bool keepUniform = true;
        std::array<double, 2> defaultSize{0.0, 0.0};
        bool defaultSizeSet = false;
        SamplingOverrides overrides;
        std::shared_mutex mutex;
        // The source key is kept with the entry: invalidate needs it and must not re-hash items.
        std::map<const axf::resource::AxFResourceItem*, Entry> byItem;
        std::map<std::uint64_t, CoatResourcePtr> bySource;
    };

    CoatingLayer();
    CoatingLayer(const CoatingLayer&) = delete;
    CoatingLayer& operator=(const CoatingLayer&) = delete;
    ~CoatingLayer();

    bool initialize(const std::shared_ptr<axf::resource::AxFRepresentationItem>& item,
                    const CoatColorSpecPtr& colorSpec) override;
    bool isCoating() const override { return true; }
    TransmissionModelEntry getTransmissionModel() const override { return spec.transmissionModel; }
    TransmissionVariantEntry getTransmissionVariant() const override { return spec.transmissionVariant; }
    BrdfModelEntry getReflectionModel() const override { return spec.reflectionModel; }
    BrdfVariantEntry getReflectionVariant() const override { return spec.reflectionVariant; }
    FresnelVariantEntry getFresnelVariant() const override { return spec.fresnelVariant; }
    PhysicalSize getPhysicalSize() const override;
    PixelSize getResolution() const override;
    void reset() override;

    // Null without item; the factory's std::runtime_error passes through.
    std::shared_ptr<ClearCoatTransmissionModel> createTransmissionModel() const;
    bool isNonRefractive() const;

    // Null when the coat has no such texture; else the cached adapted resource, or a fresh
    // default when there is none and createDefault is set (the default is not kept).
    CoatResourcePtr getNormalTexture(bool createDefault) const;
    CoatResourcePtr getIORTexture(bool createDefault) const;
    CoatResourcePtr getReflectionLobeTexture(bool createDefault) const;
    CoatResourcePtr getTransmissionLobeTexture(bool createDefault) const;
    CoatResourcePtr getTransmissionColorTexture(bool createDefault) const;
    CoatResourcePtr getInternalReflectionTexture(bool createDefault) const;
    float getUniformIOR() const;
    void sampleNormal(float out[3], float u, float v) const;
    bool hasNormalMap() const;

    // Null texture arguments take the layer's defaults. The entries are taken as given, not checked.
    bool setup(const Specification& value, const CoatResourcePtr& normal, const CoatResourcePtr& ior,
               const CoatResourcePtr& transmissionLobe, const CoatResourcePtr& reflectionLobe,
               const CoatResourcePtr& transmissionColor, const CoatResourcePtr& internalReflection,
               const CoatColorSpecPtr& colorSpec);
    // A null transmission colour is none; a pointer keeps the colour's Eigen header out of this one.
    bool setupFromValues(const Specification& value, const float normal[3], float ior, float transmissionLobe,
                         float reflectionLobe, const axf::resource::UniformColor* transmissionColor,
                         float internalReflection, const CoatColorSpecPtr& colorSpec);

    void setColorSpecOverride(const CoatColorSpecPtr& colorSpec);
    // Bits: 1 origin, 2 resolution, 4 physical size (a zero area takes the item's own), 8 expand
    // uniform resources into images. A given colour spec is always an override.
    void setSamplingOptions(int flags, const ImageOrigin& origin, const std::uint32_t resolution[2],
                            const double physicalSize[2], const CoatColorSpecPtr& colorSpec);

    bool initializeFromNode(axf::AxFRepresentationNode* node, const CoatColorSpecPtr& colorSpec);

    // 0 layering operator, 1 clear coat filter, 2 cannot be stored.
    int getStorageForm(const RepresentationClass& targetClass) const;
    bool canStoreAsLayering(const RepresentationClass& targetClass) const;
    bool canStoreAsClearCoatFilter(const RepresentationClass& targetClass) const;
    bool storeAsLayering(axf::resource::AxFRepresentationItem* layeringItem, const RepresentationClass& targetClass,
                         bool removeExisting) const;
    bool storeAsClearCoatFilter(axf::resource::AxFRepresentationItem* filterItem,
                                const RepresentationClass& targetClass) const;
    bool writeToCarPaintNode(axf::AxFRepresentationNode* node, const RepresentationClass& targetClass) const;

    const std::shared_ptr<axf::resource::AxFRepresentationItem>& getItem() const { return item; }
    const Specification& getSpec() const { return spec; }
    const CoatColorSpecPtr& getColorSpec() const { return colorSpec; }

private:
    axf::resource::AxFRepresentationItem* transmissionChild() const;
    axf::resource::AxFRepresentationItem* specularChild() const;
    const axf::resource::AxFResourceItem* findResourceItem(int transmissionType, int specularType) const;
    CoatResourcePtr lookup(const axf::resource::AxFResourceItem* resourceItem) const;
    CoatColorSpecPtr effectiveColorSpec() const;

    std::shared_ptr<axf::resource::AxFRepresentationItem> item;
    Specification spec;
    CoatColorSpecPtr colorSpec;
    mutable std::mutex cacheMutex;
    mutable std::optional<PhysicalSize> cachedSize;
    mutable std::optional<PixelSize> cachedResolution;
    mutable TextureCache textures;
};

// Uniform default resources of a coat, also used by the svbrdf.
CoatResourcePtr makeDefaultNormalResource();
CoatResourcePtr makeDefaultIORResource();
CoatResourcePtr makeDefaultLobeResource();
CoatResourcePtr makeDefaultInternalReflectionResource();
CoatResourcePtr makeDefaultTransmissionColorResource(const CoatColorSpecPtr& colorSpec);

// A default coat: no item, no model choices, colour spec "sRGB,E", nothing cached.
std::shared_ptr<CoatingLayer> makeCoatingLayer();
std::shared_ptr<BSDFLayer> makeCoatingBSDFLayer();

}  // namespace KORVELT::brdf

