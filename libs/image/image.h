// The image container of the whole system.
//
// ov::ImageBase holds the four dimensions and is the polymorphic handle through which images
// cross libraries (readers hand out unique pointers, front ends shared pointers; all share one
// heap). ov::Image<T> adds one contiguous, zero-initialised value array: channel c of pixel
// (x, y) in slice z sits at ((z * height + y) * width + x) * channels + c, so file readers and
// OpenCV address it with plain strides. Image<T> is header code: every library compiles its
// own instances, all with the same rules.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "libs/image/detail/bilinear.h"

namespace ov {

// How toFloatImage converts values: Plain keeps the numbers, Normalized scales integers to
// the unit range (signed ones clamped at -1).
enum class ValueCastType : int { Plain = 0, Normalized = 1 };

struct ImageDimensions {
    std::uint64_t width = 0;     // pixels per row
    std::uint64_t height = 0;    // rows per slice
    std::uint64_t depth = 0;     // slices; 1 for a 2-D image
    std::uint64_t channels = 0;  // values per pixel

    ImageDimensions() = default;
    ImageDimensions(std::uint64_t width_, std::uint64_t height_, std::uint64_t depth_,
                    std::uint64_t channels_)
        : width(width_), height(height_), depth(depth_), channels(channels_) {}

    void swap(ImageDimensions& other) noexcept;

    friend bool operator==(const ImageDimensions&, const ImageDimensions&) = default;
};

// One float per channel, the result of the channel statistics: up to three values inline (the
// common colour case allocates nothing), more in an owned array.
class ChannelValues {
public:
    ChannelValues() = default;
    // `count` zeros.
    explicit ChannelValues(std::size_t count) : m_size(count) {
        if (count > kInline) m_heap.reset(new float[count]());
    }
    ChannelValues(const ChannelValues& other) : ChannelValues(other.m_size) {
        std::copy(other.begin(), other.end(), begin());
    }
    ChannelValues(ChannelValues&& other) noexcept
        : m_size(other.m_size), m_heap(std::move(other.m_heap)) {
        std::copy(other.m_inline, other.m_inline + kInline, m_inline);
        other.m_size = 0;
    }
    ChannelValues& operator=(ChannelValues other) noexcept {
        std::swap(m_size, other.m_size);
        std::swap(m_inline, other.m_inline);
        m_heap.swap(other.m_heap);
        return *this;
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    float* data() { return m_heap ? m_heap.get() : m_inline; }
    const float* data() const { return m_heap ? m_heap.get() : m_inline; }
    float& operator[](std::size_t i) { return data()[i]; }
    float operator[](std::size_t i) const { return data()[i]; }
    float* begin() { return data(); }
    float* end() { return data() + m_size; }
    const float* begin() const { return data(); }
    const float* end() const { return data() + m_size; }

private:
    static constexpr std::size_t kInline = 3;
    std::size_t m_size = 0;
    float m_inline[kInline] = {};
    std::unique_ptr<float[]> m_heap;
};

namespace detail {

// The product of the four counts; std::bad_array_new_length when it does not fit in 64 bits.
// A zero count gives 0 whatever the others are.
inline std::uint64_t checkedValueCount(const ImageDimensions& d) {
    if (d.width == 0 || d.height == 0 || d.depth == 0 || d.channels == 0) return 0;
    std::uint64_t n = d.width;
    if (__builtin_mul_overflow(n, d.height, &n) || __builtin_mul_overflow(n, d.depth, &n) ||
        __builtin_mul_overflow(n, d.channels, &n))
        throw std::bad_array_new_length();
    return n;
}

struct ImageStorageAccess;

}  // namespace detail

template <class T>
class Image;

class ImageBase {
public:
    virtual ~ImageBase() = default;

    virtual Image<float> toFloatImage(ValueCastType castType) const = 0;
    // True when no value array is held, and only then.
    virtual bool isEmpty() const = 0;
    virtual std::size_t bytesPerValue() const = 0;

    const ImageDimensions& getDimensions() const { return m_dimensions; }
    std::uint64_t getWidth() const { return m_dimensions.width; }
    std::uint64_t getHeight() const { return m_dimensions.height; }
    std::uint64_t getDepth() const { return m_dimensions.depth; }
    std::uint64_t getChannels() const { return m_dimensions.channels; }
    // width * height * depth * channels (already known to fit: resize checked it).
    std::uint64_t getValueCount() const {
        return m_dimensions.width * m_dimensions.height * m_dimensions.depth *
               m_dimensions.channels;
    }

    // Copy assignment between images of 4-byte values (std::invalid_argument for others):
    // this image takes the source's dimensions by resizing, then its bytes.
    void assign(const ImageBase& source);
    // Frees the values; all four counts become 0.
    void clear() noexcept { releaseStorage(); }

protected:
    ImageBase() = default;
    ImageBase(const ImageBase&) = default;
    ImageBase& operator=(const ImageBase&) = default;

    // Exchanges the dimensions only; each Image<T> exchanges its own array.
    void swap(ImageBase& other) noexcept;

    ImageDimensions m_dimensions;

    friend struct detail::ImageStorageAccess;

private:
    // The untyped view of the value array that assign and clear work through.
    virtual void resizeStorage(const ImageDimensions& dimensions) = 0;
    virtual void releaseStorage() noexcept = 0;
    virtual const void* storageBytes() const = 0;
};

template <class T>
class Image : public ImageBase {
public:
    using value_type = T;

    Image() = default;
    explicit Image(const ImageDimensions& dimensions) { resize(dimensions); }

    Image(const Image& other) : ImageBase() {
        resize(other.m_dimensions);
        if (m_values && other.m_values)
            std::memcpy(static_cast<void*>(m_values.get()), other.m_values.get(),
                        getValueCount() * sizeof(T));
    }
    Image(Image&& other) noexcept : ImageBase() { swap(other); }

    Image& operator=(const Image& other) {
        if (this != &other) {
            Image copy(other);
            swap(copy);
        }
        return *this;
    }
    Image& operator=(Image&& other) noexcept {
        swap(other);
        return *this;
    }

    ~Image() override = default;

    void swap(Image& other) noexcept {
        ImageBase::swap(other);
        m_values.swap(other.m_values);
    }

    // Values are never carried over: any change of shape gives an array of zeros. The size
    // test refuses only requests that exceed all four limits at once.
    void resize(const ImageDimensions& dimensions) {
        if (dimensions.width > 65536 && dimensions.height > 65536 && dimensions.depth > 65536 &&
            dimensions.channels > 1024)
            throw std::runtime_error("Invalid size parameters");
        if (dimensions == m_dimensions) return;
        m_values.reset();
        m_dimensions = ImageDimensions();
        // The count and the byte size are checked before allocating, so an image never holds
        // counts without a matching array.
        const std::uint64_t count = detail::checkedValueCount(dimensions);
        if (count == 0) return;
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        m_values.reset(new T[count]());
        m_dimensions = dimensions;
    }

    T* data() { return m_values.get(); }
    const T* data() const { return m_values.get(); }

    Image<float> toFloatImage(ValueCastType castType) const override;
    bool isEmpty() const override { return !m_values; }
    std::size_t bytesPerValue() const override { return sizeof(T); }

    void fill(T value) {
        if (m_values) std::fill_n(m_values.get(), getValueCount(), value);
    }

    // Reverses the pixels of every row of every slice; a pixel's channels stay together.
    void flipHorizontal();
    // Swaps row y with row height - 1 - y in every slice.
    void flipVertical();

    // Swaps slice z with slice depth - 1 - z.
    void flipLayers();
    // Mirrors along each requested axis. X and Y together turn every slice by 180 degrees (the
    // whole buffer reversed when Z is set as well); otherwise Z first, then X, or else Y.
    void reorient(bool flipX, bool flipY, bool flipZ);
    // A new image of the same dimensions whose pixel (x, y, z) is src's pixel mirrored along
    // each flagged axis.
    static Image flippedCopy(const Image& src, bool flipX, bool flipY, bool flipZ);

    // Copies sizeX x sizeY x sizeZ pixels, all channels, from source pixel (srcX, srcY, srcZ)
    // on to pixel (dstX, dstY, dstZ) of this image. A block that reaches outside either image,
    // or images of different channel counts, throw std::out_of_range; an empty block copies
    // nothing. The source may be this image.
    void copyRegion(std::uint64_t dstX, std::uint64_t dstY, std::uint64_t dstZ, const Image& source,
                    std::uint64_t srcX, std::uint64_t srcY, std::uint64_t srcZ, std::uint64_t sizeX,
                    std::uint64_t sizeY, std::uint64_t sizeZ);

    // Every value within `tolerance` of the same channel of the first pixel; false without
    // values, and false for any NaN once there are two pixels.
    bool isUniform(float tolerance) const
        requires std::is_same_v<T, float>;
    // Every value times `factor`, each product formed in double and rounded to float; an
    // image without values is left alone.
    void scale(double factor)
        requires std::is_same_v<T, float>
    {
        float* values = m_values.get();
        if (!values) return;
        const std::uint64_t count = getValueCount();
        for (std::uint64_t i = 0; i < count; ++i) values[i] = static_cast<float>(values[i] * factor);
    }
    // In place over every value of every pixel, slice and channel.
    Image& operator*=(float factor)
        requires std::is_same_v<T, float>
    {
        scale(factor);
        return *this;
    }
    Image& operator+=(float addend)
        requires std::is_same_v<T, float>
    {
        float* values = m_values.get();
        if (!values) return *this;
        const std::uint64_t count = getValueCount();
        for (std::uint64_t i = 0; i < count; ++i) values[i] += addend;
        return *this;
    }
    // Per channel, the float sum over all pixels in index order; empty without values.
    ChannelValues channelSum() const
        requires std::is_same_v<T, float>;
    // channelSum times 1 / (depth * height * width); empty without values.
    ChannelValues channelMean() const
        requires std::is_same_v<T, float>;

    // Takes other's dimensions and values (any value type, converted plainly); copying the
    // image itself changes nothing.
    void copyFrom(const ImageBase& other)
        requires std::is_same_v<T, float>;
    // values[c] is taken off channel c of every pixel of every slice.
    void subtractChannelValues(const float* values)
        requires std::is_same_v<T, float>;
    // out[c]: the mean of channel c over the block of w x h x d pixels at (x0, y0, z0), summed in
    // double. A block outside the image throws std::out_of_range.
    void boxMean(float* out, std::uint64_t x0, std::uint64_t y0, std::uint64_t z0, std::uint64_t w,
                 std::uint64_t h, std::uint64_t d) const
        requires std::is_same_v<T, float>;
    // Copies source's slice 0, from its top-left pixel, into slice 0 of this image at
    // (x mod width, y mod height), clipped at this image's right and bottom edges (nothing wraps
    // to the opposite edge). A source without values changes nothing. A block with no column or
    // row (this image or the source without width or height) throws std::invalid_argument "set
    // cardinality of closed interval must not be less than 1"; other channel counts throw
    // std::invalid_argument too.
    void pasteAtWrappedPosition(std::uint64_t x, std::uint64_t y, const Image& source)
        requires std::is_same_v<T, float>;

    // Writes min(channels, maxChannels) values of slice `layer` bilinearly sampled at (x, y),
    // weights in double; each axis wraps or is clamped to the edge. An image without values
    // writes zeros; a layer at or beyond the depth throws std::out_of_range. Positions beyond
    // the 32-bit range are clamped to it; a NaN position gives NaN values.
    void sampleBilinearAt(double x, double y, float* out, bool wrapX, bool wrapY,
                          std::uint64_t maxChannels = std::numeric_limits<std::uint64_t>::max(),
                          std::uint64_t layer = 0) const
        requires std::is_same_v<T, float>;

private:
    void resizeStorage(const ImageDimensions& dimensions) final { resize(dimensions); }
    void releaseStorage() noexcept final {
        m_values.reset();
        m_dimensions = ImageDimensions();
    }
    const void* storageBytes() const final { return m_values.get(); }

    std::unique_ptr<T[]> m_values;

    friend struct detail::ImageStorageAccess;
};

namespace detail {

// Archive readers fill an image field by field: they set the four dimensions and replace or
// release the value array directly (an image read without values keeps its dimensions),
// which resize cannot do.
struct ImageStorageAccess {
    static void setDimensions(ImageBase& image, const ImageDimensions& dimensions) {
        image.m_dimensions = dimensions;
    }
    template <class T>
    static void replaceValues(Image<T>& image, std::unique_ptr<T[]> values) {
        image.m_values = std::move(values);
    }
};

template <class T>
float convertToFloat(T v, ValueCastType castType) {
    if constexpr (std::is_same_v<T, bool>) {
        return v ? 1.0f : 0.0f;
    } else if constexpr (std::is_integral_v<T>) {
        if (castType == ValueCastType::Plain) return static_cast<float>(v);
        const double q = static_cast<double>(v) / static_cast<double>(std::numeric_limits<T>::max());
        if constexpr (std::is_signed_v<T>) return static_cast<float>(std::max(q, -1.0));
        return static_cast<float>(q);
    } else {
        return static_cast<float>(v);
    }
}

}  // namespace detail

template <class T>
Image<float> Image<T>::toFloatImage(ValueCastType castType) const {
    if constexpr (std::is_same_v<T, float>) {
        return *this;
    } else {
        if (castType != ValueCastType::Plain && castType != ValueCastType::Normalized)
            throw std::invalid_argument("invalid value cast type");
        Image<float> out(m_dimensions);
        if (m_values && !out.isEmpty()) {
            const T* in = m_values.get();
            float* o = out.data();
            const std::uint64_t n = getValueCount();
            if (castType == ValueCastType::Plain) {
                for (std::uint64_t i = 0; i < n; ++i)
                    o[i] = detail::convertToFloat(in[i], ValueCastType::Plain);
            } else {
                for (std::uint64_t i = 0; i < n; ++i)
                    o[i] = detail::convertToFloat(in[i], ValueCastType::Normalized);
            }
        }
        return out;
    }
}

namespace detail {

// Reverses the order of the pixels of one row; the channel count is a template argument
// for the common counts, so the swaps compile to plain moves.
template <std::size_t C, class T>
void reversePixels(T* row, std::uint64_t width, std::uint64_t channels) {
    const std::uint64_t n = C ? C : channels;
    T* left = row;
    T* right = row + (width - 1) * n;
    while (left < right) {
        for (std::uint64_t c = 0; c < n; ++c) std::swap(left[c], right[c]);
        left += n;
        right -= n;
    }
}

template <std::size_t C>
void addPixels(const float* values, std::uint64_t pixels, std::uint64_t channels, float* sums) {
    const std::uint64_t n = C ? C : channels;
    if constexpr (C != 0) {
        // Local accumulators stay in registers; each channel still adds in index order.
        float s[C] = {};
        for (std::uint64_t p = 0; p < pixels; ++p, values += C)
            for (std::size_t c = 0; c < C; ++c) s[c] += values[c];
        for (std::size_t c = 0; c < C; ++c) sums[c] = s[c];
    } else {
        for (std::uint64_t p = 0; p < pixels; ++p, values += n)
            for (std::uint64_t c = 0; c < n; ++c) sums[c] += values[c];
    }
}

}  // namespace detail

template <class T>
void Image<T>::flipHorizontal() {
    if (!m_values || m_dimensions.width < 2) return;
    const std::uint64_t rows = m_dimensions.height * m_dimensions.depth;
    const std::uint64_t channels = m_dimensions.channels;
    const std::uint64_t stride = m_dimensions.width * channels;
    T* row = m_values.get();
    for (std::uint64_t r = 0; r < rows; ++r, row += stride) {
        switch (channels) {
            case 1: detail::reversePixels<1>(row, m_dimensions.width, channels); break;
            case 3: detail::reversePixels<3>(row, m_dimensions.width, channels); break;
            case 4: detail::reversePixels<4>(row, m_dimensions.width, channels); break;
            default: detail::reversePixels<0>(row, m_dimensions.width, channels); break;
        }
    }
}

template <class T>
void Image<T>::flipVertical() {
    if (!m_values) return;
    const std::uint64_t stride = m_dimensions.width * m_dimensions.channels;
    const std::uint64_t height = m_dimensions.height;
    for (std::uint64_t z = 0; z < m_dimensions.depth; ++z) {
        T* slice = m_values.get() + z * height * stride;
        for (std::uint64_t y = 0; y < height / 2; ++y)
            std::swap_ranges(slice + y * stride, slice + (y + 1) * stride, slice + (height - 1 - y) * stride);
    }
}

template <class T>
void Image<T>::flipLayers() {
    if (!m_values) return;
    const std::uint64_t slice = m_dimensions.width * m_dimensions.height * m_dimensions.channels;
    const std::uint64_t depth = m_dimensions.depth;
    T* values = m_values.get();
    for (std::uint64_t z = 0; z < depth / 2; ++z)
        std::swap_ranges(values + z * slice, values + (z + 1) * slice, values + (depth - 1 - z) * slice);
}

template <class T>
void Image<T>::reorient(bool flipX, bool flipY, bool flipZ) {
    if (!m_values) return;
    if (flipX && flipY) {
        // Reversing the pixel order of a whole slice mirrors both axes at once; of the whole
        // buffer, all three.
        const std::uint64_t channels = m_dimensions.channels;
        const std::uint64_t slicePixels = m_dimensions.width * m_dimensions.height;
        if (flipZ) {
            detail::reversePixels<0>(m_values.get(), slicePixels * m_dimensions.depth, channels);
        } else {
            for (std::uint64_t z = 0; z < m_dimensions.depth; ++z)
                detail::reversePixels<0>(m_values.get() + z * slicePixels * channels, slicePixels, channels);
        }
        return;
    }
    if (flipZ) flipLayers();
    if (flipX)
        flipHorizontal();
    else if (flipY)
        flipVertical();
}

template <class T>
Image<T> Image<T>::flippedCopy(const Image& src, bool flipX, bool flipY, bool flipZ) {
    Image out(src.m_dimensions);
    if (!src.m_values || !out.m_values) return out;
    const ImageDimensions& d = src.m_dimensions;
    const std::uint64_t channels = d.channels;
    for (std::uint64_t z = 0; z < d.depth; ++z) {
        const std::uint64_t sz = flipZ ? d.depth - 1 - z : z;
        for (std::uint64_t y = 0; y < d.height; ++y) {
            const std::uint64_t sy = flipY ? d.height - 1 - y : y;
            const T* from = src.m_values.get() + (sz * d.height + sy) * d.width * channels;
            T* to = out.m_values.get() + (z * d.height + y) * d.width * channels;
            if (!flipX) {
                std::copy_n(from, d.width * channels, to);
                continue;
            }
            for (std::uint64_t x = 0; x < d.width; ++x)
                std::copy_n(from + (d.width - 1 - x) * channels, channels, to + x * channels);
        }
    }
    return out;
}

template <class T>
void Image<T>::copyRegion(std::uint64_t dstX, std::uint64_t dstY, std::uint64_t dstZ, const Image& source,
                          std::uint64_t srcX, std::uint64_t srcY, std::uint64_t srcZ, std::uint64_t sizeX,
                          std::uint64_t sizeY, std::uint64_t sizeZ) {
    if (sizeX == 0 || sizeY == 0 || sizeZ == 0) return;
    // Written as start <= extent - size, so huge offsets cannot wrap around the test.
    const auto inside = [](std::uint64_t start, std::uint64_t size, std::uint64_t extent) {
        return size <= extent && start <= extent - size;
    };
    const ImageDimensions& d = m_dimensions;
    const ImageDimensions& s = source.m_dimensions;
    if (d.channels != s.channels || !m_values || !source.m_values || !inside(dstX, sizeX, d.width) ||
        !inside(dstY, sizeY, d.height) || !inside(dstZ, sizeZ, d.depth) || !inside(srcX, sizeX, s.width) ||
        !inside(srcY, sizeY, s.height) || !inside(srcZ, sizeZ, s.depth))
        throw std::out_of_range("copyRegion: the block does not lie inside both images of one channel count");
    const std::uint64_t channels = s.channels;
    const std::size_t rowBytes = sizeX * channels * sizeof(T);
    for (std::uint64_t z = 0; z < sizeZ; ++z)
        for (std::uint64_t y = 0; y < sizeY; ++y) {
            const T* from = source.m_values.get() + (((srcZ + z) * s.height + srcY + y) * s.width + srcX) * channels;
            T* to = m_values.get() + (((dstZ + z) * d.height + dstY + y) * d.width + dstX) * channels;
            // The source may be this image with overlapping blocks.
            std::memmove(static_cast<void*>(to), from, rowBytes);
        }
}

template <class T>
bool Image<T>::isUniform(float tolerance) const
    requires std::is_same_v<T, float>
{
    if (!m_values) return false;
    const std::uint64_t channels = m_dimensions.channels;
    const std::uint64_t pixels = m_dimensions.width * m_dimensions.height * m_dimensions.depth;
    const float* first = m_values.get();
    // Written as !(d <= tolerance) so that a NaN difference fails.
    for (std::uint64_t p = 1; p < pixels; ++p) {
        const float* v = first + p * channels;
        for (std::uint64_t c = 0; c < channels; ++c)
            if (!(std::fabs(v[c] - first[c]) <= tolerance)) return false;
    }
    return true;
}

template <class T>
ChannelValues Image<T>::channelSum() const
    requires std::is_same_v<T, float>
{
    if (!m_values) return ChannelValues();
    const std::uint64_t channels = m_dimensions.channels;
    ChannelValues sums(channels);
    const std::uint64_t pixels = m_dimensions.width * m_dimensions.height * m_dimensions.depth;
    switch (channels) {
        case 1: detail::addPixels<1>(m_values.get(), pixels, channels, sums.data()); break;
        case 3: detail::addPixels<3>(m_values.get(), pixels, channels, sums.data()); break;
        case 4: detail::addPixels<4>(m_values.get(), pixels, channels, sums.data()); break;
        default: detail::addPixels<0>(m_values.get(), pixels, channels, sums.data()); break;
    }
    return sums;
}

template <class T>
ChannelValues Image<T>::channelMean() const
    requires std::is_same_v<T, float>
{
    ChannelValues values = channelSum();
    if (values.empty()) return values;
    const float scale =
        1.0f / static_cast<float>(m_dimensions.depth * m_dimensions.height * m_dimensions.width);
    for (float& v : values) v *= scale;
    return values;
}

template <class T>
void Image<T>::copyFrom(const ImageBase& other)
    requires std::is_same_v<T, float>
{
    if (&other == this) return;
    if (const auto* same = dynamic_cast<const Image<float>*>(&other)) {
        assign(*same);
        return;
    }
    Image<float> converted = other.toFloatImage(ValueCastType::Plain);
    swap(converted);
}

template <class T>
void Image<T>::subtractChannelValues(const float* values)
    requires std::is_same_v<T, float>
{
    if (!m_values) return;
    const std::uint64_t channels = m_dimensions.channels;
    const std::uint64_t pixels = m_dimensions.width * m_dimensions.height * m_dimensions.depth;
    float* v = m_values.get();
    for (std::uint64_t p = 0; p < pixels; ++p, v += channels)
        for (std::uint64_t c = 0; c < channels; ++c) v[c] -= values[c];
}

template <class T>
void Image<T>::boxMean(float* out, std::uint64_t x0, std::uint64_t y0, std::uint64_t z0, std::uint64_t w,
                       std::uint64_t h, std::uint64_t d) const
    requires std::is_same_v<T, float>
{
    const ImageDimensions& dim = m_dimensions;
    const auto inside = [](std::uint64_t start, std::uint64_t size, std::uint64_t extent) {
        return size <= extent && start <= extent - size;
    };
    if (!m_values || !inside(x0, w, dim.width) || !inside(y0, h, dim.height) || !inside(z0, d, dim.depth))
        throw std::out_of_range("boxMean: the block does not lie inside the image");
    const std::uint64_t channels = dim.channels;
    for (std::uint64_t c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (std::uint64_t z = z0; z < z0 + d; ++z)
            for (std::uint64_t y = y0; y < y0 + h; ++y) {
                const float* row = m_values.get() + ((z * dim.height + y) * dim.width + x0) * channels + c;
                for (std::uint64_t x = 0; x < w; ++x) sum += row[x * channels];
            }
        out[c] = static_cast<float>(sum / static_cast<double>(w * h * d));
    }
}

template <class T>
void Image<T>::pasteAtWrappedPosition(std::uint64_t x, std::uint64_t y, const Image& source)
    requires std::is_same_v<T, float>
{
    if (!source.m_values) return;
    const ImageDimensions& d = m_dimensions;
    const ImageDimensions& s = source.m_dimensions;
    const std::uint64_t px = d.width > 0 ? x % d.width : 0;
    const std::uint64_t py = d.height > 0 ? y % d.height : 0;
    const std::uint64_t w = std::min(s.width, d.width - px);
    const std::uint64_t h = std::min(s.height, d.height - py);
    if (w == 0 || h == 0 || !m_values)
        throw std::invalid_argument("set cardinality of closed interval must not be less than 1");
    if (d.channels != s.channels)
        throw std::invalid_argument("pasteAtWrappedPosition: the images have different channel counts");
    const std::uint64_t channels = s.channels;
    for (std::uint64_t r = 0; r < h; ++r)
        std::copy_n(source.m_values.get() + r * s.width * channels, w * channels,
                    m_values.get() + ((py + r) * d.width + px) * channels);
}

template <class T>
void Image<T>::sampleBilinearAt(double x, double y, float* out, bool wrapX, bool wrapY,
                                std::uint64_t maxChannels, std::uint64_t layer) const
    requires std::is_same_v<T, float>
{
    const std::uint64_t count = std::min(m_dimensions.channels, maxChannels);
    // An archive may hold counts without values; there is nothing to interpolate then.
    if (!m_values || m_dimensions.width == 0 || m_dimensions.height == 0) {
        std::fill_n(out, count, 0.0f);
        return;
    }
    if (layer >= m_dimensions.depth) throw std::out_of_range("sampleBilinearAt: layer beyond the image's depth");
    x = detail::clampToInt32Range(x);
    y = detail::clampToInt32Range(y);
    std::int32_t x0 = detail::floorToInt32(x);
    std::int32_t y0 = detail::floorToInt32(y);
    double fx = x - x0;
    double fy = y - y0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    const auto width = static_cast<std::int32_t>(m_dimensions.width);
    const auto height = static_cast<std::int32_t>(m_dimensions.height);
    detail::bilinearAxis(x0, x1, fx, width, wrapX);
    detail::bilinearAxis(y0, y1, fy, height, wrapY);
    const std::uint64_t channels = m_dimensions.channels;
    const float* base = m_values.get() + layer * m_dimensions.height * m_dimensions.width * channels;
    const auto pixel = [&](std::int32_t px, std::int32_t py) {
        return base + (static_cast<std::uint64_t>(py) * m_dimensions.width + static_cast<std::uint64_t>(px)) * channels;
    };
    detail::bilinearBlend<double>(pixel(x0, y0), pixel(x1, y0), pixel(x0, y1), pixel(x1, y1), fx, fy, out, count);
}

}  // namespace ov
