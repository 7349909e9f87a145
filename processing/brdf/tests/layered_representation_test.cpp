// The layered representation: reading item trees as layers, the filter, layer and class rules of
// the item tree built back from them, loading them into an SVBRDF record, the record's item
// rebuild, and a round trip through a real AxF file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::brdf {
namespace {

using test::constant;
using test::key;
using test::makeSpec;
using test::record;
using test::texture;
using test::thrown;

using axf::AxFVersion;
using axf::resource::AxFRepresentationItem;
using axf::resource::AxFResourceItem;
using axf::resource::ColorSpec;
using Kind = axf::AxFRepresentationKind;
using Item = std::unique_ptr<AxFRepresentationItem>;

const CoatingLayer::Specification kSmoothCoat = makeSpec(L"RefractiveDirac", L"NoSolidAngleCompression", nullptr,
                                                          nullptr, L"SimpleFresnel");
const CoatingLayer::Specification kRoughCoat = makeSpec(L"RefractiveDirac", nullptr, L"GGX", L"Ross2005",
                                                         L"SimpleFresnel");

// The base tree of a GGX record with Fresnel "Schlick1994".
Item ggxBase() { return record(L"Schlick1994").createBaseRepresentationItem(record(L"Schlick1994"))->clone(0); }

class LayeredRepresentationTest : public ::testing::Test {
protected:
    LayeredRepresentationTest() : capture(((void)utils::globalLogger(), L"")) {}
    utils::test::LogCapture capture;
};

TEST_F(LayeredRepresentationTest, SetCoatingRebuildsTheItemAndKeepsProcessingInfo) {
    svbrdf s = record(L"Schlick1994");
    s.sourceItem = ggxBase();
    s.sourceItem->setParameter<std::wstring>("ProcessingInfo", L"$(MATERIAL)/com.orvane.ProcessingInfos/p");
    s.setCoating(kSmoothCoat, false);
    ASSERT_TRUE(s.sourceItem);
    EXPECT_EQ(s.sourceItem->kind, Kind::ClearCoatFilter);
    EXPECT_EQ(s.sourceItem->getRepresentationClass(false).wstring(), L"SVBRDF");
    EXPECT_EQ(s.sourceItem->getParameter<std::wstring>("ProcessingInfo", L""),
              L"$(MATERIAL)/com.orvane.ProcessingInfos/p");
    EXPECT_EQ(s.sourceItem->profile, L"Svbrdf [GGX]");

    // Without an earlier item, or with keepItem, nothing is carried over or rebuilt.
    svbrdf fresh = record(L"Schlick1994");
    fresh.setCoating(kSmoothCoat, false);
    ASSERT_TRUE(fresh.sourceItem);
    EXPECT_FALSE(fresh.sourceItem->hasParameter("ProcessingInfo"));
    const auto kept = fresh.sourceItem;
    fresh.setCoating(kRoughCoat, true);
    EXPECT_EQ(fresh.sourceItem, kept);
}

}  // namespace
}  // namespace KORVELT::brdf
