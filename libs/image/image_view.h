// A read-only view of an existing image whose values read as another type, without a copy:
// ImageView<double, float> sums float images in double precision, ImageView<float, float> hands
// a float image to code that takes an ImageBase.
//
// The view copies the viewed image's dimensions when it is made and checks them on every
// iteration, so a viewed image that was resized since fails loudly instead of being read past
// its end. The viewed image must outlive the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>

#include "libs/image/image.h"

namespace ov {

template <class T, class S>
class ImageView : public ImageBase {
public:
    // Turns one stored value into the view's value.
    using ReadConversion = T (*)(S);

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = T;
        using pointer = void;

        const_iterator() = default;

        T operator*() const { return m_read(*m_position); }
        const_iterator& operator++() {
            ++m_position;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_position;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_position == b.m_position;
        }

    private:
        friend class ImageView;
        const_iterator(const S* position, ReadConversion read) : m_position(position), m_read(read) {}

        const S* m_position = nullptr;
        ReadConversion m_read = nullptr;
    };

    explicit ImageView(const Image<S>& image) : m_read(&plainCast<T, S>), m_image(&image) {
        m_dimensions = image.getDimensions();
    }

    // All values of the viewed image in storage order: channels, then x, then y, then slice.
    const_iterator begin() const { return const_iterator(checkedValues(), m_read); }
    const_iterator end() const {
        const S* values = checkedValues();
        return const_iterator(values ? values + getValueCount() : nullptr, m_read);
    }

    // The view's values narrowed back to float. Only the plain and normalised kinds exist
    // (they give the same values here); any other throws std::invalid_argument.
    Image<float> toFloatImage(ValueCastType castType) const override {
        if (castType != ValueCastType::Plain && castType != ValueCastType::Normalized)
            throw std::invalid_argument("invalid value cast type");
        Image<float> out(m_dimensions);
        float* o = out.data();
        if (o == nullptr) return out;
        for (const_iterator it = begin(), last = end(); it != last; ++it) *o++ = static_cast<float>(*it);
        return out;
    }
    bool isEmpty() const override { return m_image == nullptr || m_image->isEmpty(); }
    std::size_t bytesPerValue() const override { return sizeof(S); }

private:
    template <class To, class From>
    static To plainCast(From value) {
        return static_cast<To>(value);
    }

    // The viewed values, null when there are none; std::runtime_error when the viewed image no
    // longer has the dimensions the view was made with.
    const S* checkedValues() const {
        if (m_image == nullptr) return nullptr;
        if (m_image->getDimensions() != m_dimensions)
            throw std::runtime_error("Image of current view must not be resized.");
        return m_image->data();
    }

    // A view owns no values: it cannot take another shape, and clearing it only lets go of the
    // viewed image.
    void resizeStorage(const ImageDimensions&) final {
        throw std::logic_error("an image view cannot be resized");
    }
    void releaseStorage() noexcept final {
        m_image = nullptr;
        m_dimensions = ImageDimensions();
    }
    const void* storageBytes() const final { return checkedValues(); }

    ReadConversion m_read;
    const Image<S>* m_image;
};

}  // namespace ov
