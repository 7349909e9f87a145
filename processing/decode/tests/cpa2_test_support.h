// Shared pieces of the DodAzuze2 decoder tests.
#pragma once

#include <cmath>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/decode/tests/decode_test_support.h"

namespace KORVELT::decode::test {

// A coat with a 4 x 2 normal map of 20 x 10 mm, stored with the top-left origin.
inline void setNormalMapCoat(cpa2::CarPaintData& record) {
    const double size[2] = {20.0, 10.0};
    axf::ResourceType type;
    type.assign(axf::EResourceTypeBase::Normal);
    auto normal = boost::make_shared<axf::resource::Resource>(1, type, size, origin(kTopLeft));
    axf::resource::Texture image(4, 2, 1, 3);
    for (std::uint64_t p = 0; p < 8; ++p) {
        const float x = 0.02f * float(p) - 0.05f, y = 0.01f * float(p);
        image.data()[3 * p] = x;
        image.data()[3 * p + 1] = y;
        image.data()[3 * p + 2] = std::sqrt(1.0f - x * x - y * y);
    }
    normal->addImagePiece(image, {}, {});
    ASSERT_TRUE(record.coating.setup(cpa2::test::smoothCoat(), normal, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     axf::resource::ColorSpec::sRgbE()));
}

}  // namespace KORVELT::decode::test
