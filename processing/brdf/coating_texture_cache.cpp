// The coating layer's texture cache: each resource item of the coat turned into a resource
// adapted to the current origin, resolution, physical size and colour spec, kept by item and by
// the item's source, and dropped when a change of settings makes it stale.
#include <algorithm>
#include <boost/make_shared.hpp>
#include <set>
#include <vector>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "processing/brdf/coating_layer.h"

namespace KORVELT::brdf {

namespace {

using axf::resource::Resource;

// Lookup serves each resource of the coat from the item map under a shared lock, or builds it
// under an exclusive one. Two maps share the results, one by item pointer and one by the item's
// hash, so that items with equal hashes get the same built resource. The setters store their
// values first and then call invalidate, which drops entries by the same stale tests that build
// uses to choose what to convert.
bool sameColorSpec(const CoatColorSpecPtr& a, const CoatColorSpecPtr& b) {
    if (a == b) return true;
    return a && b && a->isEquivalent(*b);
}

}  // namespace

// An unset override demands nothing, so origin, resolution and colour spec stop making resources
// stale; a default size can still do so for uniform ones.
void CoatingLayer::SamplingOverrides::clear() {
    origin.reset();
    resolution.reset();
    physicalSize.reset();
    colorSpec.reset();
}

void CoatingLayer::TextureCache::setOverrides(const SamplingOverrides& value) {
    overrides = value;
    invalidate();
}

void CoatingLayer::TextureCache::setKeepUniform() {
    keepUniform = true;
    invalidate();
}

// A null size counts as 0 x 0, and a size with either side 0 leaves the flag false: {10, 0} with
// sizeSet true still means no default size.
void CoatingLayer::TextureCache::setExpandUniform(const double* size, bool sizeSet) {
    keepUniform = false;
    defaultSize = {size != nullptr ? size[0] : 0.0, size != nullptr ? size[1] : 0.0};
    defaultSizeSet = sizeSet && defaultSize[0] * defaultSize[1] != 0.0;
    invalidate();
}

// Both maps go together: a leftover source entry would hand its old resource to the next lookup of
// an item with that hash.
void CoatingLayer::TextureCache::clear() {
    byItem.clear();
    bySource.clear();
}

// A physical size override alone does not expand a uniform value; it takes a target resolution or
// a default size.
bool CoatingLayer::TextureCache::expandsUniform() const {
    return !keepUniform && (overrides.resolution.has_value() || defaultSizeSet);
}

bool CoatingLayer::TextureCache::isResolutionStale(const Resource& r) const {
    if (!overrides.resolution) return false;
    if (!r.isTexture) return expandsUniform();
    const PixelSize own = r.getLevelSize(0);
    return own.first != (*overrides.resolution)[0] || own.second != (*overrides.resolution)[1];
}

// Sizes are compared exactly. A texture whose width or height is 0 has no size to compare and
// passes.
bool CoatingLayer::TextureCache::isSizeStale(const Resource& r) const {
    if (!r.isTexture) return expandsUniform() && (overrides.physicalSize.has_value() || defaultSizeSet);
    if (!overrides.physicalSize || r.physicalWidth * r.physicalHeight == 0.0) return false;
    return r.physicalWidth != (*overrides.physicalSize)[0] || r.physicalHeight != (*overrides.physicalSize)[1];
}

// A resource with an unset origin passes under any override.
bool CoatingLayer::TextureCache::isOriginStale(const Resource& r) const {
    return overrides.origin.has_value() && r.textureOrigin.isSet() && r.textureOrigin != *overrides.origin;
}

// The override is an optional that holds a pointer, so one that is set but null demands nothing
// either.
bool CoatingLayer::TextureCache::isColorSpecStale(const Resource& r) const {
    return overrides.colorSpec.has_value() && *overrides.colorSpec && r.getColorSpec() &&
           r.type == axf::EResourceTypeBase::Color && !sameColorSpec(*overrides.colorSpec, r.getColorSpec());
}

bool CoatingLayer::TextureCache::isStale(const Resource& r) const {
    return isResolutionStale(r) || isSizeStale(r) || isOriginStale(r) || isColorSpecStale(r);
}

CoatResourcePtr CoatingLayer::TextureCache::lookup(const axf::resource::AxFResourceItem* item) {
    if (item == nullptr) return {};
    {
        // The inner scope releases the shared lock before the exclusive one is requested; holding
        // it would make the thread wait for itself.
        std::shared_lock lock(mutex);
        if (const auto found = byItem.find(item); found != byItem.end()) return found->second.resource;
    }
    // No upgrade from the shared lock: take the exclusive one and look again, so that two
    // threads that both missed build the entry once.
    std::unique_lock lock(mutex);
    if (const auto found = byItem.find(item); found != byItem.end()) return found->second.resource;
    const std::uint64_t key = item->hashValue(true);
    CoatResourcePtr result;
    if (const auto shared = bySource.find(key); shared != bySource.end())
        result = shared->second;
    else
        result = build(item);
    // A failed build is not stored, so the next lookup of the item tries again.
    if (!result) return result;
    bySource.emplace(key, result);
    // The key is kept with the entry so that invalidate can find the source entry without hashing
    // the item again.
    byItem.emplace(item, Entry{result, key});
    return result;
}

CoatResourcePtr CoatingLayer::TextureCache::build(const axf::resource::AxFResourceItem* item) const {
    const CoatResourcePtr loaded = item->evaluateResource(false, nullptr);
    if (!loaded) return loaded;
    // The four tests are kept apart, since each decides whether its own property comes from the
    // settings or from the loaded resource.
    const bool resolutionStale = isResolutionStale(*loaded);
    const bool sizeStale = isSizeStale(*loaded);
    const bool originStale = isOriginStale(*loaded);
    const bool colorStale = isColorSpecStale(*loaded);

    if (!resolutionStale && !sizeStale && !originStale && !colorStale) {
        if (loaded->pieces.size() < 2) return loaded;
        // The pieces are merged in a new resource, so mergePieces is not run on the one the item
        // returned.
        auto merged = boost::make_shared<Resource>();
        merged->assign(*loaded);
        merged->mergePieces();
        return merged;
    }

    const ImageOrigin origin = originStale ? *overrides.origin : loaded->textureOrigin;
    std::array<double, 2> size{loaded->physicalWidth, loaded->physicalHeight};
    if (sizeStale) {
        if (overrides.physicalSize)
            size = *overrides.physicalSize;
        else if (defaultSizeSet)
            size = defaultSize;
    }
    const CoatColorSpecPtr colorSpec = colorStale ? *overrides.colorSpec : loaded->getColorSpec();
    std::optional<ov::ImageDimensions> target;
    if (resolutionStale) {
        // A converted colour image has as many channels as its target spec, whatever was loaded;
        // other types keep their count.
        const std::size_t channels = loaded->type == axf::EResourceTypeBase::Color && colorSpec
                                         ? colorSpec->getNumChannels()
                                         : loaded->getChannelCount();
        target = ov::ImageDimensions((*overrides.resolution)[0], (*overrides.resolution)[1],
                                     loaded->getFirstPieceDepth(), channels);
    }

    CoatResourcePtr result;
    const bool expand = loaded->isTexture || expandsUniform();
    if (loaded->isTexture) {
        result = boost::make_shared<Resource>(1, loaded->type, size.data(), origin);
    } else if (!expand) {
        // Reached through a stale origin or colour spec alone, as an unexpanded uniform is not
        // stale in resolution or size.
        result = boost::make_shared<Resource>(0, item->getResourceType(), size.data(), origin);
    } else {
        // With a target resolution but no size from either setting, the expanded uniform covers 10
        // x 10.
        std::array<double, 2> uniformSize{10.0, 10.0};
        if (overrides.physicalSize)
            uniformSize = *overrides.physicalSize;
        else if (defaultSizeSet)
            uniformSize = defaultSize;
        size = uniformSize;
        result = boost::make_shared<Resource>(1, loaded->type, size.data(),
                                              overrides.origin ? *overrides.origin : ImageOrigin());
    }

    axf::resource::Texture image;
    const axf::resource::Texture* converted =
        loaded->toImage(&image, origin, 0, true, target ? &*target : nullptr, size.data(), colorSpec, expand);
    if (converted == nullptr) return {};
    result->addImagePiece(*converted, {}, {});

    result->axisNames = loaded->axisNames;
    if (result->axisNames.size() < 3) result->axisNames = axf::getTextureTypeAxisLabels(item->getTextureType());
    result->storagePrecision = loaded->storagePrecision;
    if (result->type == axf::EResourceTypeBase::Color) result->setColorSpec(colorSpec);
    return result;
}

void CoatingLayer::TextureCache::invalidate() {
    // A set, so that a source shared by several dropped items is checked once.
    std::set<std::uint64_t> dropped;
    for (auto it = byItem.begin(); it != byItem.end();) {
        if (it->second.resource && !isStale(*it->second.resource)) {
            ++it;
            continue;
        }
        dropped.insert(it->second.sourceKey);
        it = byItem.erase(it);
    }
    // A source entry stays while another remaining item still uses it.
    for (const std::uint64_t key : dropped) {
        const bool used = std::any_of(byItem.begin(), byItem.end(),
                                      [key](const auto& entry) { return entry.second.sourceKey == key; });
        if (!used) bySource.erase(key);
    }
}

}  // namespace KORVELT::brdf
