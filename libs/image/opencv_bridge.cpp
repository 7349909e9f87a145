/*
 * Copies OpenCV pixels into a new ov::Image and translates element types and sizes between the two
 * libraries. Both from_opencv overloads take one path: the source's depth becomes an
 * ImageValueType, copyImage picks the element type from its index, and copyRows asks a per-source
 * callback for the start of each row. The alternative's index is the shared key, so the switches
 * and the lookup tables must keep the element types in the same order.
 */
#include "libs/image/opencv_bridge.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/core/types_c.h>

#include <cstring>
#include <stdexcept>

namespace ov {

namespace {

// Being [[noreturn]] lets the depth switches end in this call with no return after it.
[[noreturn]] void unsupportedDataType() { throw std::runtime_error("unsupported data type"); }
[[noreturn]] void unsupportedChannels() { throw std::runtime_error("Unsupported number of channels"); }

const ImageValueType& requireValue(const ImageValueType& type) {
    // index() of a valueless variant is variant_npos, which would reach the double case in
    // copyImage and read far outside the depth tables.
    if (type.valueless_by_exception()) throw std::bad_variant_access();
    return type;
}

// A new image of element type T with `dims`, its rows copied from rowStart(y).
template <class T, class RowStart>
std::unique_ptr<ImageBase> copyRows(const ImageDimensions& dims, RowStart& rowStart) {
    auto image = std::make_unique<Image<T>>(dims);
    // Counts bytes, not values: 5 float pixels of 3 channels give 5 * 3 * 4 = 60. The new image
    // has no gaps between rows, so row y starts at y * rowBytes.
    const auto rowBytes = static_cast<std::size_t>(dims.width * dims.channels) * sizeof(T);
    // Without values rowStart is not called, so a source that has no pixel memory is not read.
    if (image->isEmpty() || rowBytes == 0) return image;
    auto* out = reinterpret_cast<unsigned char*>(image->data());
    for (std::size_t y = 0; y < dims.height; ++y) std::memcpy(out + y * rowBytes, rowStart(y), rowBytes);
    return image;
}

// Dispatches on the descriptor's index with a plain switch: clang 14 leaves the virtual
// members of images made inside std::visit's generic lambdas uninstantiated.
template <class RowStart>
std::unique_ptr<ImageBase> copyImage(const ImageValueType& type, const ImageDimensions& dims, RowStart rowStart) {
    // The default case can only be index 6, because requireValue has already thrown for the
    // valueless state.
    switch (requireValue(type).index()) {
        case 0: return copyRows<unsigned char>(dims, rowStart);
        case 1: return copyRows<signed char>(dims, rowStart);
        case 2: return copyRows<unsigned short>(dims, rowStart);
        case 3: return copyRows<short>(dims, rowStart);
        case 4: return copyRows<int>(dims, rowStart);
        case 5: return copyRows<float>(dims, rowStart);
        default: return copyRows<double>(dims, rowStart);
    }
}

}  // namespace

namespace detail {

ImageDimensions dimensions_from_opencv(const IplImage& image) {
    return ImageDimensions(static_cast<std::uint64_t>(static_cast<std::int64_t>(image.width)),
                           static_cast<std::uint64_t>(static_cast<std::int64_t>(image.height)), 1,
                           static_cast<std::uint64_t>(static_cast<std::int64_t>(image.nChannels)));
}

// The channel count is stored less one, above the three depth bits of flags: for CV_8UC3 the type
// is 16, 16 >> 3 is 2, and 1 + 2 gives 3 channels.
ImageDimensions dimensions_from_opencv(const cv::Mat& matrix) {
    return ImageDimensions(static_cast<std::uint64_t>(static_cast<std::int64_t>(matrix.cols)),
                           static_cast<std::uint64_t>(static_cast<std::int64_t>(matrix.rows)), 1,
                           static_cast<std::uint64_t>(1 + ((matrix.flags >> 3) & 511)));
}

ImageValueType get_image_value_type_from_ipl_depth(int depth) {
    // The signed IPL depths have their top bit set and are negative as int; switching on the
    // unsigned value lets them match the case labels.
    switch (static_cast<unsigned int>(depth)) {
        case IPL_DEPTH_8U: return ImageValueType(std::in_place_index<0>);
        case IPL_DEPTH_8S: return ImageValueType(std::in_place_index<1>);
        case IPL_DEPTH_16U: return ImageValueType(std::in_place_index<2>);
        case IPL_DEPTH_16S: return ImageValueType(std::in_place_index<3>);
        case IPL_DEPTH_32S: return ImageValueType(std::in_place_index<4>);
        case IPL_DEPTH_32F: return ImageValueType(std::in_place_index<5>);
        case IPL_DEPTH_64F: return ImageValueType(std::in_place_index<6>);
        default: unsupportedDataType();
    }
}

ImageValueType get_image_value_type_from_mat_depth(int depth) {
    switch (depth) {
        case CV_8U: return ImageValueType(std::in_place_index<0>);
        case CV_8S: return ImageValueType(std::in_place_index<1>);
        case CV_16U: return ImageValueType(std::in_place_index<2>);
        case CV_16S: return ImageValueType(std::in_place_index<3>);
        case CV_32S: return ImageValueType(std::in_place_index<4>);
        case CV_32F: return ImageValueType(std::in_place_index<5>);
        case CV_64F: return ImageValueType(std::in_place_index<6>);
        default: unsupportedDataType();
    }
}

ImageValueType get_image_value_type(const IplImage& image) { return get_image_value_type_from_ipl_depth(image.depth); }

ImageValueType get_image_value_type(const cv::Mat& matrix) {
    // The low three bits of flags hold the depth. The value 7 matches no case and throws.
    return get_image_value_type_from_mat_depth(matrix.flags & 7);
}

int get_ipl_depth(const ImageValueType& type) {
    static constexpr unsigned int depths[] = {IPL_DEPTH_8U,  IPL_DEPTH_8S,  IPL_DEPTH_16U, IPL_DEPTH_16S,
                                              IPL_DEPTH_32S, IPL_DEPTH_32F, IPL_DEPTH_64F};
    // The cast turns the signed depths back into the negative int that IplImage::depth holds.
    return static_cast<int>(depths[requireValue(type).index()]);
}

int get_mat_depth(const ImageValueType& type) {
    static constexpr int depths[] = {CV_8U, CV_8S, CV_16U, CV_16S, CV_32S, CV_32F, CV_64F};
    return depths[requireValue(type).index()];
}

int get_cvMat_type(std::size_t channels, const ImageValueType& type) {
    const int depth = get_mat_depth(type);
    // No channels would give a negative type that names nothing.
    if (channels == 0 || channels >= 512) unsupportedChannels();
    // Three float channels give 5 + 2 * 8 = 21, which is CV_32FC3.
    return depth + (static_cast<int>(channels) - 1) * 8;
}

// The C function takes the pointer's address and nulls it; here that clears only the parameter.
void release_header_deleter::operator()(IplImage* image) const { cvReleaseImageHeader(&image); }

// Lets a smart pointer to const IplImage use the same deleter. The C function takes no const
// pointer, hence the cast.
void release_header_deleter::operator()(const IplImage* image) const {
    IplImage* p = const_cast<IplImage*>(image);
    cvReleaseImageHeader(&p);
}

void release_image_deleter::operator()(IplImage* image) const { cvReleaseImage(&image); }

}  // namespace detail

std::unique_ptr<ImageBase> from_opencv(const IplImage& src) {
    // copyRows takes width * channels neighbouring values as one row, which holds only when the
    // channels are interleaved (dataOrder 0).
    if (src.dataOrder != 0) throw std::runtime_error("non-interleaved colors are not supported");
    const ImageValueType type = detail::get_image_value_type(src);
    // Without this check a count of 0 would quietly give an empty image, and a negative one would
    // become a huge unsigned count.
    if (src.nChannels <= 0) unsupportedChannels();
    return copyImage(type, detail::dimensions_from_opencv(src), [&src](std::size_t y) {
        // widthStep is in bytes and includes padding: 5 pixels of 3 bytes fill 15 bytes, but the
        // next row may start at 16.
        return src.imageData + y * static_cast<std::size_t>(src.widthStep);
    });
}

std::unique_ptr<ImageBase> from_opencv(const cv::Mat& src) {
    // No channel check is needed here, since the count decoded from flags is at least 1.
    const ImageValueType type = detail::get_image_value_type(src);
    // Row by row through the matrix's own row step: a view into a larger matrix is not
    // continuous, and reading it as one block would take pixels from outside the view.
    return copyImage(type, detail::dimensions_from_opencv(src),
                     [&src](std::size_t y) { return src.ptr(static_cast<int>(y)); });
}

}  // namespace ov
