/*
 * Checks the translation between OpenCV's images and matrices and the Image template, in both
 * directions for type codes and from OpenCV for pixels. Depth codes map to an ImageValueType,
 * whose index selects the value type; from_opencv then returns a base pointer to an image of that
 * type, which the tests cast back to read the values. The pixel tests concentrate on row layout,
 * where padding and partial views leave gaps that must not reach the tightly packed result.
 */
#include "libs/image/opencv_bridge.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/core/types_c.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ov::Image;
using ov::ImageDimensions;
using ov::ImageValueType;
using namespace ov::detail;

// Recovers the typed image by a checked cast, so a wrong value type shows up as a test failure.
// The reference points into the object held by the unique_ptr, which must outlive it.
template <class T>
const Image<T>& as(const std::unique_ptr<ov::ImageBase>& image) {
    const auto* typed = dynamic_cast<const Image<T>*>(image.get());
    EXPECT_NE(typed, nullptr);
    return *typed;
}

TEST(OpenCvBridge, DepthTables) {
    struct Row {
        std::size_t index;
        int matDepth;
        // Unsigned because signed IPL depths set the top bit: IPL_DEPTH_8S is 0x80000008, which
        // would be a narrowing error in the braces below if this were an int.
        unsigned int iplDepth;
    };
    // The top bit matters for more than sign: IPL_DEPTH_32S and IPL_DEPTH_32F are both 32 without
    // it, so losing it would turn index 4 into index 5.
    const Row rows[] = {{0, CV_8U, IPL_DEPTH_8U},   {1, CV_8S, IPL_DEPTH_8S},   {2, CV_16U, IPL_DEPTH_16U},
                        {3, CV_16S, IPL_DEPTH_16S}, {4, CV_32S, IPL_DEPTH_32S}, {5, CV_32F, IPL_DEPTH_32F},
                        {6, CV_64F, IPL_DEPTH_64F}};
    for (const Row& r : rows) {
        const ImageValueType fromMat = get_image_value_type_from_mat_depth(r.matDepth);
        const ImageValueType fromIpl = get_image_value_type_from_ipl_depth(static_cast<int>(r.iplDepth));
        EXPECT_EQ(fromMat.index(), r.index);
        EXPECT_EQ(fromIpl.index(), r.index);
        EXPECT_EQ(get_mat_depth(fromMat), r.matDepth);
        EXPECT_EQ(static_cast<unsigned int>(get_ipl_depth(fromMat)), r.iplDepth);
    }
    EXPECT_EQ(get_ipl_depth(ImageValueType(std::in_place_index<1>)), static_cast<int>(0x80000008u));
    EXPECT_EQ(get_mat_depth(ImageValueType(std::in_place_index<6>)), 6);
    try {
        // One past CV_64F, the highest depth in the table.
        get_image_value_type_from_mat_depth(7);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unsupported data type");
    }
    EXPECT_THROW(get_image_value_type_from_ipl_depth(IPL_DEPTH_1U), std::runtime_error);
}

TEST(OpenCvBridge, MatrixTypes) {
    const ImageValueType f(std::in_place_index<5>);
    const ImageValueType u8(std::in_place_index<0>);
    EXPECT_EQ(get_cvMat_type(3, f), CV_32FC3);
    EXPECT_EQ(get_cvMat_type(1, u8), 0);
    // A matrix type is the depth plus (channels - 1) shifted left by 3, so 511 channels of depth 0
    // give 510 * 8 = 4080.
    EXPECT_EQ(get_cvMat_type(511, u8), 4080);
    // 511 is the highest count accepted. Zero has no encoding, since the formula subtracts one.
    for (std::size_t channels : {512u, 0u}) {
        try {
            get_cvMat_type(channels, u8);
            ADD_FAILURE() << channels << " channels accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported number of channels");
        }
    }
}

TEST(OpenCvBridge, PaddedIplImageRows) {
    std::unique_ptr<IplImage, release_header_deleter> header(cvCreateImageHeader(cvSize(5, 2), IPL_DEPTH_8U, 3));
    // A row has 5 * 3 = 15 bytes and is padded to a multiple of 4, so two rows need the 32 bytes
    // allocated below.
    ASSERT_EQ(header->widthStep, 16);
    std::vector<char> pixels(32);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i);
    // The header borrows the vector's memory, so its deleter must release the header alone and not
    // the pixels.
    header->imageData = pixels.data();
    const auto image = ov::from_opencv(*header);
    const Image<unsigned char>& typed = as<unsigned char>(image);
    EXPECT_EQ(typed.getDimensions(), ImageDimensions(5, 2, 1, 3));
    EXPECT_EQ(typed.data()[14], 14);
    EXPECT_EQ(typed.data()[15], 16);  // the sixteenth byte of row 0 is left out
    // Row 1 starts at source byte 16 and at packed byte 15, so packed index 29 is source byte 16 +
    // 14 = 30.
    EXPECT_EQ(typed.data()[29], 30);

    header->dataOrder = 1;
    try {
        ov::from_opencv(*header);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "non-interleaved colors are not supported");
    }
    // Restored first, so that the zero channel count is the sole reason for the next exception.
    header->dataOrder = 0;
    header->nChannels = 0;
    EXPECT_THROW(ov::from_opencv(*header), std::runtime_error);

    // An image that owns its pixels goes with the other deleter.
    std::unique_ptr<IplImage, release_image_deleter> owned(cvCreateImage(cvSize(2, 2), IPL_DEPTH_32F, 1));
    EXPECT_EQ(ov::from_opencv(*owned)->bytesPerValue(), 4u);
}

TEST(OpenCvBridge, Matrices) {
    cv::Mat rgb(2, 3, CV_32FC3);
    for (int i = 0; i < 18; ++i) reinterpret_cast<float*>(rgb.data)[i] = static_cast<float>(i);
    const auto image = ov::from_opencv(rgb);
    const Image<float>& f = as<float>(image);
    // cv::Mat takes rows before columns, while ImageDimensions takes width first: 2 rows of 3
    // become width 3, height 2.
    EXPECT_EQ(f.getDimensions(), ImageDimensions(3, 2, 1, 3));
    EXPECT_EQ(f.data()[17], 17.0f);
    EXPECT_EQ(ov::from_opencv(cv::Mat(4, 4, CV_16UC1))->getChannels(), 1u);
    EXPECT_NE(dynamic_cast<const Image<unsigned short>*>(ov::from_opencv(cv::Mat(4, 4, CV_16UC1)).get()), nullptr);

    // A view into a larger matrix is not continuous: each of its rows is read from its start.
    cv::Mat big(4, 6, CV_8UC1);
    for (int i = 0; i < 24; ++i) big.data[i] = static_cast<unsigned char>(i);
    // The rectangle starts at x=1, y=1, so its first byte is 1 * 6 + 1 = 7. The next row starts 6
    // bytes on, at 13, not at 10.
    const cv::Mat roi = big(cv::Rect(1, 1, 3, 2));
    ASSERT_FALSE(roi.isContinuous());
    const auto view = ov::from_opencv(roi);
    const Image<unsigned char>& v = as<unsigned char>(view);
    EXPECT_EQ(v.getDimensions(), ImageDimensions(3, 2, 1, 1));
    EXPECT_EQ(std::vector<unsigned char>(v.data(), v.data() + 6), (std::vector<unsigned char>{7, 8, 9, 13, 14, 15}));

    // A matrix overlaid on an image's array gives back the same image.
    Image<short> source(ImageDimensions(4, 3, 1, 2));
    for (int i = 0; i < 24; ++i) source.data()[i] = static_cast<short>(i - 12);
    // The matrix uses the image's array without owning it, so source has to stay alive and
    // unresized while overlay is in use.
    const cv::Mat overlay(3, 4, get_cvMat_type(2, ImageValueType(std::in_place_index<3>)), source.data());
    const auto back = ov::from_opencv(overlay);
    EXPECT_EQ(back->getDimensions(), source.getDimensions());
    EXPECT_EQ(as<short>(back).data()[0], -12);
    // A matrix without data gives an empty image rather than an exception.
    EXPECT_TRUE(ov::from_opencv(cv::Mat())->isEmpty());
}

}  // namespace
