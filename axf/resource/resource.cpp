/*
 * Holds a resource's values as a list of pieces, gives sizes and statistics over them, and reads
 * single points, optionally converted to another colour spec. Pieces act as groups of channels: a
 * read walks them in order and appends their channels to the output, so a three-channel and a
 * one-channel piece form one four-channel pixel. Point reads go from position to u, v, then to a
 * colour transform lookup, then to the raw sampling. The transform is built on first request and
 * kept in a single-entry cache behind a shared mutex; setting a different colour spec empties it.
 */
#include "axf/resource/resource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/detail/log.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"
#include "processing/utils/texture_resampling.h"

namespace axf::resource {
namespace {

// Clamps the level to the last one stored, so level 5 of a three-level piece reads level 2. The
// pointer goes into the piece's own vector and stops being valid when the levels are resized.
const Texture* levelOf(const PiecePtr& piece, std::size_t level) {
    if (!piece || piece->empty()) return nullptr;
    return &(*piece)[std::min(level, piece->size() - 1)];
}

// The pixel index along one axis for nearest sampling; a huge position cannot overflow.
std::uint64_t nearestIndex(float scaled, std::uint64_t size, bool wrap) {
    // The caller must pass a size of at least 1, because size - 1 would wrap around at zero;
    // sample turns empty images away first.
    const double x = std::floor(static_cast<double>(scaled));
    const double n = static_cast<double>(size);
    if (wrap) {
        double r = std::fmod(x, n);
        // fmod keeps the sign of x, so a negative remainder is moved up by one period: x = -1 with
        // n = 4 gives -1 + 4 = 3, the last pixel.
        if (r < 0) r += n;
        return std::min(static_cast<std::uint64_t>(r), size - 1);
    }
    // Written as a negated comparison so that NaN also ends at pixel 0.
    if (!(x > 0)) return 0;
    // The comparison is made in double before the cast, so a position past the end becomes size -
    // 1 without being converted to an integer.
    return x >= n - 1 ? size - 1 : static_cast<std::uint64_t>(x);
}

}  // namespace

// An unknown origin on either side means no mirroring, so uniform values made without an origin
// are read as they are stored.
bool originsMirror(const ImageOrigin& requested, const ImageOrigin& stored) {
    return requested.isKnownValue() && stored.isKnownValue() && requested != stored;
}

// A null physicalSize is accepted and counts as a size of zero; otherwise two doubles are read.
// The new resource has no pieces and no colour spec, and both have to be set afterwards.
Resource::Resource(int kind, const ResourceType& type_, const double physicalSize[2], const ImageOrigin& origin)
    : type(type_),
      isTexture(kind == 1),
      physicalWidth(physicalSize != nullptr ? physicalSize[0] : 0.0),
      physicalHeight(physicalSize != nullptr ? physicalSize[1] : 0.0),
      textureOrigin(origin) {}

Resource::~Resource() = default;

// Stands in for copy assignment, which is deleted. The cached transform is not copied; the target
// builds its own when asked.
void Resource::assign(const Resource& other) {
    if (&other == this) return;
    other.copyPropertiesTo(*this);
    other.copyPiecesTo(*this);
}

void Resource::copyPropertiesTo(Resource& target) const {
    if (&target == this) return;
    target.type = type;
    // Goes through the setter instead of the field so that the target drops a transform built for
    // its former colour spec.
    target.setColorSpec(colorSpec);
    target.storagePrecision = storagePrecision;
    target.isTexture = isTexture;
    target.axisOrders = axisOrders;
    target.channelExtents = channelExtents;
    target.physicalWidth = physicalWidth;
    target.physicalHeight = physicalHeight;
    target.axisNames = axisNames;
    target.textureOrigin = textureOrigin;
}

// Gives the target its own level vectors, so resizing levels on one side leaves the other alone. A
// null piece arrives as a piece without levels. The axis orders and channel extents are not
// touched here; they travel with copyPropertiesTo.
void Resource::copyPiecesTo(Resource& target) const {
    if (&target == this) return;
    target.pieces.resize(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        target.pieces[i] = pieces[i] ? boost::make_shared<Levels>(*pieces[i]) : boost::make_shared<Levels>();
}

// Appends to three lists that are matched by index, which is why a null piece is dropped whole
// instead of leaving a gap. The piece is shared with the caller, not copied, so later changes to
// it show up here.
void Resource::addPiece(const PiecePtr& piece, const std::vector<std::int64_t>& axisOrder,
                        const std::vector<std::int64_t>& extents) {
    if (!piece) return;
    pieces.push_back(piece);
    axisOrders.push_back(axisOrder);
    channelExtents.push_back(extents);
}

void Resource::addImagePiece(const ov::Image<float>& image, const std::vector<std::int64_t>& axisOrder,
                             const std::vector<std::int64_t>& extents) {
    auto piece = boost::make_shared<Levels>();
    piece->emplace_back(image);
    addPiece(piece, axisOrder, extents);
}

// Replaces all pieces by one single-pixel piece with a channel per value: {0.2, 0.4, 0.6} becomes
// one pixel of three channels. Sampling returns such a pixel for any u, v and slice.
void Resource::setValues(const std::vector<float>& values) {
    clearPieces();
    auto piece = boost::make_shared<Levels>();
    piece->emplace_back(1, 1, 1, values.size());
    if (!values.empty()) std::copy(values.begin(), values.end(), piece->back().data());
    addPiece(piece, {}, {});
}

void Resource::clearPieces() {
    pieces.clear();
    axisOrders.clear();
    channelExtents.clear();
}

// Changes only the piece list; the axis orders and channel extents keep their length. Added
// entries are null until filled: the counting methods skip them, while sample and getMaximum throw
// on them.
void Resource::resizePieceList(std::size_t n) { pieces.resize(n); }

// Shrinking drops the highest levels, growing appends default-constructed textures. Null pieces
// stay null. A piece shared through addPiece changes for its other holders too.
void Resource::setLevelCount(std::size_t n) {
    for (auto& piece : pieces)
        if (piece) piece->resize(n);
}

// Counts from level 0 of the pieces, on the basis that the levels of one piece have the same
// channels.
std::size_t Resource::getChannelCount() const {
    std::size_t sum = 0;
    for (const auto& piece : pieces)
        if (piece && !piece->empty()) sum += static_cast<std::size_t>(piece->front().getChannels());
    return sum;
}

// An empty transform means that no conversion takes place, so the stored channel count is the
// right answer then. When there is a transform, sampleInColorSpec demands exactly this count.
std::size_t Resource::getConvertedChannelCount(const ColorSpecPtr& target) const {
    if (type == EResourceTypeBase::Color)
        if (const auto t = getColorTransform(target)) return t->getOutputChannelCount();
    return getChannelCount();
}

// Zero stands for a missing first piece or one without levels.
std::uint64_t Resource::getFirstPieceDepth() const {
    if (pieces.empty() || !pieces.front() || pieces.front()->empty()) return 0;
    return pieces.front()->front().getDepth();
}

std::size_t Resource::getLevelCount() const {
    std::size_t n = 0;
    for (const auto& piece : pieces)
        if (piece) n = std::max(n, piece->size());
    return n;
}

// The first piece decides whether the level exists; later pieces with shorter chains contribute
// their last level.
ov::ImageDimensions Resource::getLevelExtent(std::size_t level) const {
    // Null pieces count as pieces without levels.
    if (pieces.empty() || !pieces.front() || level >= pieces.front()->size()) return {};
    if (pieces.size() == 1) return (*pieces.front())[level].getDimensions();
    ov::ImageDimensions out;
    for (const auto& piece : pieces) {
        if (!piece || piece->empty()) throw std::out_of_range("Resource piece without levels");
        const ov::ImageDimensions& d = (*piece)[std::min(level, piece->size() - 1)].getDimensions();
        // Sizes take the maximum while channels add up: 256 x 256 x 1 with 3 channels next to 1 x
        // 1 x 1 with 1 channel gives 256 x 256 x 1 with 4 channels.
        out.width = std::max(out.width, d.width);
        out.height = std::max(out.height, d.height);
        out.depth = std::max(out.depth, d.depth);
        out.channels += d.channels;
    }
    return out;
}

// Unlike sample, this does not clamp the level: a piece whose chain is too short contributes
// nothing, and the result is 0 when no piece has the level. Callers use that 0 as "no such level".
std::uint64_t Resource::getWidth(std::size_t level) const {
    std::uint64_t w = 0;
    for (const auto& piece : pieces)
        if (piece && level < piece->size()) w = std::max(w, (*piece)[level].getWidth());
    return w;
}

std::uint64_t Resource::getHeight(std::size_t level) const {
    std::uint64_t h = 0;
    for (const auto& piece : pieces)
        if (piece && level < piece->size()) h = std::max(h, (*piece)[level].getHeight());
    return h;
}

// The two maxima are taken separately and may come from different pieces: 4 x 1 and 1 x 8 give 4 x
// 8.
std::pair<std::uint32_t, std::uint32_t> Resource::getLevelSize(std::size_t level) const {
    return {static_cast<std::uint32_t>(getWidth(level)), static_cast<std::uint32_t>(getHeight(level))};
}

// Averages the last level of the pieces, which in a mip chain is the smallest and so the cheapest
// to sum. Values count equally across channels and pieces, so a piece with more values weighs
// more.
float Resource::getMeanValue() const {
    double sum = 0.0;
    std::uint64_t n = 0;
    for (const auto& piece : pieces) {
        if (!piece || piece->empty()) continue;
        const Texture& last = piece->back();
        const std::uint64_t count = last.getValueCount();
        for (std::uint64_t i = 0; i < count; ++i) sum += last.data()[i];
        n += count;
    }
    // With no values at all this is 0.0 / 0.0, which yields NaN.
    return static_cast<float>(sum / static_cast<double>(n));
}

// Scans level 0 only. Without pieces the large negative start value is returned. NaN values are
// passed over, since std::max keeps its first argument when the comparison is false.
float Resource::getMaximum() const {
    float best = -3.4028234663852886e38f;
    for (const auto& piece : pieces) {
        if (!piece || piece->empty()) throw std::out_of_range("Resource piece without levels");
        const Texture& first = piece->front();
        const std::uint64_t count = first.getValueCount();
        // A piece that has a level but no values counts as 0, so the result cannot fall below 0
        // then.
        if (count == 0) best = std::max(best, 0.0f);
        for (std::uint64_t i = 0; i < count; ++i) best = std::max(best, first.data()[i]);
    }
    return best;
}

// Stops at the first difference, so a later piece lacking the level throws only if everything
// before it matched. Without pieces the answer is false.
bool Resource::differsFrom(float value, std::size_t level) const {
    for (const auto& piece : pieces) {
        if (!piece || level >= piece->size()) throw std::out_of_range("Resource piece without that level");
        const Texture& t = (*piece)[level];
        for (std::uint64_t i = 0; i < t.getValueCount(); ++i)
            if (!(t.data()[i] == value)) return true;
    }
    return false;
}

bool Resource::isSpectral() const {
    return type == EResourceTypeBase::Color && colorSpec && colorSpec->isSpectral();
}

// True also when the question does not arise: the check is skipped, the type is not a colour, or
// no colour spec is set.
bool Resource::canReconstructSpectra(bool skip) const {
    if (skip || type != EResourceTypeBase::Color || !colorSpec) return true;
    return colorSpec->hasReconstructionBasis(true);
}

// ---------------------------------------------------------------------------------------------
// Colour spec and the conversion cache

void Resource::setColorSpec(const ColorSpecPtr& spec) {
    // Setting the same object again keeps the cached transform. For a new one the exclusive lock
    // keeps readers in getColorTransform from seeing a half-cleared cache.
    if (spec != colorSpec) {
        const std::unique_lock<std::shared_mutex> lock(conversionLock);
        cachedTarget.reset();
        cachedTransform.reset();
    }
    colorSpec = spec;
}

// Tells three cases apart for colours: no optional takes the default, an optional holding a null
// pointer clears the spec, and any other value is used. Types other than colour lose their spec.
void Resource::setColorSpecOrDefault(const std::optional<ColorSpecPtr>& spec) {
    if (type != EResourceTypeBase::Color)
        setColorSpec(nullptr);
    else
        setColorSpec(spec ? *spec : ColorSpec::sRgbE());
}

namespace {

// Non-spectral targets share an entry per projection object.
boost::shared_ptr<const void> cacheKey(const ColorSpecPtr& target) {
    // A null target makes the cast yield null, so the key is then the null target itself.
    if (const auto* nonSpectral = dynamic_cast<const NonSpectralColorSpec*>(target.get()))
        return nonSpectral->getProjection();
    return target;
}

// Same object and same ownership group.
bool sameKey(const boost::weak_ptr<const void>& cached, const boost::shared_ptr<const void>& key) {
    // Comparing addresses alone could match a new object placed where a freed one was. The weak
    // pointer keeps the old control block alive, so the owners still differ in that case.
    if (cached.owner_before(key) || key.owner_before(cached)) return false;
    // Pointers of one ownership group can refer to different objects, hence the second comparison.
    // An empty cache entry and a null key match, which gives an empty transform.
    return cached.lock().get() == key.get();
}

}  // namespace

// Returns an empty pointer when no conversion is needed or possible. The returned pointer shares
// ownership, so the transform outlives a replaced cache entry. With one entry, callers alternating
// between two targets rebuild it at each change.
std::shared_ptr<const ov::ColorTransform> Resource::getColorTransform(const ColorSpecPtr& target) const {
    const boost::shared_ptr<const void> key = cacheKey(target);
    {
        // Repeated requests for one target need only the shared lock and can run side by side.
        const std::shared_lock<std::shared_mutex> lock(conversionLock);
        if (sameKey(cachedTarget, key)) return cachedTransform;
    }
    const std::unique_lock<std::shared_mutex> lock(conversionLock);
    // Checked again because a shared lock cannot be upgraded: another thread may have filled the
    // entry between the two locks.
    if (!sameKey(cachedTarget, key)) updateColorTransform(key, target);
    return cachedTransform;
}

// The caller must hold the exclusive lock. Methods that take the lock themselves, such as
// getColorTransform or setColorSpec, would deadlock if called from here.
void Resource::updateColorTransform(const boost::weak_ptr<const void>& key, const ColorSpecPtr& target) const {
    // The key is stored before the outcome is known, so an empty result is cached as well and the
    // mismatch warning is not repeated for the same target.
    cachedTarget = key;
    cachedTransform.reset();
    if (type != EResourceTypeBase::Color || !colorSpec || !target) return;
    const std::size_t n = getChannelCount();
    const std::size_t m = colorSpec->getNumChannels();
    if (n == m) {
        cachedTransform = colorSpec->getTransformTo(*target, 1, 1);
    } else {
        std::wstring text = L"Resource (" + std::to_wstring(n) + L" channels) has a non-matching color spec (" +
                            std::to_wstring(m) + L" channels)";
        // With 3 stored channels and a spec of 31, sRGB,E is used as the source. With 4 stored
        // channels and a spec of 3, the transform stays empty and sampling returns the stored
        // values.
        if (n == 3) text += L", assuming sRGB,E instead";
        axf::detail::log(axf::detail::kWarning, text);
        if (n == 3) cachedTransform = ColorSpec::sRgbE()->getTransformTo(*target, 1, 1);
    }
    // Dropping an identity lets sampleInColorSpec read straight into the output without scratch
    // memory.
    if (cachedTransform && cachedTransform->isIdentityTransform()) cachedTransform.reset();
}

// ---------------------------------------------------------------------------------------------
// Point sampling

bool Resource::sample(float* out, std::size_t count, float u, float v, const ImageOrigin& origin, std::size_t level,
                      bool interpolate, bool wrap, std::size_t slice) const {
    // Infinite or NaN coordinates arise when sampleAtPosition divides by a physical size of zero;
    // they become 0 before any arithmetic or mirroring.
    if (!std::isfinite(u)) u = 0.0f;
    if (!std::isfinite(v)) v = 0.0f;
    // With wrapping, -v and 1 - v differ by a whole period and hit the same place: v = 0.25 on 4
    // rows gives -1, which wraps to row 3, just as 0.75 * 4 does. Without wrapping 1 - v is needed
    // to stay in range.
    if (originsMirror(origin, textureOrigin)) v = wrap ? -v : 1.0f - v;
    if (pieces.empty()) return count == 0;
    // AnisoRotation values are read from one pixel even when interpolation is requested, so
    // neighbouring values are not blended.
    const bool nearest = !interpolate || type == EResourceTypeBase::AnisoRotation;
    std::size_t filled = 0;
    for (const auto& piece : pieces) {
        const Texture* t = levelOf(piece, level);
        if (t == nullptr) throw std::out_of_range("Resource piece without levels");
        // Surplus channels are left unread when the caller asks for fewer than are stored.
        if (filled >= count) break;
        const std::size_t n = std::min<std::size_t>(count - filled, t->getChannels());
        const std::uint64_t w = t->getWidth(), h = t->getHeight();
        // Signed conversions are single instructions; image sizes fit easily.
        const float fw = static_cast<float>(static_cast<std::int64_t>(w));
        const float fh = static_cast<float>(static_cast<std::int64_t>(h));
        // Handled before the slice check, so a uniform piece answers for every slice and can be
        // combined with pieces of greater depth.
        if (w == 1 && h == 1 && t->getDepth() == 1) {
            std::copy_n(t->data(), n, out + filled);
        } else if (w == 0 || h == 0 || slice >= t->getDepth()) {
            // Values of earlier pieces may already be in the output, so its content must not be
            // used after a false result.
            return false;
        } else if (nearest) {
            const std::uint64_t x = nearestIndex(fw * u, w, wrap);
            const std::uint64_t y = nearestIndex(fh * v, h, wrap);
            std::copy_n(&t->at(x, y, slice, 0), n, out + filled);
        } else {
            // The half-pixel shift puts pixel centres on whole numbers: on a width of 4 the first
            // centre lies at u = 0.125, and 4 * 0.125 - 0.5 = 0.
            KORVELT::utils::sampleBilinear(*t, fw * u - 0.5f, fh * v - 0.5f, out + filled, wrap, wrap, n, slice);
        }
        filled += n;
    }
    // A single value is spread over the whole output, so a grey resource can answer a request for
    // three channels. Two values for three channels are not extended and give false.
    if (filled == 1 && count > 1) std::fill_n(out + 1, count - 1, out[0]);
    if (filled == 1) filled = count;
    return filled == count;
}

bool Resource::sampleInColorSpec(float* out, std::size_t count, float u, float v, const ImageOrigin& origin,
                                 std::size_t level, bool interpolate, const ColorSpecPtr& target, bool wrap,
                                 std::size_t slice) const {
    std::shared_ptr<const ov::ColorTransform> transform;
    // The lookup is limited to colours with a target; anything else is read as stored.
    if (type == EResourceTypeBase::Color && target) transform = getColorTransform(target);
    if (!transform) return sample(out, count, u, v, origin, level, interpolate, wrap, slice);
    // The count must match exactly here; the spreading of a single value applies to raw reads, not
    // to converted output.
    if (count != transform->getOutputChannelCount()) return false;
    const std::size_t k = transform->getInputChannelCount();
    // The source pixel goes to scratch: on the stack for trichromatic and short pixels, on the
    // heap only for a long spectral one.
    constexpr std::size_t kStack = 64;
    float stack[kStack];
    std::vector<float> heap;
    // With 3 input channels the stack array is used; with 81 the heap is.
    if (k > kStack) heap.resize(k);
    float* in = k > kStack ? heap.data() : stack;
    // The scratch array starts uninitialised and is completely filled only when sample succeeds,
    // so the transform must not run after a failure.
    if (!sample(in, k, u, v, origin, level, interpolate, wrap, slice)) return false;
    transform->apply({in, k, in + k}, {out, count});
    return true;
}

bool Resource::sampleAtPosition(float* out, std::size_t count, const double position[2], const ImageOrigin& origin,
                                std::size_t level, bool interpolate, const ColorSpecPtr& target, bool wrap,
                                std::size_t slice) const {
    // The position is in the unit of the physical size: 25 on a width of 100 gives u = 0.25.
    const float u = static_cast<float>(position[0] / physicalWidth);
    const float v = static_cast<float>(position[1] / physicalHeight);
    return sampleInColorSpec(out, count, u, v, origin, level, interpolate, target, wrap, slice);
}

// ---------------------------------------------------------------------------------------------
// Lists of resources

double getResourcesMaxPhysicalWidth(const ResourceList& resources) {
    double best = 0.0;
    for (const auto& r : resources)
        if (r && !std::isnan(r->physicalWidth)) best = std::max(best, r->physicalWidth);
    return best;
}

double getResourcesMaxPhysicalHeight(const ResourceList& resources) {
    double best = 0.0;
    for (const auto& r : resources)
        if (r && !std::isnan(r->physicalHeight)) best = std::max(best, r->physicalHeight);
    return best;
}

std::uint64_t getResourcesWidth(const ResourceList& resources, std::size_t level) {
    std::uint64_t best = 0;
    for (const auto& r : resources)
        if (r) best = std::max(best, r->getWidth(level));
    return best;
}

std::uint64_t getResourcesHeight(const ResourceList& resources, std::size_t level) {
    std::uint64_t best = 0;
    for (const auto& r : resources)
        if (r) best = std::max(best, r->getHeight(level));
    return best;
}

// A size with a zero side counts as not given and is ignored; the first complete size becomes the
// reference and later ones must equal it exactly. Sizes (0, 0), (100, 50), (100, 50) give true
// with 100 and 50. If none has a size the result is true with zeros, so callers must look at the
// values too.
bool getResourcesCommonPhysicalSize(const ResourceList& resources, double* out) {
    double size[2] = {0.0, 0.0};
    for (const auto& r : resources) {
        if (!r || r->physicalWidth == 0.0 || r->physicalHeight == 0.0) continue;
        if (size[0] == 0.0 || size[1] == 0.0) {
            size[0] = r->physicalWidth;
            size[1] = r->physicalHeight;
        } else if (!(size[0] == r->physicalWidth && size[1] == r->physicalHeight)) {
            if (out != nullptr) out[0] = out[1] = 0.0;
            return false;
        }
    }
    if (out != nullptr) out[0] = size[0], out[1] = size[1];
    return true;
}

// Resources lacking the level report 0 and are ignored. A uniform 1 x 1 resource does take part,
// so together with a 512 x 512 one it gives false.
bool getResourcesCommonLevelSize(const ResourceList& resources, std::size_t level, std::uint32_t* out) {
    std::uint32_t size[2] = {0, 0};
    for (const auto& r : resources) {
        if (!r || r->getWidth(level) == 0 || r->getHeight(level) == 0) continue;
        const auto s = r->getLevelSize(level);
        if (size[0] == 0 || size[1] == 0) {
            size[0] = s.first;
            size[1] = s.second;
        } else if (size[0] != s.first || size[1] != s.second) {
            if (out != nullptr) out[0] = out[1] = 0;
            return false;
        }
    }
    if (out != nullptr) out[0] = size[0], out[1] = size[1];
    return true;
}

std::size_t getResourcesChannelCount(const ResourceList& resources) {
    std::size_t sum = 0;
    for (const auto& r : resources)
        if (r) sum += r->getChannelCount();
    return sum;
}

// Lays the channels of the resources end to end, without colour conversion and from slice 0:
// resources of 3 and 1 channels fill out[0] to out[2] and out[3], and count must be 4. Entries
// must not be null here, although the size and count functions skip them.
bool sampleResources(const ResourceList& resources, float* out, std::size_t count, float u, float v,
                     const ImageOrigin& origin, std::size_t level, bool interpolate, bool wrap) {
    std::size_t offset = 0;
    for (const auto& r : resources) {
        const std::size_t n = r->getChannelCount();
        // Tested before sampling so that nothing is written past the end of the output.
        if (count < offset + n) return false;
        if (!r->sample(out + offset, n, u, v, origin, level, interpolate, wrap, 0)) return false;
        offset += n;
    }
    return offset == count;
}

// ---------------------------------------------------------------------------------------------
// Builders

ResourcePtr makeUniformResource(const std::vector<float>& values, const ResourceType& type) {
    const double none[2] = {0.0, 0.0};
    auto resource = boost::make_shared<Resource>(0, type, none, ImageOrigin());
    resource->setValues(values);
    return resource;
}

ResourcePtr makeUniformResource(float value, const ResourceType& type) {
    // The braces build a list holding the value; parentheses would take it as a length.
    return makeUniformResource(std::vector<float>{value}, type);
}

ResourcePtr loadTexture(const ov::Image<float>& image, float physicalWidth, float physicalHeight,
                        const ImageOrigin& origin, const ColorSpecPtr& colorSpec) {
    const double size[2] = {physicalWidth, physicalHeight};
    // A colour resource: only these are converted through their colour spec.
    ResourceType color;
    color.assign(EResourceTypeBase::Color);
    auto resource = boost::make_shared<Resource>(1, color, size, origin);
    resource->setColorSpec(colorSpec);
    resource->addImagePiece(image, {}, {});
    return resource;
}

// Both indices are checked before the cast so that no undefined enumeration value is stored. The
// result has no pieces, so sampling one or more channels gives false until some are added.
ResourcePtr makeResourceFromValues(int mode, int resourceTypeIndex, const double physicalSize[2], int originIndex) {
    ResourceType type;
    if (resourceTypeIndex >= 0 && static_cast<std::size_t>(resourceTypeIndex) < ResourceType::knownCount)
        type.assign(static_cast<EResourceTypeBase::value_type>(resourceTypeIndex));
    ImageOrigin origin;
    if (originIndex >= 0 && static_cast<std::size_t>(originIndex) < ImageOrigin::knownCount)
        origin.assign(static_cast<EImageOriginBase::value_type>(originIndex));
    return boost::make_shared<Resource>(mode, type, physicalSize, origin);
}

void copyChannels(Texture& target, std::size_t targetFirstChannel, std::size_t sourceFirstChannel, std::size_t count,
                  const Texture& source) {
    // Pixels are paired by their running index up to the smaller pixel count, so rows line up only
    // when both images have the same width.
    const std::uint64_t pixels = std::min(target.getWidth() * target.getHeight() * target.getDepth(),
                                          source.getWidth() * source.getHeight() * source.getDepth());
    const std::size_t tc = target.getChannels(), sc = source.getChannels();
    // A channel range that does not fit either image leaves the target unchanged, with no error
    // reported.
    if (targetFirstChannel + count > tc || sourceFirstChannel + count > sc) return;
    // Relies on the channels of a pixel lying side by side: with 4 source channels, pixel 2 and
    // first channel 1, reading starts at 2 * 4 + 1 = 9.
    for (std::uint64_t p = 0; p < pixels; ++p)
        std::copy_n(source.data() + p * sc + sourceFirstChannel, count, target.data() + p * tc + targetFirstChannel);
}

}  // namespace axf::resource
