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
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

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

protected:
    ImageBase() = default;
    ImageBase(const ImageBase&) = default;
    ImageBase& operator=(const ImageBase&) = default;

    // Exchanges the dimensions only; each Image<T> exchanges its own array.
    void swap(ImageBase& other) noexcept;

    ImageDimensions m_dimensions;

    friend struct detail::ImageStorageAccess;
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

private:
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

}  // namespace ov
