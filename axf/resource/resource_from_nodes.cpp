// Resources built from AxF resource operator nodes: lookup operators load their locations as
// pieces (with missing values filled by the texture type's default), arithmetic operators
// combine their operands from left to right.
#include <cmath>
#include <stdexcept>
#include <string>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/detail/log.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/resource/spectral_projection.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"

namespace axf::resource {
namespace {

// Scope of the texture-type defaults: 1 inside a layer other than the last, else 0.
std::int32_t layerPositionOf(bool inLayer) { return inLayer ? 1 : 0; }

// Walking up from the node, the first layering operator decides: the node lies in one of its
// operands other than the last.
bool liesInNonLastLayer(AxFBaseNode* node) {
    // The walk trails two steps behind: when a layering operator is reached, below is its child on
    // the path and belowThat is the grandchild, here the operand itself. The start node is never
    // recorded, so a node that is itself the operand gives false.
    AxFBaseNode* below = nullptr;
    AxFBaseNode* belowThat = nullptr;
    for (AxFBaseNode* above = node->getParent(); above != nullptr; above = above->getParent()) {
        if (auto* layering = dynamic_cast<AxFLayeringOperatorNode*>(above)) {
            AxFRepresentationEnumerationNode* operands = layering->getOperands(false);
            // Node objects are not unique per stored group: compare by name.
            if (operands == nullptr || below == nullptr || belowThat == nullptr || below->getName() != operands->getName())
                return false;
            const std::uint64_t count = operands->getChildCount();
            // Operands are named by index. With three operands, a path through "0" or "1" gives
            // true and one through "2", the last, gives false.
            return count > 0 && belowThat->getName() != std::to_string(count - 1);
        }
        belowThat = below;
        below = above;
    }
    return false;
}

// Builds a 1 x 1 x 1 image, so the defaults of the texture type come out as exactly one value per
// channel.
Texture defaultPixel(std::int32_t textureType, bool inLayer, std::size_t channels) {
    Texture pixel;
    fillTextureTypeDefaultImage(textureType, layerPositionOf(inLayer), pixel, ov::ImageDimensions(1, 1, 1, channels));
    return pixel;
}

// A location that failed to load but stands for a value the file leaves out.
bool isMissingValue(AxFResourceNode* location) {
    // An empty dataset marks the value as left out: rank 0 for "Data", size 0 for "Values". Any
    // other node type that did not load counts as an error, which makes initFromLookupNode fail.
    if (dynamic_cast<AxFDataNode*>(location) != nullptr) return location->getDatasetRank("Data") == 0;
    if (dynamic_cast<AxFTrichromaticColorNode*>(location) != nullptr) return location->getDatasetSize("Values") == 0;
    return false;
}

std::vector<std::int64_t> toSigned(const std::vector<std::uint64_t>& values) {
    return {values.begin(), values.end()};
}

// A NaN extent means the location states none. Returning the current value lets the std::max of
// the caller keep what earlier locations supplied.
float physicalOr(float value, double current) {
    return std::isnan(value) ? static_cast<float>(current) : value;
}

}  // namespace

// Goes straight to initFromLookupNode, so operands of arithmetic nodes are not combined here; such
// nodes need initFromNode or makeResourceFromNode. Failure is an exception, as a constructor has
// no result to return.
Resource::Resource(AxFResourceOperatorNode* node, bool merge, bool projectSpectra) {
    if (!initFromLookupNode(node, merge, projectSpectra))
        throw std::runtime_error("Initialization of resource \"" +
                                 composeTextureTypeLabel(getResourceTextureType(node), "") + "\" failed.");
}

// Recursive: operand 0 is loaded into this object and each further operand into a temporary that
// is then folded in, so sub over a, b, c gives (a - b) - c. After a false result this object may
// hold partial data and should be dropped, as makeResourceFromNode does.
bool Resource::initFromNode(AxFResourceOperatorNode* node, bool merge, bool projectSpectra) {
    if (auto* arithmetic = dynamic_cast<AxFArithmeticResourceOperatorNode*>(node)) {
        const LookupMode op = arithmetic->getLookupMode();
        const std::uint64_t n = arithmetic->getOperandCount();
        if (n == 1) {
            // A single operand is passed through without looking at the operator, so even an
            // unknown one is accepted here.
            if (initFromNode(arithmetic->getOperand(0), merge, projectSpectra)) return true;
        } else if (n >= 2 && op.isKnownValue() && initFromNode(arithmetic->getOperand(0), merge, projectSpectra)) {
            std::uint64_t i = 1;
            for (; i < n; ++i) {
                Resource operand;
                if (!operand.initFromNode(arithmetic->getOperand(i), merge, projectSpectra)) break;
                if (op == ELookupModeBase::mul)
                    multiply(operand);
                else if (op == ELookupModeBase::add)
                    add(operand);
                else if (op == ELookupModeBase::div)
                    divide(operand);
                else if (op == ELookupModeBase::sub)
                    subtract(operand);
                else
                    break;
            }
            // i reaches n only if no operand failed to load and the operator was one of the four;
            // each break leaves it smaller.
            if (i == n) return true;
        }
    }
    // Plain lookup nodes arrive here, as do arithmetic nodes that could not be evaluated. If the
    // cast gives null, initFromLookupNode returns false.
    return initFromLookupNode(dynamic_cast<AxFResourceLookupOperatorNode*>(node), merge, projectSpectra);
}

bool Resource::initFromLookupNode(AxFResourceOperatorNode* node, bool merge, bool projectSpectra) {
    auto* lookup = dynamic_cast<AxFAbstractLookupOperatorNode*>(node);
    if (lookup == nullptr) return false;
    const std::int32_t textureType = getResourceTextureType(lookup);

    // The meaning implied by the texture type wins; the type stored on the node is asked for only
    // when the texture type implies none.
    const ResourceType implied = getTextureTypeSemantic(textureType);
    if (implied.isSet())
        type = implied;
    else
        type = lookup->getResourceType(ResourceType());
    if (lookup->isHalfPrecision()) storagePrecision = 2;

    const std::uint64_t locationCount = lookup->getResourceLocationCount();
    boost::shared_ptr<const SpectralColorSpec> spectralSource;
    if (type == EResourceTypeBase::Color) {
        ColorSpecPtr spec = ColorSpec::readFromNode(lookup->getColorSpecNode(), false);
        std::vector<float> wavelengths;
        // Wavelengths on the lookup are the fallback for a node without a colour spec of its own.
        if (!spec && lookup->getWavelengths(wavelengths)) spec = ColorSpec::createSpectral(wavelengths, "spectral");
        // Projection replaces the spectral spec by an sRGB,E one adapted to the spectra found at
        // the locations. spectralSource keeps the old spec alive, because grid refers into it and
        // the pieces are converted from it further down.
        if (projectSpectra && spec && spec->isSpectral()) {
            spectralSource = boost::dynamic_pointer_cast<const SpectralColorSpec>(spec);
            const Eigen::VectorXf& grid = spectralSource->wavelengthVector();
            std::vector<Eigen::VectorXf> rows;
            for (std::uint64_t i = 0; i < locationCount; ++i) {
                AxFResourceNode* location = getResourceNodeAt(lookup, i);
                std::vector<float> w, v;
                // Locations without a usable spectrum are skipped, so rows can be shorter than
                // locationCount; the SpectrumArray is therefore sized from rows.
                if (location == nullptr || !location->getSpectrum(w, v) || w.size() != v.size() || w.empty()) continue;
                const ov::Spectrum spectrum(Eigen::Map<const Eigen::VectorXf>(w.data(), Eigen::Index(w.size())),
                                            Eigen::Map<const Eigen::VectorXf>(v.data(), Eigen::Index(v.size())));
                // The spectra may have different wavelengths, so each is brought onto the common
                // grid before they are stored together.
                rows.push_back(ov::resampled(spectrum, grid).values);
            }
            ov::SpectrumArray spectra(grid, rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r) spectra.setSpectrum(r, rows[r]);
            spec = ColorSpec::sRgbE()->adaptToSpectra(spectra, 1, false);
        }
        setColorSpec(spec);
    }

    // Reset before loading: the extents below are running maxima and isTexture is only ever raised
    // inside the loop, so values from an earlier initialisation would otherwise survive.
    clearPieces();
    physicalWidth = physicalHeight = 0.0;
    isTexture = false;

    const std::int32_t channels = getTextureTypeChannelCount(textureType);
    ColorTransformPtr spectralTransform;
    // Stays empty unless spectra were projected. When set, every image is converted while loading,
    // so that its channels agree with the spec stored above.
    if (spectralSource && colorSpec) spectralTransform = spectralSource->getTransformTo(*colorSpec, 1, 1);
    for (std::uint64_t i = 0; i < locationCount; ++i) {
        AxFResourceNode* location = getResourceNodeAt(lookup, i);
        // A location that cannot be found is skipped instead of failing the load; if none yields a
        // piece, the final return is false.
        if (location == nullptr) continue;
        FloatTextures levels;
        std::vector<std::uint64_t> order, extents;
        if (location->readImagesWithLayout(levels, order, extents) && !levels.empty()) {
            if (location->isSpatiallyVarying()) isTexture = true;
            // The largest extent of all locations is kept: widths of 10, NaN and 20 mm give 20.
            physicalWidth = std::max(physicalWidth, double(physicalOr(location->getWidthMM(0, false), physicalWidth)));
            physicalHeight =
                std::max(physicalHeight, double(physicalOr(location->getHeightMM(0, false), physicalHeight)));
            PiecePtr piece = boost::make_shared<Levels>(std::move(levels));
            if (spectralTransform) piece = transformLevels(piece, spectralTransform);
            if (!piece) return false;
            addPiece(piece, toSigned(order), toSigned(extents));
            continue;
        }
        // An unreadable location fails the whole load unless it stands for a missing value and the
        // texture type fixes a channel count, without which no default pixel can be sized.
        if (!isMissingValue(location) || channels <= 0) return false;
        const Texture pixel = defaultPixel(textureType, liesInNonLastLayer(lookup), std::size_t(channels));
        setValues(std::vector<float>(pixel.data(), pixel.data() + pixel.getValueCount()));
    }

    if (textureType != None) {
        if (isTexture) {
            AxFRepresentationNode* representation = lookup->getParentRepresentation();
            if (representation != nullptr &&
                !isTextureTypeAllowedForClass(representation->getRepresentationClass(true), textureType))
                return false;
        } else if (textureType == TabulatedBrdfData || textureType == FlakesData) {
            // These two types are handled as textures even if no location varies spatially. If
            // either extent is zero, both become 10 mm, so an extent of 5 x 0 is replaced as a
            // whole.
            isTexture = true;
            if (physicalWidth * physicalHeight == 0) physicalWidth = physicalHeight = 10.0;
        }
    }

    if (isTexture) {
        axisNames.clear();
        lookup->getLayout(axisNames);
        const bool sized = physicalWidth * physicalHeight != 0;
        ImageOrigin topLeft;
        topLeft.assign(EImageOriginBase::TOP_LEFT);
        textureOrigin = sized ? lookup->getTextureOrigin(topLeft, 0) : ImageOrigin();
        const bool uv = hasUVAxes(axisNames);
        // Names read from the node are kept only if they agree with the extents: a resource with a
        // physical size needs both U and V, one without must not have both. Otherwise the labels
        // of the texture type are used.
        if (axisNames.empty() || (!sized && uv) || (sized && !uv)) axisNames = getTextureTypeAxisLabels(textureType);
    } else {
        // A uniform resource carries no extent, origin or axes, whatever its locations reported.
        physicalWidth = physicalHeight = 0.0;
        textureOrigin = ImageOrigin();
        axisNames.clear();
    }

    // Must follow the block above, because mergePieces renders with the final physical size and
    // textureOrigin.
    if (merge) mergePieces();

    if (colorSpec && getChannelCount() == 3 && colorSpec->getNumChannels() != 3) {
        axf::detail::log(axf::detail::kWarning, L"Resource (3 channels) has a non-matching color spec (" +
                                                    std::to_wstring(colorSpec->getNumChannels()) +
                                                    L" channels), assuming sRGB,E instead");
        setColorSpec(ColorSpec::sRgbE());
    }
    return !pieces.empty();
}

// Reports a failed load as a null pointer, in contrast to the throwing constructor.
ResourcePtr makeResourceFromNode(AxFResourceOperatorNode* node, bool merge, bool projectSpectra) {
    auto resource = boost::make_shared<Resource>();
    if (!resource->initFromNode(node, merge, projectSpectra)) return {};
    return resource;
}

// Returns new levels and leaves the input alone, since pieces can be shared. One level that cannot
// be converted makes the whole result null, so a partly converted pyramid is not handed out.
PiecePtr transformLevels(const PiecePtr& levels, const std::shared_ptr<const ov::ColorTransform>& transform) {
    if (!levels || !transform) return {};
    auto out = boost::make_shared<Levels>();
    out->reserve(levels->size());
    const std::size_t inChannels = transform->getInputChannelCount();
    const std::size_t outChannels = transform->getOutputChannelCount();
    for (const Texture& level : *levels) {
        const std::uint64_t pixels = level.getWidth() * level.getHeight() * level.getDepth();
        // The transform reads its own channel count from every pixel: a level of another count
        // cannot be converted.
        if (level.getChannels() != inChannels) return {};
        Texture converted(level.getWidth(), level.getHeight(), level.getDepth(), outChannels);
        const ov::StridedRange<const float*> in{level.data(), inChannels, level.data() + pixels * inChannels};
        const ov::StridedRange<float*> dst{converted.data(), outChannels, converted.data() + pixels * outChannels};
        // An empty level skips the conversion but is still appended, which keeps level indices
        // aligned with the input.
        if (pixels > 0 && !ov::ColorTransform::apply(transform, in, dst)) return {};
        out->push_back(std::move(converted));
    }
    return out;
}

// spec has three states: absent lets the resource choose its default, an explicit null means no
// spec and is accepted for one channel only, and a set spec must have exactly the given number of
// channels.
ResourcePtr makeDefaultResource(int textureType, bool inLayer, std::size_t channels,
                                const std::optional<ColorSpecPtr>& spec) {
    if (spec && !*spec && channels != 1) throw std::runtime_error("Mismatching number of color channels!");
    const Texture pixel = defaultPixel(textureType, inLayer, channels);
    auto resource = boost::make_shared<Resource>(0, getTextureTypeSemantic(textureType), nullptr, ImageOrigin());
    resource->setValues(std::vector<float>(pixel.data(), pixel.data() + pixel.getValueCount()));
    resource->setColorSpecOrDefault(spec);
    // Checked on the stored spec, because with an absent argument it is known only after
    // setColorSpecOrDefault has run.
    if (resource->getColorSpec() && resource->getColorSpec()->getNumChannels() != channels)
        throw std::runtime_error("Mismatching number of color channels!");
    return resource;
}

// Null stands for a node that is not a lookup as well as for an empty location, so callers have to
// test the result.
AxFResourceNode* getResourceNodeAt(AxFResourceOperatorNode* node, std::size_t index) {
    auto* lookup = dynamic_cast<AxFAbstractLookupOperatorNode*>(node);
    if (lookup == nullptr) return nullptr;
    const std::string location = lookup->getResourceLocation(index);
    return location.empty() ? nullptr : lookup->findResourceNode(location);
}

// Order and further names do not matter, case does: {"V", "U", "T"} is true, {"U"} and {"u", "v"}
// are false.
bool hasUVAxes(const std::vector<std::wstring>& axisNames) {
    bool u = false, v = false;
    for (const std::wstring& name : axisNames) {
        u = u || name == L"U";
        v = v || name == L"V";
    }
    return u && v;
}

}  // namespace axf::resource
