// Files another program, or damage, could produce, read through descriptions, item trees,
// profiles, item versions and previews: hard-link cycles, self-referring lookups and filters
// whose input is themselves must end every walk.
#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_item_version.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/previews.h"
#include "axf/resource/representation_descriptions.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/representation_profiles.h"
#include "axf/tests/axf_test_support.h"

namespace axf::resource {
namespace hostile_items_test {

using test::H5Id;
using test::writeLinkDataset;

const std::string kRepresentations = "/com.orvane.Materials/m/com.orvane.Representations";

TEST(HostileItems, CyclesAndSelfReferencesEnd) {
    ov::test::TempFolder folder;
    const auto path = folder / "hostile.axf";
    test::makeAxFFile(path, [](hid_t root) {
        H5Id materials(test::makeGroup(root, "com.orvane.Materials", "com.orvane.Collection<com.orvane.Material>"));
        H5Id m(test::makeGroup(materials, "m", "com.orvane.Material"));
        H5Id reps(test::makeGroup(m, "com.orvane.Representations", "com.orvane.Enumeration<com.orvane.Representation>"));
        const std::string lookup = "com.orvane.Lookup<com.orvane.Representation>";
        H5Id self(test::makeGroup(reps, "0", lookup));
        writeLinkDataset(self, "LookupDestination", kRepresentations + "/0");
        // A layered representation whose operand leads back to itself.
        H5Id layered(test::makeGroup(reps, "1", "com.orvane.Layered"));
        H5Id operands(test::makeGroup(layered, "com.orvane.Operands", "com.orvane.Enumeration<com.orvane.Representation>"));
        H5Id back(test::makeGroup(operands, "0", lookup));
        writeLinkDataset(back, "LookupDestination", kRepresentations + "/1");
        // A clear coat whose input links back up to the coat and to the whole list.
        H5Id coat(test::makeGroup(reps, "2", "com.orvane.ClearCoatFilter"));
        H5Id input(test::makeGroup(coat, "com.orvane.Input", "com.orvane.Svbrdf"));
        H5Lcreate_hard(coat, ".", input, "up", H5P_DEFAULT, H5P_DEFAULT);
        H5Lcreate_hard(reps, ".", input, "list", H5P_DEFAULT, H5P_DEFAULT);
        // Filters whose input is themselves, directly and through each other.
        H5Id transparency(test::makeGroup(reps, "3", "com.orvane.TransparencyFilter"));
        H5Lcreate_hard(transparency, ".", transparency, "com.orvane.Input", H5P_DEFAULT, H5P_DEFAULT);
        H5Id outer(test::makeGroup(reps, "4", "com.orvane.DisplacementFilter"));
        H5Id inner(test::makeGroup(outer, "com.orvane.Input", "com.orvane.TransparencyFilter"));
        H5Lcreate_hard(outer, ".", inner, "com.orvane.Input", H5P_DEFAULT, H5P_DEFAULT);
    });

    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        AxFFile file(test::wide(path), false, false, onDemand);
        ASSERT_TRUE(file.isOpen());
        AxFMaterialNode* material = file.getMaterialByIndex(0, false);
        ASSERT_NE(material, nullptr);
        for (const int summary : {0, 1}) {
            const auto descriptions = describeRepresentations(material, summary);
            EXPECT_EQ(descriptions.size(), 5u);
        }
        std::vector<AxFBaseNode*> coats;
        collectClearCoatFilterNodes(material, coats, false);
        EXPECT_EQ(coats.size(), 1u) << "a coat reached along several links counts once";

        AxFMaterialItem item(material, false);
        EXPECT_EQ(item.getChildCount(), 5u);
        for (std::size_t i = 0; i < item.getChildCount(); ++i) {
            auto* representation = dynamic_cast<AxFRepresentationItem*>(item.getChild(i));
            ASSERT_NE(representation, nullptr);
            classifyRepresentation(representation);
            getRequiredItemVersion(*representation);
            representation->convertToVersion(AxFVersion(1, 0, 0));
        }
        // Previews of the self-referring lookup and the looping filter are written or refused,
        // but the calls end.
        KORVELT::utils::Texture<float> image(2, 2, 1, 3);
        const float size[2] = {1, 1};
        const auto preview = makePreviewImage(std::move(image), size, ImageOrigin(), ColorSpec::sRgbE(), std::nullopt);
        for (const std::uint64_t i : {0u, 2u, 3u, 4u})
            if (AxFRepresentationNode* node = material->getRepresentationByIndex(i))
                writeToNode(*preview, node, "", 1, 1, PreviewParameters());
    }
}

}  // namespace hostile_items_test
}  // namespace axf::resource
