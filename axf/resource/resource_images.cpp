// Resource data as whole images: one level at a requested size, physical extent, origin and
// colour spec; filtered sampling and rendering of physical regions; comparison; and the
// arithmetic between two resources, level by level.
#include "axf/resource/resource.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"
#include "processing/utils/texture.h"
#include "processing/utils/texture_resampling.h"

namespace axf::resource {
namespace {

// Sizes from ratios of physical extents read from files: beyond this many values an image
// is not made.
constexpr double kMaxValues = double(1u << 28);

// Exact on purpose of the callers' branches: there is no tolerance, and NaN differs from
// everything, itself included.
bool differs(double a, double b) { return !(a == b); }

// floor(max(n * ratio, 1) + 0.5), or -1 when it does not fit a size.
double repeatedSize(std::uint64_t n, double ratio) {
    // The lower bound of 1 keeps at least one pixel, so -1 cannot be mistaken for a size: 256 at
    // ratio 1.5 gives 384, while 4 at ratio 0.1 gives 1. A count of 0 also gives 1. NaN and
    // infinity fail the isfinite test.
    const double size = std::floor(std::max(static_cast<double>(n) * ratio, 1.0) + 0.5);
    return std::isfinite(size) && size <= kMaxValues ? size : -1.0;
}

bool fits(double width, double height, std::uint64_t depth, std::uint64_t channels) {
    // Multiplied as doubles, because an integer product could wrap and pass. 16384 x 16384 with
    // one channel is exactly 2^28 and fits; with three channels it does not. The -1 of
    // repeatedSize and NaN are rejected, zero sizes are accepted.
    return width >= 0 && height >= 0 && width * height * static_cast<double>(depth) * static_cast<double>(channels) <= kMaxValues;
}

// An axis whose extent is unknown (zero, negative or NaN) on either side gets ratio 1 and so keeps
// its size.
double ratio(double target, double source) { return target > 0 && source > 0 ? target / source : 1.0; }

void fillWithPixel(Texture& target, const ov::ImageDimensions& dims, const float* pixel) {
    // The resize comes before pixel is read, so pixel must not point into target. It has to supply
    // dims.channels values.
    target.resize(dims);
    const std::uint64_t pixels = dims.width * dims.height * dims.depth;
    for (std::uint64_t p = 0; p < pixels; ++p) std::copy_n(pixel, dims.channels, target.data() + p * dims.channels);
}

void makeUnique(PiecePtr& piece) {
    // Pieces may be shared with other resources; arithmetic changes a copy.
    if (piece && piece.use_count() > 1) piece = boost::make_shared<Levels>(*piece);
}

}  // namespace

namespace {

// Returns false, leaving the target alone, for a size that cannot be made.
bool resampleChecked(const Texture& source, const double x[2], const double y[2], Texture& target,
                            const std::size_t* targetSize) {
    // x is the physical extent of the source and y that of the target. A larger target extent
    // repeats the image and a smaller one crops it; only after that does targetSize change the
    // resolution.
    const std::uint64_t w = source.getWidth(), h = source.getHeight(), d = source.getDepth(), c = source.getChannels();
    if (targetSize != nullptr && !fits(static_cast<double>(targetSize[0]), static_cast<double>(targetSize[1]), d, c))
        return false;
    // One pixel is uniform, so repeating or cropping it changes nothing; it is simply filled to
    // size further down.
    const bool singlePixel = w * h * d == 1;
    // Repetition needs extents that differ and at least one positive source extent; otherwise only
    // the pixel size is adapted.
    if (!singlePixel && (differs(x[0], y[0]) || differs(x[1], y[1])) && (x[0] > 0 || x[1] > 0)) {
        const double rx = ratio(y[0], x[0]), ry = ratio(y[1], x[1]);
        const double tw = repeatedSize(w, rx), th = repeatedSize(h, ry);
        if (tw < 0 || th < 0 || !fits(tw, th, d, c)) return false;
        const auto twi = static_cast<std::uint64_t>(tw), thi = static_cast<std::uint64_t>(th);
        // The repeated image is built in full only when the result is at least that large on both
        // axes. Otherwise the else branch shrinks directly from the source and passes the repeated
        // size as an extent, without allocating the repeated image.
        if (targetSize == nullptr || (targetSize[0] >= twi && targetSize[1] >= thi)) {
            // repeatedSize turns a size of 0 into 1, so without this an empty source would give a
            // target with nothing copied into it.
            if (w == 0 || h == 0) throw std::invalid_argument("set cardinality of closed interval must not be less than 1");
            target.resize(ov::ImageDimensions(twi, thi, d, c));
            // Rounded up so that a partial tile is included: 100 pixels at ratio 2.5 make 250,
            // covered by three tiles starting at 0, 100 and 200, the last cut to 50. A ratio of
            // 0.5 gives one tile cut to 50.
            const auto tilesX = static_cast<std::uint64_t>(std::ceil(rx)), tilesY = static_cast<std::uint64_t>(std::ceil(ry));
            for (std::uint64_t ty = 0; ty < tilesY; ++ty)
                for (std::uint64_t tx = 0; tx < tilesX; ++tx) {
                    // The modulo handles sizes that were rounded down: 4 pixels at ratio 2.1 make
                    // 8 but three tiles, and the third would start at 8, outside the target. It
                    // wraps to 0 and writes the same pixels again.
                    const std::uint64_t x0 = (tx * w) % twi, y0 = (ty * h) % thi;
                    const std::uint64_t cw = std::min(twi - x0, w), ch = std::min(thi - y0, h);
                    for (std::uint64_t row = 0; row < ch; ++row)
                        std::copy_n(&source.at(0, row, 0, 0), cw * c, &target.at(x0, y0 + row, 0, 0));
                }
            if (targetSize == nullptr) return true;
        } else {
            const std::array<std::size_t, 2> extent = {twi, thi};
            KORVELT::utils::downsampleBox(source, std::min<std::size_t>(twi, targetSize[0]),
                                          std::min<std::size_t>(thi, targetSize[1]), target, nullptr, &extent);
        }
        // Reached with an axis still too small after tiling or shrinking. A repeated size of 512 x
        // 128 and a request of 256 x 256 first give 256 x 128, then the height is interpolated up.
        if (target.getWidth() != targetSize[0] || target.getHeight() != targetSize[1])
            KORVELT::utils::upsampleBilinear(target, targetSize[0], targetSize[1], target);
        return true;
    }
    if (targetSize == nullptr || (targetSize[0] == w && targetSize[1] == h)) {
        target = Texture(source);
    } else if (singlePixel) {
        // Filling avoids running a filter over a constant and gives exactly the source value
        // everywhere.
        fillWithPixel(target, ov::ImageDimensions(targetSize[0], targetSize[1], d, c), source.data());
    } else if (targetSize[0] >= w && targetSize[1] >= h) {
        KORVELT::utils::upsampleBilinear(source, targetSize[0], targetSize[1], target);
    } else if (targetSize[0] <= w && targetSize[1] <= h) {
        KORVELT::utils::downsampleBox(source, targetSize[0], targetSize[1], target);
    } else {
        // One axis shrinks while the other grows. Shrinking goes first, so that detail is averaged
        // before interpolation: 100 x 50 to 40 x 80 passes through 40 x 50.
        Texture scratch;
        KORVELT::utils::downsampleBox(source, std::min<std::size_t>(targetSize[0], w), std::min<std::size_t>(targetSize[1], h),
                                      scratch);
        KORVELT::utils::upsampleBilinear(scratch, targetSize[0], targetSize[1], target);
    }
    return true;
}

}  // namespace

void resampleImageToExtent(const Texture& source, const double sourceExtent[2], const double targetExtent[2],
                           Texture& target, const std::size_t* targetSize) {
    // The result flag is not passed on: for a size that cannot be made, the caller finds target
    // unchanged.
    resampleChecked(source, sourceExtent, targetExtent, target, targetSize);
}

// Returns null on failure, otherwise either out or, if nothing had to change and copyAlways is
// false, a pointer into a piece of this resource. Callers must therefore read the returned
// pointer, not out, and must not keep it after the pieces change. Steps run in the order resize
// and join, flip, colour conversion.
const Texture* Resource::toImage(Texture* out, const ImageOrigin& origin, std::size_t level, bool copyAlways,
                                 const ov::ImageDimensions* size, const double* physicalSize,
                                 const ColorSpecPtr& target, bool expandUniform) const {
    // The level is checked only when no size is given. With an explicit size a level that is too
    // high is accepted and clamped to the last one of each piece.
    if (out == nullptr || pieces.empty() || (size != nullptr && size->channels == 0) ||
        (size == nullptr && level >= getLevelCount()))
        return nullptr;
    const ov::ImageDimensions e = getLevelExtent(level);
    const double g[2] = {physicalWidth, physicalHeight};
    // A uniform resource yields one pixel and ignores the requested width, height and physical
    // size, unless the caller asks for expansion.
    const bool single = !isTexture && !expandUniform;
    ov::ImageDimensions t = size != nullptr ? *size : e;
    const double p[2] = {physicalSize != nullptr && !single ? physicalSize[0] : g[0],
                         physicalSize != nullptr && !single ? physicalSize[1] : g[1]};
    if (single) t.width = t.height = 1;
    bool resample = false;
    if (physicalSize != nullptr && !single && (differs(p[0], g[0]) || differs(p[1], g[1]))) {
        const double tw = repeatedSize(e.width, ratio(p[0], g[0])), th = repeatedSize(e.height, ratio(p[1], g[1]));
        if (tw < 0 || th < 0 || !fits(tw, th, e.depth, e.channels)) return nullptr;
        // Extents that differ without changing the pixel count do not force resampling: 256 pixels
        // over 10 mm, requested as 10.01 mm, still round to 256.
        resample = !(tw == static_cast<double>(e.width) && th == static_cast<double>(e.height));
        // Without a requested size the result has the repeated size.
        if (resample && size == nullptr) {
            t.width = static_cast<std::uint64_t>(tw);
            t.height = static_cast<std::uint64_t>(th);
        }
    }
    std::shared_ptr<const ov::ColorTransform> transform;
    // Only colour data is converted; for other types target is ignored.
    if (type == EResourceTypeBase::Color && target) transform = getColorTransform(target);
    std::uint64_t cin = t.channels;
    if (transform) {
        // The requested channel count describes the final image, so it must equal the output of
        // the transform. cin is the count needed before conversion, which the steps up to the
        // transform work with.
        if (size != nullptr && size->channels != transform->getOutputChannelCount()) return nullptr;
        cin = transform->getInputChannelCount();
    }
    // Fewer than two rows look the same flipped, so the extra copy is saved.
    const bool mirror = originsMirror(origin, textureOrigin) && getHeight(level) >= 2;
    // Checks the larger of the channel counts before and after conversion, as images of both kinds
    // may be allocated.
    if (!fits(static_cast<double>(t.width), static_cast<double>(t.height), t.depth, std::max(cin, t.channels)))
        return nullptr;

    const std::size_t targetSize[2] = {static_cast<std::size_t>(t.width), static_cast<std::size_t>(t.height)};
    const Texture* current = nullptr;
    bool done = false;
    // A single piece can be returned or resized directly; several pieces always need a joined copy
    // in out.
    if (pieces.size() == 1) {
        const PiecePtr& piece = pieces.front();
        if (!piece || piece->empty()) return nullptr;
        const Texture& s = (*piece)[std::min(level, piece->size() - 1)];
        current = &s;
        const bool same = t.width == e.width && t.height == e.height && t.depth == e.depth && cin == e.channels;
        if (!same || resample) {
            // Depth cannot be changed, and channels can only be spread from one to many, never
            // dropped or mixed.
            if (t.depth != e.depth || (cin != e.channels && e.channels != 1)) return nullptr;
            if (resample || t.width != e.width || t.height != e.height) {
                if (!resampleChecked(s, g, p, *out, targetSize)) return nullptr;
                current = out;
                done = true;
            }
            if (cin != e.channels) {
                // Copies the single value into each channel, so 0.5 becomes (0.5, 0.5, 0.5). A
                // separate texture is needed because current may already be out.
                Texture spread(ov::ImageDimensions(t.width, t.height, t.depth, cin));
                const std::uint64_t pixels = std::min(t.width * t.height * t.depth,
                                                      current->getWidth() * current->getHeight() * current->getDepth());
                const std::uint64_t stride = current->getChannels();
                for (std::uint64_t px = 0; px < pixels; ++px)
                    std::fill_n(spread.data() + px * cin, cin, current->data()[px * stride]);
                *out = std::move(spread);
                current = out;
                done = true;
            }
        }
    } else {
        // No spreading across several pieces: their channels must already add up to what is
        // needed.
        if (cin != e.channels || t.depth != e.depth) return nullptr;
        Texture merged(ov::ImageDimensions(t.width, t.height, t.depth, cin));
        std::size_t offset = 0;
        Texture scratch;
        for (const PiecePtr& piece : pieces) {
            if (!piece || piece->empty()) return nullptr;
            const Texture* l = &(*piece)[std::min(level, piece->size() - 1)];
            if (l->getDepth() != t.depth) return nullptr;
            if (resample || l->getWidth() != t.width || l->getHeight() != t.height) {
                if (!resampleChecked(*l, g, p, scratch, targetSize)) return nullptr;
                l = &scratch;
            }
            const std::size_t lc = l->getChannels();
            // Bounds the interleaved write below. Pieces with 3 and 1 channels fill offsets 0 to 2
            // and 3 of a four-channel pixel.
            if (offset + lc > cin || l->getWidth() != t.width || l->getHeight() != t.height) return nullptr;
            const std::uint64_t pixels = t.width * t.height * t.depth;
            for (std::uint64_t px = 0; px < pixels; ++px)
                std::copy_n(l->data() + px * lc, lc, merged.data() + px * cin + offset);
            offset += lc;
        }
        *out = std::move(merged);
        current = out;
        done = true;
    }
    if (mirror) {
        // Rows go to a new texture, since current can be a stored piece, and copying within one
        // image would overwrite rows still to be read.
        Texture flipped(current->getDimensions());
        const std::uint64_t w = current->getWidth(), h = current->getHeight(), c = current->getChannels();
        for (std::uint64_t z = 0; z < current->getDepth(); ++z)
            for (std::uint64_t y = 0; y < h; ++y)
                std::copy_n(&current->at(0, h - 1 - y, z, 0), w * c, &flipped.at(0, y, z, 0));
        *out = std::move(flipped);
        current = out;
        done = true;
    }
    if (transform) {
        const std::size_t k = transform->getInputChannelCount(), n = transform->getOutputChannelCount();
        if (current->getChannels() != k) return nullptr;
        const std::uint64_t pixels = current->getWidth() * current->getHeight() * current->getDepth();
        // Converting in place is possible only if the pixels already sit in out and the channel
        // count stays the same. Otherwise a stored piece would be modified or the buffer would
        // have the wrong size.
        if (done && current == out && n == k) {
            transform->apply({out->data(), k, out->data() + pixels * k}, {out->data(), n});
        } else {
            Texture converted(ov::ImageDimensions(current->getWidth(), current->getHeight(), current->getDepth(), n));
            if (pixels > 0) transform->apply({current->data(), k, current->data() + pixels * k}, {converted.data(), n});
            *out = std::move(converted);
        }
        current = out;
        done = true;
    }
    // No step has copied anything, so current still refers to the stored level.
    if (!done) {
        if (!copyAlways) return current;
        *out = Texture(*current);
    }
    return out;
}

// Picks mip levels from the UV derivatives and blends two neighbouring ones, piece by piece,
// writing the channels one after another. True means that exactly count values were written; on
// false, out may be partly filled.
bool Resource::sampleFiltered(float* out, std::size_t count, float u, float v, const double dUVdx[2],
                              const double dUVdy[2], const ImageOrigin& origin, bool wrap) const {
    if (!std::isfinite(u)) u = 0.0f;
    if (!std::isfinite(v)) v = 0.0f;
    if (originsMirror(origin, textureOrigin)) v = 1.0f - v;
    if (pieces.empty()) return count == 0;
    std::size_t written = 0;
    for (const PiecePtr& piece : pieces) {
        if (!piece || piece->empty()) return false;
        const double w0 = static_cast<double>(piece->front().getWidth()), h0 = static_cast<double>(piece->front().getHeight());
        // Footprint of the sample in pixels of level 0, taken along the longer derivative. With
        // width 1024 and a step of 1/256 in u it is 4, so lambda is 2 and level 2 is read.
        const double footprint = std::max(std::hypot(w0 * dUVdx[0], h0 * dUVdx[1]), std::hypot(w0 * dUVdy[0], h0 * dUVdy[1]));
        double lambda = std::log2(footprint);
        // Written as a negation to catch NaN too. A footprint of 0 gives minus infinity; both
        // cases, like magnification, use level 0.
        if (!(lambda > 0)) lambda = 0;
        lambda = std::min(lambda, static_cast<double>(piece->size() - 1));
        const auto c = static_cast<std::size_t>(lambda);
        const float f = static_cast<float>(lambda) - static_cast<float>(c);
        const Texture& level = (*piece)[c];
        const std::size_t n = level.getChannels();
        if (written + n > count) return false;
        float* dst = out + written;
        // One pixel is constant, so neither filtering nor blending with the next level is needed.
        if (level.getWidth() == 1 && level.getHeight() == 1) {
            std::copy_n(level.data(), n, dst);
        } else if (level.getWidth() == 0 || level.getHeight() == 0) {
            return false;
        } else {
            // Pixel centres lie at half positions, hence the shift by 0.5: u = 0.5 on a width of 4
            // gives 1.5, halfway between pixels 1 and 2.
            KORVELT::utils::sampleBilinear(level, static_cast<float>(level.getWidth()) * u - 0.5f,
                                           static_cast<float>(level.getHeight()) * v - 0.5f, dst, wrap, wrap);
            if (f != 0.0f && c + 1 < piece->size()) {
                const Texture& next = (*piece)[c + 1];
                if (next.getChannels() != n) return false;
                // This runs once per output pixel, so up to 64 channels use the stack and the heap
                // vector stays empty.
                constexpr std::size_t kStack = 64;
                float stack[kStack];
                std::vector<float> heap(n > kStack ? n : 0);
                float* second = n > kStack ? heap.data() : stack;
                KORVELT::utils::sampleBilinear(next, static_cast<float>(next.getWidth()) * u - 0.5f,
                                               static_cast<float>(next.getHeight()) * v - 0.5f, second, wrap, wrap);
                for (std::size_t i = 0; i < n; ++i) dst[i] = f * second[i] + (1.0f - f) * dst[i];
            }
        }
        written += n;
    }
    return written == count;
}

Texture* Resource::renderRegion(Texture* out, const ImageOrigin& origin, const std::uint32_t size[2],
                                const double region[2], const double offset[2]) const {
    if (out == nullptr || pieces.empty()) return nullptr;
    // The depth comes from the first piece; a missing or empty one gives 0.
    const std::uint64_t depth = pieces.front() && !pieces.front()->empty() ? pieces.front()->front().getDepth() : 0;
    const ov::ImageDimensions dims(size[0], size[1], depth, getChannelCount());
    // A buffer that already has the right shape is reused, so repeated calls do not reallocate.
    if (out->getDimensions() != dims) out->resize(dims);
    const double w = static_cast<double>(out->getWidth()), h = static_cast<double>(out->getHeight());
    if (out->isEmpty()) return out;
    const std::size_t channels = out->getChannels();
    // Without a physical size the region is the unit square.
    const double pw = physicalWidth != 0.0 ? physicalWidth : region[0];
    const double ph = physicalHeight != 0.0 ? physicalHeight : region[1];
    const bool unitX = physicalWidth == 0.0, unitY = physicalHeight == 0.0;
    // UV step per output pixel, which lets sampleFiltered choose the mip level. A region of 20 mm
    // on 200 pixels over a 10 mm texture gives 0.1 / 10 = 0.01.
    const double dx[2] = {unitX ? 1.0 / w : (region[0] / w) / pw, 0.0};
    const double dy[2] = {0.0, unitY ? 1.0 / h : (region[1] / h) / ph};
    for (std::uint64_t i = 0; i < out->getHeight(); ++i)
        for (std::uint64_t j = 0; j < out->getWidth(); ++j) {
            const double jc = static_cast<double>(j) + 0.5, ic = static_cast<double>(i) + 0.5;
            // Sampled at the pixel centre. With the same numbers and no offset, j = 150 gives
            // 15.05 / 10 = 1.505, which lies in the second repetition; wrapping is switched on in
            // the call below.
            const double u = unitX ? jc / w : ((region[0] / w) * jc + offset[0]) / pw;
            const double v = unitY ? ic / h : (ic * (region[1] / h) + offset[1]) / ph;
            sampleFiltered(&out->at(j, i, 0, 0), channels, static_cast<float>(u), static_cast<float>(v), dx, dy, origin,
                           true);
        }
    return out;
}

// Joins the channels of all pieces into one, resampling pieces whose sizes differ to the size of
// each level. Physical size and textureOrigin must be final before the call.
bool Resource::mergePieces() {
    if (pieces.empty()) return false;
    if (pieces.size() == 1) return true;
    const std::size_t levels = getLevelCount();
    auto merged = boost::make_shared<Levels>(levels);
    // The region is the whole texture, so every level covers it exactly once. A piece 256 wide
    // rendered at 128 has a footprint of 2 and is read from its own level 1.
    const double region[2] = {physicalWidth, physicalHeight}, offset[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < levels; ++i) {
        const std::uint32_t size[2] = {static_cast<std::uint32_t>(getWidth(i)), static_cast<std::uint32_t>(getHeight(i))};
        renderRegion(&(*merged)[i], textureOrigin, size, region, offset);
    }
    // Replaced only after the loop, because renderRegion reads the old pieces for every level.
    pieces.assign(1, merged);
    return true;
}

// Compares level 0 as a flat list of values: the counts must agree, while width and height are not
// compared separately.
bool Resource::matchesImage(const Texture& image, float tolerance) const {
    Texture buffer;
    const Texture* mine = toImage(&buffer, ImageOrigin(), 0, false, nullptr, nullptr, nullptr, true);
    if (mine == nullptr || mine->getValueCount() != image.getValueCount()) return false;
    for (std::uint64_t i = 0; i < image.getValueCount(); ++i)
        if (std::fabs(mine->data()[i] - image.data()[i]) > tolerance) return false;
    return true;
}

// Compares colour specs first and then level 0 exactly. Physical size and further levels play no
// part.
bool Resource::equals(const boost::shared_ptr<Resource>& other) const {
    if (!other) return false;
    if (other.get() == this) return true;
    const ColorSpecPtr& theirs = other->getColorSpec();
    if (static_cast<bool>(colorSpec) != static_cast<bool>(theirs)) return false;
    if (colorSpec && !colorSpec->isEquivalent(*theirs)) return false;
    Texture buffer;
    // The other image is requested in the origin of this resource, so that a different row order
    // in storage is not taken for different content.
    const Texture* image = other->toImage(&buffer, textureOrigin, 0, false, nullptr, nullptr, nullptr, true);
    return image != nullptr && matchesImage(*image, 0.0f);
}

// Chooses the spec in which both operands are combined. Null results if neither is a colour or no
// colour operand has a spec.
ColorSpecPtr getCommonColorSpec(const Resource& a, const Resource& b) {
    const bool ac = a.type == EResourceTypeBase::Color, bc = b.type == EResourceTypeBase::Color;
    if (!ac && !bc) return nullptr;
    if (!ac) return b.getColorSpec();
    if (!bc) return a.getColorSpec();
    const ColorSpecPtr &sa = a.getColorSpec(), &sb = b.getColorSpec();
    if (!sa) return sb;
    if (!sb) return sa;
    if (sa->isEqual(*sb)) return sa;
    const auto* spa = dynamic_cast<const SpectralColorSpec*>(sa.get());
    const auto* spb = dynamic_cast<const SpectralColorSpec*>(sb.get());
    if (spa && spb) {
        // Wavelength ranges that have no common grid are reported by an exception; the spec of a
        // is then used.
        try {
            return ColorSpec::createSpectral(
                ov::getCommonWavelengths(spa->wavelengthVector(), spb->wavelengthVector()), "spectral");
        } catch (const std::invalid_argument&) {
            return sa;
        }
    }
    // A spectral and a non-spectral spec meet in the spectral one only if the other has a
    // reconstruction basis to get there; otherwise the spectral side is converted down.
    if (spa) return sb->hasReconstructionBasis(true) ? sa : sb;
    if (spb) return sa->hasReconstructionBasis(true) ? sb : sa;
    // For two different non-spectral specs the one of b wins if b is a texture, otherwise that of
    // a.
    return b.isTexture ? sb : sa;
}

namespace {

void applyOp(const LookupMode& operation, float& a, float b) {
    switch (operation.value()) {
        case ELookupModeBase::mul: a *= b; break;
        case ELookupModeBase::add: a += b; break;
        case ELookupModeBase::sub: a -= b; break;
        case ELookupModeBase::div: a /= b; break;
        default: break;
    }
}

}  // namespace

// Computes this = this op other and leaves the result as a single piece. An unset or unsupported
// operation returns false before anything is changed.
bool Resource::combine(const Resource& other, const LookupMode& operation) {
    const auto op = operation.value();
    if (!operation.isSet() ||
        !(op == ELookupModeBase::mul || op == ELookupModeBase::add || op == ELookupModeBase::sub || op == ELookupModeBase::div))
        return false;
    const Resource& b = other;
    std::optional<std::array<double, 2>> common;
    // Two textures with different extents are both brought to the larger one on each axis: 10 x 20
    // and 15 x 10 meet at 15 x 20. Differences below 5e-5 count as equal, which avoids needless
    // resampling.
    if (isTexture && b.isTexture &&
        (!(std::fabs(physicalWidth - b.physicalWidth) < 5e-5) || !(std::fabs(physicalHeight - b.physicalHeight) < 5e-5)))
        common = std::array<double, 2>{b.physicalWidth > physicalWidth ? b.physicalWidth : physicalWidth,
                                       b.physicalHeight > physicalHeight ? b.physicalHeight : physicalHeight};
    // Has to be settled before the loop and before type is overwritten, since it depends on the
    // types of both operands.
    const ColorSpecPtr k = getCommonColorSpec(*this, b);
    const ImageOrigin resultOrigin = isTexture ? textureOrigin : b.textureOrigin;
    const std::size_t na = getLevelCount(), nb = b.getLevelCount();
    if (na == 0 || nb == 0 || pieces.empty()) return false;
    makeUnique(pieces.front());
    for (std::size_t m = 0; m < std::max(na, nb); ++m) {
        ov::ImageDimensions ea = getLevelExtent(m), eb = b.getLevelExtent(m);
        // Both operands get the same channel count. Without a common spec it is the larger one,
        // and a one-channel operand is spread to it by toImage.
        const std::uint64_t f = k ? k->getNumChannels() : std::max(ea.channels, eb.channels);
        ea.channels = eb.channels = f;
        // The larger size on each axis, so neither texture loses resolution. A uniform operand
        // keeps its own extent and is expanded later.
        const ov::ImageDimensions z(std::max(ea.width, eb.width), std::max(ea.height, eb.height), ea.depth, f);
        Texture bufferA, bufferB;
        // The spec is passed for colour operands only; a plain factor is spread over the channels,
        // not converted as if it were a colour.
        const Texture* ia = toImage(&bufferA, resultOrigin, std::min(na - 1, m), false, isTexture ? &z : &ea,
                                    common ? common->data() : nullptr,
                                    type == EResourceTypeBase::Color ? k : ColorSpecPtr(), true);
        if (ia == nullptr) return false;
        const Texture* ib = b.toImage(&bufferB, resultOrigin, std::min(nb - 1, m), false, b.isTexture ? &z : &eb,
                                      common ? common->data() : nullptr,
                                      b.type == EResourceTypeBase::Color ? k : ColorSpecPtr(), true);
        if (ib == nullptr) return false;
        Levels& first = *pieces.front();
        if (first.size() <= m) first.resize(m + 1);
        Texture result;
        if (b.isTexture) {
            if (isTexture)
                result = Texture(*ia);
            else
                fillWithPixel(result, ib->getDimensions(), ia->data());
            KORVELT::utils::checkSameTextureSize(result, *ib);
            for (std::uint64_t i = 0; i < result.getValueCount(); ++i) applyOp(operation, result.data()[i], ib->data()[i]);
        } else {
            result = Texture(*ia);
            const std::uint64_t c = result.getChannels();
            if (ib->getChannels() != c) throw std::runtime_error("Number of channels does not match!");
            const std::uint64_t pixels = result.getWidth() * result.getHeight() * result.getDepth();
            // The other operand is uniform, so its first pixel is applied to every pixel.
            // Multiplying by (0.5, 1, 2) halves the first channel and doubles the third.
            for (std::uint64_t px = 0; px < pixels; ++px)
                for (std::uint64_t ch = 0; ch < c; ++ch) applyOp(operation, result.data()[px * c + ch], ib->data()[ch]);
        }
        // Stored only now, because ia may point straight at this level instead of at bufferA.
        first[m] = std::move(result);
    }
    // The remaining pieces are dropped after the loop, since toImage needs the channels of all of
    // them for each level.
    resizePieceList(1);
    textureOrigin = resultOrigin;
    if (k) {
        type.assign(EResourceTypeBase::Color);
        setColorSpec(k);
    }
    if (!type.isSet()) type = b.type;
    // A uniform value combined with a texture becomes a texture, so it takes over the layout and
    // extent of the other operand. This comes last because the loop still relies on the old
    // isTexture.
    if (!isTexture && b.isTexture) {
        axisOrders = b.axisOrders;
        channelExtents = b.channelExtents;
        physicalWidth = b.physicalWidth;
        physicalHeight = b.physicalHeight;
        axisNames = b.axisNames;
        isTexture = true;
    } else if (common) {
        physicalWidth = (*common)[0];
        physicalHeight = (*common)[1];
    }
    return true;
}

namespace {
LookupMode mode(ELookupModeBase::value_type value) {
    LookupMode m;
    m.assign(value);
    return m;
}
}  // namespace

// Works in place. A one-channel factor acts on all channels: 0.5 times the colour (0.2, 0.4, 0.6)
// gives (0.1, 0.2, 0.3).
Resource& Resource::multiply(const Resource& other) {
    combine(other, mode(ELookupModeBase::mul));
    return *this;
}
Resource& Resource::add(const Resource& other) {
    combine(other, mode(ELookupModeBase::add));
    return *this;
}
Resource& Resource::subtract(const Resource& other) {
    combine(other, mode(ELookupModeBase::sub));
    return *this;
}
Resource& Resource::divide(const Resource& other) {
    combine(other, mode(ELookupModeBase::div));
    return *this;
}

// Unlike combine, this keeps the pieces separate and touches every level of each. Iterating by
// reference matters: makeUnique replaces the pointer in the list by one to a private copy, so
// resources sharing the piece keep their values.
Resource& Resource::scale(float factor) {
    for (PiecePtr& piece : pieces) {
        makeUnique(piece);
        if (piece)
            for (Texture& level : *piece)
                for (std::uint64_t i = 0; i < level.getValueCount(); ++i) level.data()[i] *= factor;
    }
    return *this;
}

// Divides each value instead of calling scale with the reciprocal, whose own rounding could change
// the last digits. The divisor is not checked, so 0 gives infinities or NaN.
Resource& Resource::divideBy(float divisor) {
    for (PiecePtr& piece : pieces) {
        makeUnique(piece);
        if (piece)
            for (Texture& level : *piece)
                for (std::uint64_t i = 0; i < level.getValueCount(); ++i) level.data()[i] /= divisor;
    }
    return *this;
}

}  // namespace axf::resource
