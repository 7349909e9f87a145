// The bridge between OpenCV images (cv::Mat and the older IplImage) and ov::Image<T>: copies
// into images, and the element-type and size mappings that lay an OpenCV matrix over an
// image's value array without copying (rows of width * channels values, no gaps).
//
// OpenCV itself stays out of this header; callers include the OpenCV headers they use.
#pragma once

#include "libs/image/image.h"

#include <cstddef>
#include <memory>
#include <variant>

namespace cv {
class Mat;
}
struct _IplImage;
typedef struct _IplImage IplImage;

namespace ov {

// Only the index of the active alternative matters: 0 unsigned char (CV_8U), 1 signed char,
// 2 unsigned short, 3 short, 4 int, 5 float, 6 double (CV_64F).
using ImageValueType = std::variant<unsigned char, signed char, unsigned short, short, int, float, double>;

// A new image of the matching element type holding a copy of the pixels. Rows are copied one
// by one from each row's start, so padded IplImage rows and matrices that are views into a
// larger one (regions of interest) are both read correctly. std::runtime_error for planar
// data, unsupported depths and images without channels.
std::unique_ptr<ImageBase> from_opencv(const IplImage& image);
std::unique_ptr<ImageBase> from_opencv(const cv::Mat& matrix);

namespace detail {

ImageDimensions dimensions_from_opencv(const IplImage& image);
ImageDimensions dimensions_from_opencv(const cv::Mat& matrix);

ImageValueType get_image_value_type(const IplImage& image);
ImageValueType get_image_value_type(const cv::Mat& matrix);
ImageValueType get_image_value_type_from_ipl_depth(int depth);
ImageValueType get_image_value_type_from_mat_depth(int depth);

int get_ipl_depth(const ImageValueType& type);
int get_mat_depth(const ImageValueType& type);
// depth + (channels - 1) * 8, as CV_MAKETYPE forms it; channel counts of 0 and of 512 and
// more are refused ("Unsupported number of channels").
int get_cvMat_type(std::size_t channels, const ImageValueType& type);

// Releases the header only; the pixels are owned elsewhere.
struct release_header_deleter {
    void operator()(IplImage* image) const;
    void operator()(const IplImage* image) const;
};

// Releases header and pixels.
struct release_image_deleter {
    void operator()(IplImage* image) const;
};

}  // namespace detail

}  // namespace ov
